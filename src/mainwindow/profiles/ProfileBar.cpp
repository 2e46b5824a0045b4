/*
 * Drives the main window's profile bar: lays out its buttons, keeps the checked marks in
 * markedProfile_ and markedRate_, and routes commands by control id through RunCommand. Profile
 * switches go ProfileButton, then SelectProfile, then SetCurrentProfile on the window's
 * DeviceLink; afterwards the key buttons refresh and BuildProfileMenu updates the name button and,
 * once made, the menu. The lighting model is fetched through lighting_ at each use, because it can
 * be null.
 */
#include "mainwindow/profiles/ProfileBar.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <mutex>

#include "app/AppContext.h"
#include "device/CommandProtocol.h"
#include "device/DeviceLink.h"
#include "foundation/Language.h"
#include "foundation/TextTable.h"
#include "lighting/LightingModel.h"
#include "mainwindow/CKestruneDlg.h"
#include "mainwindow/KeyboardView.h"
#include "mainwindow/MainWindowIds.h"
#include "skin/AppStyle.h"
#include "skin/CPngButton.h"
#include "store/AssignmentStore.h"
#include "store/ProfileFiles.h"

namespace kst {

namespace {

using namespace profile_id;

constexpr int kProfileCaptionSize = 10;
constexpr std::array<const char*, 4> kProfileKeys = {"FUNC_PROFILE1", "FUNC_PROFILE2",
                                                     "FUNC_PROFILE3", "FUNC_PROFILE4"};
constexpr std::array<const char*, 4> kProfileCaptions = {"IDS_MAIN_PROFILE1", "IDS_MAIN_PROFILE2",
                                                         "IDS_MAIN_PROFILE3", "IDS_MAIN_PROFILE4"};
constexpr std::array<const char*, 4> kReportKeys = {"FUNC_REPORT1", "FUNC_REPORT2", "FUNC_REPORT3",
                                                    "FUNC_REPORT4"};

// Linear search; -1 when the id is absent, so IndexOf(kReportRates, kReportRates[2]) gives 2 and
// any other control id gives -1.
int IndexOf(const std::array<int, 4>& ids, int id) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

ProfileBar::ProfileBar(CKestruneDlg& window, AppContext& context,
                       std::function<LightingModel*()> lighting)
    : window_(window), context_(context), lighting_(std::move(lighting)) {}

ProfileBar::~ProfileBar() = default;

void ProfileBar::Layout() {
  for (std::size_t i = 0; i < kProfileButtons.size(); ++i) {
    window_.LayoutPartButton(kProfileButtons[i], kProfileKeys[i], kProfileCaptionSize);
  }
  window_.LayoutPartButton(kDefault, "FUNC_DEFAULT", kProfileCaptionSize);
  CPngButton* name = window_.LayoutPartButton(kProfileName, "FUNC_PROFILES", kProfileCaptionSize);
  // The profile menu is otherwise reached only through its hidden command;
  // a right click on the button that shows its checked entry opens it.
  name->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(name, &QWidget::customContextMenuRequested, this, [this] { ShowProfileMenu(); });
  for (std::size_t i = 0; i < kReportRates.size(); ++i) {
    // Report-rate buttons get caption size 0.
    window_.LayoutPartButton(kReportRates[i], kReportKeys[i], 0);
  }
  // SetCaptions also runs BuildProfileMenu, so the name button has its text right after layout.
  SetCaptions(LanguageIndex());
  ShowReportRate();
}

void ProfileBar::SetCaptions(int languageIndex) {
  const Language& language = context_.language;
  for (std::size_t i = 0; i < kProfileButtons.size(); ++i) {
    // A control that was not laid out gives null and is skipped.
    if (CPngButton* button = Button(kProfileButtons[i])) {
      button->setText(
          language.LoadLangText(QString::fromLatin1(kProfileCaptions[i]), languageIndex));
    }
  }
  if (CPngButton* button = Button(kDefault)) {
    button->setText(language.LoadLangText(QStringLiteral("IDS_MAIN_DEFAULT"), languageIndex));
  }
  // The menu's default entry and the name button take the language's text.
  BuildProfileMenu();
}

CPngButton* ProfileBar::Button(int controlId) const { return window_.Control(controlId); }

int ProfileBar::MarkedProfile() const { return markedProfile_; }

int ProfileBar::MarkedReportRate() const { return markedRate_; }

int ProfileBar::LanguageIndex() const { return context_.language.GetLanguageIndex(); }

int ProfileBar::CurrentProfile() const {
  DeviceLink* link = window_.Link();
  // Without a link the profile is -1, which every caller treats as unknown.
  return link ? GetCurrentProfile(*link) : -1;
}

void ProfileBar::MarkProfile(int profile) {
  markedProfile_ = profile;
  for (std::size_t i = 0; i < kProfileButtons.size(); ++i) {
    if (CPngButton* button = Button(kProfileButtons[i])) {
      // At most one button is selected; -1 or any out-of-range profile clears them all.
      button->SetSelected(static_cast<int>(i) == profile, true);
    }
  }
}

void ProfileBar::MarkReportRate(int rate) {
  markedRate_ = rate;
  for (std::size_t i = 0; i < kReportRates.size(); ++i) {
    if (CPngButton* button = Button(kReportRates[i])) {
      button->SetSelected(static_cast<int>(i) == rate, true);
    }
  }
}

void ProfileBar::ShowLightingOf(int profile) {
  // lighting_ may be empty or give null before layout; then nothing happens.
  if (LightingModel* model = lighting_ ? lighting_() : nullptr) model->SetActiveProfile(profile);
}

void ProfileBar::ProfileButton(int profile) {
  if (profile < 0 || profile >= static_cast<int>(kProfileButtons.size())) return;
  // The lighting is shown before any switch, so a click on the keyboard's current profile still
  // shows its lighting.
  ShowLightingOf(profile);
  const int current = CurrentProfile();
  // No switch and no refresh when the keyboard is already on that profile.
  if (current == profile) return;
  if (!SelectProfile(profile)) {
    // The keyboard stays where it was; so does the lighting shown, or the
    // panel's changes would go to a profile the keyboard is not on.
    const int stayed = CurrentProfile();
    if (stayed >= 0) ShowLightingOf(stayed);
    return;
  }
  // Marks move only after the switch went through.
  MarkProfile(profile);
  window_.RefreshKeyButtons();
  if (LightingModel* model = lighting_ ? lighting_() : nullptr) {
    if (KeyboardView* view = window_.View()) {
      // The lock flags come from the model's state after ShowLightingOf set its active profile.
      view->ShowLocks(model->State().lockT, model->State().lockTilde);
    }
  }
}

bool ProfileBar::SelectProfile(int index) {
  // For example index 5 becomes 0; a negative index is kept and never reaches the device.
  if (index >= static_cast<int>(kProfileButtons.size())) index = 0;
  const CKestruneDlg::Parts& parts = window_.PluggedParts();
  if (parts.editorOpen && parts.editorOpen()) {
    const Language& language = context_.language;
    window_.Show(language.ShowSlot(TextSlot::ProfileSeelctPrompt2, LanguageIndex()),
                 MessageKind::Information);
    return false;
  }
  DeviceLink* link = window_.Link();
  // An upload in progress finishes on the profile it started on.
  window_.WaitForApply();
  // An unset modified member counts as no changes.
  const bool managerModified = manager_.modified && manager_.modified();
  int result = kDeviceNothing;
  if (managerModified || window_.ApplyPending()) {
    // While the question box runs, a second SelectProfile skips the question and goes straight to
    // the switch.
    if (!switchGuard_) {
      switchGuard_ = true;
      const QString question = context_.language.LoadLangText(
          QStringLiteral("IDS_PROFILE_SELECT_PROMPT"), LanguageIndex());
      // Yes applies and waits for the upload; no throws the unapplied changes away.
      if (window_.Show(question, MessageKind::Question)) {
        window_.ApplyAndWait();
      } else {
        window_.DropUnappliedChanges();
      }
    }
    switchGuard_ = false;
    // The window may have closed while the question was open; then nothing is switched.
    if (window_.Exited()) return false;
    if (link) result = SetCurrentProfile(*link, index);
  } else {
    if (link) result = SetCurrentProfile(*link, index);
    // The manager hears of the profile only on this path, and only for a real index.
    if (manager_.showCurrentProfile && index >= 0) manager_.showCurrentProfile(index);
  }
  // Key buttons and menu refresh even when the keyboard refused.
  window_.RefreshKeyButtons();
  BuildProfileMenu();
  // A keyboard that refused leaves its current profile unknown; the bar
  // keeps its marks.
  return index < 0 || result == kDeviceOk;
}

void ProfileBar::FollowKeyboardProfile() {
  DeviceLink* link = window_.Link();
  if (!link) return;
  SettingsBlock settings{};
  if (ReadSettings(*link, settings) != kDeviceOk) return;
  const int profile = settings[kSettingsCurrentProfile];
  LightingModel* model = lighting_ ? lighting_() : nullptr;
  // Without a model the bar's own mark stands for what is shown.
  const int shown = model ? model->State().activeProfile : markedProfile_;
  if (profile == shown) {
    // Same profile: only the lighting is read again.
    if (model) model->Reload();
    return;
  }
  // A profile out of 0-3 read from the keyboard is ignored.
  if (profile < 0 || profile >= static_cast<int>(kProfileButtons.size())) return;
  ProfileButton(profile);
}

// The profile is not used, so every profile entry gets the same text.
QString ProfileBar::ProfileMenuText(int) const {
  // One working file holds the four profiles.
  return WorkingProfileFileName();
}

int ProfileBar::CheckedMenuEntry() const {
  DeviceLink* link = window_.Link();
  // Uses link->CachedCurrentProfile() rather than GetCurrentProfile; no link or a value outside
  // 0-3 gives -1, the default entry.
  const int current = link ? link->CachedCurrentProfile() : -1;
  return current >= 0 && current < static_cast<int>(kProfileButtons.size()) ? current : -1;
}

QString ProfileBar::MenuEntryText(int profile) const {
  return profile < 0 ? context_.language.LoadLangText(QStringLiteral("IDS_DEFAULT_PROFILE_NAME"),
                                                      LanguageIndex())
                     : ProfileMenuText(profile);
}

void ProfileBar::BuildProfileMenu() {
  const int checked = CheckedMenuEntry();
  const QString checkedText = MenuEntryText(checked);
  if (CPngButton* name = Button(kProfileName)) {
    name->setText(checkedText);
    name->SetTooltip(
        context_.language.ShowSlot(TextSlot::ProfileTip, LanguageIndex()) + checkedText, true);
  }
  // The menu itself is made when first opened; once made it follows.
  if (menu_) FillProfileMenu(checked);
}

void ProfileBar::FillProfileMenu(int checked) {
  if (!menu_) {
    menu_ = std::make_unique<QMenu>();
    // The style sheet is applied once, when the menu is made; later fills only clear entries.
    UseAppStyleSheet(*menu_);
  } else {
    menu_->clear();
  }
  // Each action carries its command id in data, which ShowProfileMenu reads back into RunCommand.
  auto add = [this, checked](int profile, int command) {
    QAction* action = menu_->addAction(MenuEntryText(profile));
    action->setData(command);
    action->setCheckable(true);
    action->setChecked(profile == checked);
  };
  add(-1, kMenuDefault);
  menu_->addSeparator();
  // Profile i gets kMenuFirstProfile + i, for example profile 2 gets 9003.
  for (int i = 0; i < static_cast<int>(kProfileButtons.size()); ++i) add(i, kMenuFirstProfile + i);
}

QMenu* ProfileBar::ProfileMenu() {
  if (!menu_) FillProfileMenu(CheckedMenuEntry());
  return menu_.get();
}

void ProfileBar::UpdateProfileBar() {
  const int current = CurrentProfile();
  // An unknown profile leaves the marks and the name button as they were.
  if (current < 0) return;
  MarkProfile(current);
  // The name button shows the profile the keyboard came with.
  BuildProfileMenu();
}

void ProfileBar::ShowKeyboardProfile() {
  BuildProfileMenu();
  const int current = CurrentProfile();
  if (current < 0) return;
  MarkProfile(current);
  ShowLightingOf(current);
}

void ProfileBar::RestoreDefaultKeys() {
  const QString question =
      context_.language.LoadLangText(QStringLiteral("IDS_MAIN_PROMPT_DEFAULT"), LanguageIndex());
  if (!window_.Show(question, MessageKind::Question)) return;
  DeviceLink* link = window_.Link();
  const int current = CurrentProfile();
  if (link && current >= 0) {
    {
      // The store lock is held only while clearing, so RefreshKeyButtons runs unlocked.
      std::lock_guard<StoreLock> lock(context_.store.Lock());
      context_.store.ClearProfileAssignments(current,
                                             link->GKeyBank() == 1 ? GKeyBank::B : GKeyBank::A);
    }
    window_.RefreshKeyButtons();
    window_.SetApplyEnabled(true);
  }
  if (LightingModel* model = lighting_ ? lighting_() : nullptr) {
    model->ClearKeyDefaultBytes();
    // The profile's lighting is reset only in edit mode; the key default bytes are cleared in any
    // case.
    if (model->State().editMode) model->ResetProfileLighting(model->State().activeProfile);
  }
  // After a yes, Apply runs even when no link or profile let the keys be cleared.
  window_.OnCommand(kIdApply);
}

void ProfileBar::SetReportRate(int rate) {
  if (rate < 0 || rate >= static_cast<int>(kReportRates.size())) return;
  MarkReportRate(rate);
  if (LightingModel* model = lighting_ ? lighting_() : nullptr) model->SetReportRate(rate);
}

void ProfileBar::ShowReportRate() {
  LightingModel* model = lighting_ ? lighting_() : nullptr;
  // Without a model every report-rate mark is cleared.
  MarkReportRate(model ? model->State().reportRate : -1);
}

void ProfileBar::ShowProfileMenu() {
  QMenu* menu = ProfileMenu();
  QAction* chosen = nullptr;
  // A set trackMenu_ replaces the real popup, so no event loop runs.
  if (trackMenu_) {
    chosen = trackMenu_(*menu);
  } else {
    // The window is raised and activated first so the popup gets input.
    window_.raise();
    window_.activateWindow();
    chosen = menu->exec(QCursor::pos());
  }
  // A dismissed menu gives null and runs nothing.
  if (chosen) RunCommand(chosen->data().toInt());
}

bool ProfileBar::RunCommand(int commandId) {
  // Profile buttons are checked first, then report rates, then menu commands, then single
  // controls.
  if (const int profile = IndexOf(kProfileButtons, commandId); profile >= 0) {
    ProfileButton(profile);
    return true;
  }
  if (const int rate = IndexOf(kReportRates, commandId); rate >= 0) {
    SetReportRate(rate);
    return true;
  }
  if (commandId >= kFirstProfileMenuCommand && commandId <= kLastProfileMenuCommand) {
    // kMenuDefault maps to 9000 - 9001 = -1, which only shows the current profile again.
    SelectProfile(commandId - kMenuFirstProfile);
    return true;
  }
  switch (commandId) {
    case kDefault:
      RestoreDefaultKeys();
      return true;
    case kProfileName:
      // The command counts as handled even when no manager is set.
      if (manager_.open) manager_.open();
      return true;
    case kShowMenu:
      ShowProfileMenu();
      return true;
    default:
      // False lets the caller handle commands that are not the bar's.
      return false;
  }
}

}  // namespace kst
