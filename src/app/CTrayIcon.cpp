/*
 * Builds the tray icon, its context menu and the main window's button menu, and turns tray clicks
 * and menu choices into integer command numbers. Each menu action carries its command in its data.
 * MenuCommand reads it back, with 0 meaning no command. Create wires the tray signals to
 * OnTrayNotification and SendCommand, which hands the command to commandCallback_ through the
 * event loop. TrayPictures sits on top of CTrayIcon: it caches one QIcon per resource id, sets
 * both the tray and the application window icon, and stores the current id in AppState so other
 * parts can read it.
 */
#include "app/CTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>

#include "app/AppIcons.h"
#include "device/DeviceHost.h"
#include "foundation/Language.h"
#include "skin/AppStyle.h"

namespace kst {

namespace {

// Language text keys per command, applied over the built-in texts by SetMenuTexts. A key whose
// command has no action in the menu is skipped.
constexpr std::array<MenuText, 3> kTrayMenuTexts{{
    {kCommandOpen, "IDS_POP_UP_MENU_OPEN"},
    {kCommandAbout, "IDS_POP_UP_MENU_ABOUT"},
    {kCommandExit, "IDS_POP_UP_MENU_EXIT"},
}};

constexpr std::array<MenuText, 4> kButtonMenuTexts{{
    {kCommandImport, "IDS_BUTTON_MENU_IMPORT"},
    {kCommandExport, "IDS_BUTTON_MENU_EXPORT"},
    {kCommandAbout, "IDS_BUTTON_MENU_ABOUT"},
    {kCommandHide, "IDS_BUTTON_MENU_HIDE"},
}};

struct MenuEntry {
  int command;
  const char* builtIn;
};

// The built-in English texts the menus are first built with, before SetMenuTexts replaces them for
// the chosen language.
constexpr std::array<MenuEntry, 3> kTrayMenuEntries{{
    {kCommandOpen, "Open"},
    {kCommandAbout, "About"},
    {kCommandExit, "Exit"},
}};

// Only Import and Export are built into the button menu, so the About and Hide entries of
// kButtonMenuTexts find no action and SetMenuTexts passes over them.
constexpr std::array<MenuEntry, 2> kButtonMenuEntries{{
    {kCommandImport, "Import..."},
    {kCommandExport, "Export..."},
}};

}  // namespace

std::span<const MenuText> TrayMenuTexts() { return kTrayMenuTexts; }
std::span<const MenuText> ButtonMenuTexts() { return kButtonMenuTexts; }

// Returns null for any id other than the tray or button menu. Each action stores its command
// number in its data, which MenuCommand and FindMenuCommand read.
std::unique_ptr<QMenu> LoadMenuResource(int resourceId) {
  std::span<const MenuEntry> entries;
  if (resourceId == kTrayMenuResource) {
    entries = kTrayMenuEntries;
  } else if (resourceId == kButtonMenuResource) {
    entries = kButtonMenuEntries;
  } else {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>();
  UseAppStyleSheet(*menu);
  for (const MenuEntry& entry : entries) {
    QAction* action = menu->addAction(QString::fromLatin1(entry.builtIn));
    action->setData(entry.command);
  }
  return menu;
}

// 0 for a null action or data that does not convert to int. Callers treat 0 as "no command", so it
// must never be used as a real command number.
int MenuCommand(const QAction* action) {
  if (action == nullptr) return 0;
  bool ok = false;
  const int command = action->data().toInt(&ok);
  return ok ? command : 0;
}

QAction* FindMenuCommand(QMenu& menu, int command) {
  for (QAction* action : menu.actions()) {
    if (MenuCommand(action) == command) return action;
  }
  return nullptr;
}

// The language index is read once, so all entries of one call use the same language.
void SetMenuTexts(QMenu& menu, std::span<const MenuText> texts, Language& language) {
  const int index = language.GetLanguageIndex();
  for (const MenuText& text : texts) {
    if (QAction* action = FindMenuCommand(menu, text.command)) {
      action->setText(language.LoadLangText(QString::fromLatin1(text.textKey), index));
    }
  }
}

std::unique_ptr<QMenu> BuildButtonMenu(Language& language) {
  std::unique_ptr<QMenu> menu = LoadMenuResource(kButtonMenuResource);
  // Dereferenced without a check: kButtonMenuResource always yields a menu from LoadMenuResource.
  SetMenuTexts(*menu, ButtonMenuTexts(), language);
  return menu;
}

int TrackButtonMenu(QWidget* owner, Language& language, const QPoint& pos) {
  std::unique_ptr<QMenu> menu = BuildButtonMenu(language);
  // Parented with its own window flags kept, so it stays a popup while being deleted with the
  // owner if the owner goes first.
  if (owner != nullptr) menu->setParent(owner, menu->windowFlags());
  return MenuCommand(menu->exec(pos));
}

// Counts UTF-16 units. When the last kept unit is a high surrogate it is dropped as well, so no
// half pair is left. For example, with a limit of 5 and a surrogate pair at units 5 and 6, only 4
// units remain.
QString CutTooltip(const QString& text) {
  if (text.size() <= kTrayTooltipMaxChars) return text;
  QString cut = text.left(kTrayTooltipMaxChars);
  if (cut.back().isHighSurrogate()) cut.chop(1);
  return cut;
}

bool NotificationAreaAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Without a notification area a hidden window could not be brought back through the tray, so it is
// minimised instead.
void ConcealMainWindow(QWidget& window) {
  if (NotificationAreaAvailable()) {
    window.hide();
  } else {
    window.showMinimized();
  }
}

// ---- CTrayIcon ------------------------------------------------------------------

CTrayIcon::CTrayIcon(QString programFolder, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder)) {}

CTrayIcon::~CTrayIcon() { Remove(); }

// Remove runs first, so a second Create replaces the icon and menu. A null owner or an unknown
// menu id returns false and leaves created_ false, which makes every setter below a no-op.
bool CTrayIcon::Create(QWidget* owner, int callbackMessage, const QString& tooltip,
                       const QIcon& icon, int id) {
  Remove();
  if (owner == nullptr) return false;
  std::unique_ptr<QMenu> menu = LoadMenuResource(id);
  if (!menu) return false;
  // The owner holds the menu too, so a menu whose deletion was deferred by
  // Remove never outlives it.
  menu->setParent(owner, menu->windowFlags());
  menu_ = menu.release();
  owner_ = owner;
  id_ = id;
  callbackMessage_ = callbackMessage;
  tooltip_ = CutTooltip(tooltip);
  singleClickPending_ = false;

  // Parented to this object, so it is deleted with CTrayIcon even if Remove never runs.
  tray_ = new QSystemTrayIcon(this);
  tray_->setIcon(icon);
  tray_->setToolTip(tooltip_);
  tray_->setContextMenu(menu_);
  connect(menu_, &QMenu::aboutToShow, this, [this] { PrepareMenu(); });
  connect(menu_, &QMenu::triggered, this,
          [this](QAction* action) { SendCommand(MenuCommand(action)); });
  // Clicks are translated into the TrayMouse cases and passed with id_, so they always pass
  // OnTrayNotification's id check; unmapped reasons arrive as Other and do nothing.
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            TrayMouse mouse = TrayMouse::Other;
            switch (reason) {
              case QSystemTrayIcon::Trigger:
                mouse = TrayMouse::LeftButtonDown;
                break;
              case QSystemTrayIcon::DoubleClick:
                mouse = TrayMouse::LeftDoubleClick;
                break;
              case QSystemTrayIcon::Context:
                mouse = TrayMouse::RightButtonUp;
                break;
              default:
                break;
            }
            OnTrayNotification(id_, mouse);
          });
  tray_->show();
  created_ = true;
  return true;
}

// Reads the icon from disk on every call; TrayPictures avoids that by passing a cached picture to
// the other overload.
void CTrayIcon::SetIcon(int resourceId) {
  if (!created_) return;
  SetIcon(resourceId, LoadAppIcon(programFolder_, resourceId));
}

void CTrayIcon::SetIcon(int resourceId, const QIcon& picture) {
  if (!created_) return;
  iconResource_ = resourceId;
  tray_->setIcon(picture);
}

void CTrayIcon::SetTooltipText(const QString& text) {
  if (!created_) return;
  tooltip_ = CutTooltip(text);
  tray_->setToolTip(tooltip_);
}

void CTrayIcon::ShowMessage(const QString& title, const QString& text) {
  if (!created_) return;
  tray_->showMessage(title, text, QSystemTrayIcon::Information, kTrayMessageMs);
}

void CTrayIcon::Remove() {
  // Deferred: Remove may run while the menu or the icon is still inside an
  // event of its own (a popup closing, a click being delivered).
  if (tray_ != nullptr) {
    tray_->hide();
    tray_->setContextMenu(nullptr);
    tray_->deleteLater();
    tray_ = nullptr;
  }
  if (menu_) {
    menu_->close();
    menu_->deleteLater();
    menu_ = nullptr;
  }
  // From here on the setters do nothing until the next Create.
  created_ = false;
}

// A defaultCommand_ of 0 makes the first entry the default. A command with no action gives null
// and so clears the default. The text callback runs after this, so it can rename entries each time
// the menu opens.
QMenu* CTrayIcon::PrepareMenu() {
  if (!created_ || !menu_) return nullptr;
  const QList<QAction*> actions = menu_->actions();
  if (actions.isEmpty()) return nullptr;
  QAction* defaultEntry =
      defaultCommand_ == 0 ? actions.front() : FindMenuCommand(*menu_, defaultCommand_);
  menu_->setDefaultAction(defaultEntry);
  if (menuTextCallback_) menuTextCallback_(*menu_);
  return menu_;
}

// Returns 0 when no icon exists or the id is another icon's, otherwise 1. A double click sends
// defaultCommand_, or the first entry's command when that is 0. A single press only marks a click
// pending, and only when a single-click command is set.
int CTrayIcon::OnTrayNotification(int iconId, TrayMouse mouse) {
  if (!created_ || iconId != id_) return 0;
  switch (mouse) {
    case TrayMouse::LeftDoubleClick: {
      singleClickPending_ = false;
      int command = defaultCommand_;
      if (command == 0) {
        const QList<QAction*> actions = menu_->actions();
        command = actions.isEmpty() ? 0 : MenuCommand(actions.front());
      }
      if (command != 0) SendCommand(command);
      break;
    }
    case TrayMouse::LeftButtonDown:
      if (singleClickCommand_ != 0) singleClickPending_ = true;
      break;
    case TrayMouse::RightButtonUp:
      // The platform tracks the context menu; PrepareMenu runs as it opens.
      break;
    case TrayMouse::Other:
      break;
  }
  return 1;
}

// Because the call is queued with this object as context, it is dropped if the CTrayIcon is
// destroyed before the event loop reaches it.
void CTrayIcon::SendCommand(int command) {
  if (command == 0) return;
  // The owner gets the command from the event loop, once the menu or icon
  // event that chose it has ended: the command may remove the icon (Exit),
  // which deletes the menu and the icon's window.
  QMetaObject::invokeMethod(
      this,
      [this, command] {
        if (commandCallback_) commandCallback_(command);
      },
      Qt::QueuedConnection);
}

// ---- TrayPictures ---------------------------------------------------------------

TrayPictures::TrayPictures(CTrayIcon& icon, AppState& state) : icon_(icon), state_(state) {}

// The atomic store in AppState is what the single-instance server's status provider reads, from
// outside the window's own calls.
void TrayPictures::RecordCurrent(int resourceId) {
  current_ = resourceId;
  state_.trayIcon.store(resourceId);
}

// Replaces any picture already kept for the id, so a later SetTrayIcon for that id shows the new
// one.
void TrayPictures::Keep(int resourceId, QIcon picture) {
  loaded_.insert_or_assign(resourceId, std::move(picture));
}

// Showing the current id again does nothing. A new id is loaded once and cached in loaded_. The
// same picture also becomes the application's window icon, so the window and the tray always
// match.
void TrayPictures::SetTrayIcon(int resourceId) {
  if (resourceId == current_) return;
  auto found = loaded_.find(resourceId);
  if (found == loaded_.end())
    found = loaded_.emplace(resourceId, LoadAppIcon(icon_.ProgramFolder(), resourceId)).first;
  icon_.SetIcon(resourceId, found->second);
  QApplication::setWindowIcon(found->second);
  RecordCurrent(resourceId);
}

// base_ is remembered so that ShowActivityIcon(false) returns to it. For example, connected, then
// activity on, then off shows the connected, activity and connected pictures in turn.
void TrayPictures::ShowConnectionIcon(bool connected) {
  base_ = connected ? kTrayIconConnected : kTrayIconDisconnected;
  SetTrayIcon(base_);
}

void TrayPictures::ShowActivityIcon(bool on) { SetTrayIcon(on ? kTrayIconActivity : base_); }

}  // namespace kst
