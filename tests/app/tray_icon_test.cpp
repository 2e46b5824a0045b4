/*
 * Tests the tray icon, its menus and its pictures against a temporary folder that holds only a
 * hand-written language file. The fixture builds, in order, the application, an owner widget, the
 * language file, a registry, a Language fixed to one language id, and the CTrayIcon. Every command
 * the icon hands to its owner is appended to commands_. Delivered() reads that list only after
 * running the event loop, because the tests expect commands to arrive through queued events rather
 * than inside the click that chose them.
 */
#include "app/CTrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

#include "TestApp.h"
#include "app/AppIcons.h"
#include "device/DeviceHost.h"
#include "foundation/Language.h"
#include "platform/Registry.h"
#include "skin/SkinPictures.h"

namespace kst {
namespace {

// Collects the text of each action in menu order, so the comparisons check order as well as
// content.
QStringList Texts(QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << action->text();
  return texts;
}

// Maps each action through MenuCommand, giving the command ids in the order the menu shows them.
std::vector<int> Commands(QMenu& menu) {
  std::vector<int> commands;
  for (const QAction* action : menu.actions()) commands.push_back(MenuCommand(action));
  return commands;
}

class TrayIconTest : public ::testing::Test {
 protected:
  // The language file must exist before Language is built from dir_.path(). The lambda reports
  // 1033, which is 0x0409, the hex in the file's name.
  void SetUp() override {
    test::EnsureApplication();
    ASSERT_TRUE(dir_.isValid());
    owner_ = std::make_unique<QWidget>();
    QFile file(dir_.filePath("Lang0409.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The about entry is missing on purpose.
    file.write(
        "[TEXT]\nIDS_POP_UP_MENU_OPEN=Open up\nIDS_POP_UP_MENU_EXIT=Quit\n"
        "IDS_BUTTON_MENU_IMPORT=Import file\nIDS_BUTTON_MENU_EXPORT=Export file\n"
        "IDS_BUTTON_MENU_HIDE=Hide it\nIDS_BUTTON_MENU_ABOUT=About it\n");
    file.close();
    registry_ = std::make_unique<Registry>(dir_.filePath("registry.reg"));
    language_ =
        std::make_unique<Language>(*registry_, dir_.path(), [] { return std::uint16_t{1033}; });
    icon_ = std::make_unique<CTrayIcon>(dir_.path());
    // Replaced in the exit test, where removing the icon from inside the callback is the point.
    icon_->SetCommandCallback([this](int command) { commands_.push_back(command); });
  }

  // The commands that reached the owner once the events queued so far ran.
  std::vector<int> Delivered() {
    // Commands are posted rather than called, so without this a just-chosen entry would not yet be
    // in commands_.
    QCoreApplication::processEvents();
    return commands_;
  }

  // The icon id given here is the only one OnTrayNotification answers to. With no picture files in
  // dir_, LoadAppIcon falls back to a drawn picture.
  bool CreateIcon(const QString& tooltip = QStringLiteral("Keyboard")) {
    return icon_->Create(owner_.get(), kTrayCallbackMessage, tooltip,
                         LoadAppIcon(dir_.path(), kTrayIconDisconnected), kTrayIconId);
  }

  QTemporaryDir dir_;
  std::unique_ptr<QWidget> owner_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Language> language_;
  std::unique_ptr<CTrayIcon> icon_;
  std::vector<int> commands_;
};

// Open is the default entry without any SetDefaultCommand. The about entry's key is not among the
// file's texts, so Language yields "#Error" for it.
TEST_F(TrayIconTest, MenuShowsLanguageTextsWithOpenAsDefault) {
  ASSERT_TRUE(CreateIcon());
  icon_->SetMenuTextCallback(
      [this](QMenu& menu) { SetMenuTexts(menu, TrayMenuTexts(), *language_); });
  QMenu* menu = icon_->PrepareMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Commands(*menu), (std::vector<int>{kCommandOpen, kCommandAbout, kCommandExit}));
  EXPECT_EQ(Texts(*menu), (QStringList{"Open up", "#Error", "Quit"}));
  ASSERT_NE(menu->defaultAction(), nullptr);
  EXPECT_EQ(MenuCommand(menu->defaultAction()), kCommandOpen);

  // A chosen entry reaches the owner as its command.
  FindMenuCommand(*menu, kCommandExit)->trigger();
  EXPECT_EQ(Delivered(), std::vector<int>{kCommandExit});
}

TEST_F(TrayIconTest, DefaultCommandMovesTheDefaultEntry) {
  ASSERT_TRUE(CreateIcon());
  icon_->SetDefaultCommand(kCommandAbout);
  QMenu* menu = icon_->PrepareMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(MenuCommand(menu->defaultAction()), kCommandAbout);
  // A double click runs whatever command is the default, here about. A return of 1 means the
  // notification was handled.
  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId, TrayMouse::LeftDoubleClick), 1);
  EXPECT_EQ(Delivered(), std::vector<int>{kCommandAbout});
}

// A single click only marks itself pending and delivers nothing. A double click clears the mark
// and runs the default command, Open. Another icon id returns 0. An unrelated mouse event returns
// 1 but delivers nothing, so the count stays at 1.
TEST_F(TrayIconTest, ClicksOnTheIcon) {
  ASSERT_TRUE(CreateIcon());
  icon_->SetSingleClickCommand(kTraySingleClickCommand);

  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId, TrayMouse::LeftButtonDown), 1);
  EXPECT_TRUE(icon_->SingleClickPending());
  EXPECT_TRUE(Delivered().empty()) << "a single click does nothing";

  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId, TrayMouse::LeftDoubleClick), 1);
  EXPECT_FALSE(icon_->SingleClickPending());
  EXPECT_EQ(Delivered(), std::vector<int>{kCommandOpen});

  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId + 1, TrayMouse::LeftDoubleClick), 0);
  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId, TrayMouse::Other), 1);
  EXPECT_EQ(Delivered().size(), 1u);
}

// 126 'c' plus the emoji is 128 UTF-16 units. Cutting at 127 would split the surrogate pair, so
// the whole character is dropped and 126 remain.
TEST_F(TrayIconTest, TooltipIsCutTo127Characters) {
  ASSERT_TRUE(CreateIcon(QString(200, u'a')));
  EXPECT_EQ(icon_->TooltipText(), QString(127, u'a'));
  icon_->SetTooltipText(QString(127, u'b'));
  EXPECT_EQ(icon_->TooltipText(), QString(127, u'b'));
  icon_->SetTooltipText(QString(126, u'c') + QString::fromUtf8("\U0001F600"));
  EXPECT_EQ(icon_->TooltipText(), QString(126, u'c')) << "no half of a surrogate pair";
}

// Create fails on a null owner and on a menu id with no menu. Until a Create succeeds, and again
// after Remove, setters are ignored, IconResourceId stays 0, PrepareMenu returns null and
// notifications return 0.
TEST_F(TrayIconTest, NothingHappensBeforeCreateOrAfterRemove) {
  EXPECT_FALSE(icon_->Create(nullptr, kTrayCallbackMessage, "x", QIcon(), kTrayIconId));
  EXPECT_FALSE(icon_->Create(owner_.get(), kTrayCallbackMessage, "x", QIcon(), 999))
      << "no menu resource 999";
  icon_->SetIcon(kTrayIconConnected);
  icon_->SetTooltipText(QStringLiteral("x"));
  EXPECT_EQ(icon_->IconResourceId(), 0);
  EXPECT_EQ(icon_->PrepareMenu(), nullptr);
  EXPECT_EQ(icon_->OnTrayNotification(kTrayIconId, TrayMouse::LeftDoubleClick), 0);

  ASSERT_TRUE(CreateIcon());
  icon_->Remove();
  EXPECT_FALSE(icon_->IsCreated());
  icon_->SetIcon(kTrayIconConnected);
  EXPECT_EQ(icon_->IconResourceId(), 0);
  EXPECT_TRUE(Delivered().empty());
}

// Exit chosen in the menu ends in the exit sequence, which removes the icon
// and with it the menu: that must wait until the menu's own click is done
// (under AddressSanitizer a removal inside it is a use after free).
TEST_F(TrayIconTest, ExitChosenInTheMenuRemovesTheIconAfterTheMenusClick) {
  ASSERT_TRUE(CreateIcon());
  icon_->SetCommandCallback([this](int command) {
    commands_.push_back(command);
    if (command == kCommandExit) icon_->Remove();
  });
  // QPointer turns null when the menu is deleted, which lets the last check watch for the
  // deletion.
  QPointer<QMenu> menu = icon_->PrepareMenu();
  ASSERT_TRUE(menu);
  menu->popup(QPoint(20, 20));
  ASSERT_TRUE(test::SpinUntil([&] { return menu->isVisible(); }));
  const QPoint at = menu->actionGeometry(FindMenuCommand(*menu, kCommandExit)).center();
  // Press and release are sent synchronously, so the click is fully handled when the loop ends.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, at, menu->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(menu, &click);
  }
  // Read directly, not through Delivered, to show nothing ran while the menu handled its click.
  EXPECT_TRUE(commands_.empty()) << "the command ran inside the menu's click";
  EXPECT_TRUE(icon_->IsCreated());
  EXPECT_EQ(Delivered(), std::vector<int>{kCommandExit});
  EXPECT_FALSE(icon_->IsCreated());
  EXPECT_TRUE(test::SpinUntil([&] { return menu.isNull(); })) << "the menu is deleted";
}

TEST_F(TrayIconTest, ButtonMenuCarriesImportAndExportOnly) {
  // Only a Language is passed, and the hide and about texts in the file do not appear. No menu
  // loads under id 141.
  std::unique_ptr<QMenu> menu = BuildButtonMenu(*language_);
  EXPECT_EQ(Commands(*menu), (std::vector<int>{kCommandImport, kCommandExport}));
  EXPECT_EQ(Texts(*menu), (QStringList{"Import file", "Export file"}));
  EXPECT_EQ(LoadMenuResource(141), nullptr);
}

TEST_F(TrayIconTest, IconsFallBackToDrawnPictures) {
  // Every tray picture loads even with no files present, and each can also be drawn at 16 pixels.
  for (const int id : {kTrayIconDisconnected, kTrayIconConnected, kTrayIconActivity}) {
    EXPECT_FALSE(LoadAppIcon(dir_.path(), id).isNull()) << id;
    EXPECT_FALSE(DrawAppIcon(id, 16).isNull()) << id;
  }
  EXPECT_NE(DrawAppIcon(kTrayIconConnected, 32), DrawAppIcon(kTrayIconDisconnected, 32));
  EXPECT_TRUE(AppIconFile(dir_.path(), 999).isEmpty());
}

// A 20×20 red PNG saved under the connected icon's skin name is prefetched. A DecodeCount of 1
// shows that loading reused the decode already started instead of decoding again. Holds returning
// false shows the picture is not kept afterwards.
TEST_F(TrayIconTest, IconsDecodedAheadAreTheSkinFilesAndNotKept) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath("Skins"));
  QImage red(20, 20, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(dir_.filePath("Skins/" + AppIconFileName(kTrayIconConnected)), "PNG"));
  SkinPictures pictures(dir_.filePath("Skins"));
  pictures.Prefetch({AppIconFileName(kTrayIconConnected)});

  const QIcon icon = LoadAppIcon(pictures, kTrayIconConnected);
  EXPECT_EQ(icon.pixmap(20).toImage().pixelColor(10, 10), QColor(Qt::red));
  EXPECT_EQ(pictures.DecodeCount(), 1);  // the decode started ahead
  EXPECT_FALSE(pictures.Holds(AppIconFileName(kTrayIconConnected)));
  EXPECT_EQ(icon.pixmap(20).toImage(),
            LoadAppIcon(dir_.path(), kTrayIconConnected).pixmap(20).toImage());
  // No file: the drawn picture.
  const QIcon drawn = LoadAppIcon(pictures, kTrayIconDisconnected);
  // The pixmap's image is brought to premultiplied ARGB32 before it is compared with DrawAppIcon's
  // picture.
  EXPECT_EQ(drawn.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            DrawAppIcon(kTrayIconDisconnected, 32));
}

TEST_F(TrayIconTest, PicturesFollowConnectionAndActivity) {
  ASSERT_TRUE(CreateIcon());
  AppState state;
  TrayPictures pictures(*icon_, state);
  // RecordCurrent only notes what is shown. The SetTrayIcon call for the same id is then skipped,
  // and the icon's resource id stays 0.
  pictures.RecordCurrent(kTrayIconDisconnected);
  // The picture is not touched when it would not change.
  pictures.SetTrayIcon(kTrayIconDisconnected);
  EXPECT_EQ(icon_->IconResourceId(), 0);

  struct Step {
    const char* what;
    std::function<void()> run;
    int shown;
  };
  // The steps run in order on the same objects, and after each one TrayPictures, the icon and
  // state.trayIcon must agree. When activity ends, the current connection picture returns.
  // Unplugging switches the picture at once, and a later activity end leaves it unchanged.
  const std::vector<Step> steps = {
      {"activity while disconnected", [&] { pictures.ShowActivityIcon(true); }, 142},
      {"activity ends", [&] { pictures.ShowActivityIcon(false); }, 128},
      {"connected", [&] { pictures.ShowConnectionIcon(true); }, 141},
      {"activity", [&] { pictures.ShowActivityIcon(true); }, 142},
      {"activity ends on the connected picture", [&] { pictures.ShowActivityIcon(false); }, 141},
      {"activity again", [&] { pictures.ShowActivityIcon(true); }, 142},
      {"unplugged during activity", [&] { pictures.ShowConnectionIcon(false); }, 128},
      {"late activity end", [&] { pictures.ShowActivityIcon(false); }, 128},
  };
  for (const Step& step : steps) {
    step.run();
    EXPECT_EQ(pictures.Current(), step.shown) << step.what;
    EXPECT_EQ(icon_->IconResourceId(), step.shown) << step.what;
    EXPECT_EQ(state.trayIcon.load(), step.shown) << step.what;
  }
}

// The outcome depends on the desktop. With a notification area the window is hidden; without one
// it is only minimized, so it stays visible and can be reached.
TEST_F(TrayIconTest, ConcealedWindowStaysReachableWithoutANotificationArea) {
  QWidget window;
  window.show();
  ConcealMainWindow(window);
  if (NotificationAreaAvailable()) {
    EXPECT_FALSE(window.isVisible());
  } else {
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
  }
}

}  // namespace
}  // namespace kst
