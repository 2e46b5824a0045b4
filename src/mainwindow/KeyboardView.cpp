/*
 * Builds the keyboard picture's controls on the main window from the skin file and keeps them in
 * step with the assignment store. LayoutKeyButtons makes the G-keys, the board keys, Fn and the
 * extra keys, and places a tab stop over the current key. LayoutIndicators adds the lock lights,
 * the Flip controls and the arrows, then calls ApplyFlip, which looks up the function and extra
 * keys, so the keys must be laid out first. The current profile, bank and language always come
 * from the `sources_` callbacks. Clicks go out through `hooks_`, either to open the key assignment
 * dialog or to paint a key.
 */
#include "mainwindow/KeyboardView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "foundation/BoardKeys.h"
#include "foundation/Language.h"
#include "foundation/SkinLayout.h"
#include "mainwindow/KeyCaptions.h"
#include "mainwindow/MainWindowIds.h"
#include "skin/CPngButton.h"
#include "skin/SkinKeys.h"
#include "skin/SkinLayoutOps.h"
#include "store/AssignmentStore.h"

namespace kst {

namespace {

const QString kButtonInfo = QString::fromLatin1(kButtonInfoSection);
const QString kButtonInfo2 = QString::fromLatin1(kButtonInfo2Section);

// G8 and G9 are never offered on the keyboard view.
constexpr int kFirstDisabledGKey = 7;

// Gives the key's index 0-8 in kGKeyIds, or -1 when controlId is not a G-key; index 8 is G9.
int GKeyNumberOfControl(int controlId) {
  for (int n = 0; n < 9; ++n)
    if (kGKeyIds[n] == controlId) return n;
  return -1;
}

// A half-open range: kFirstExtraKeyId through kFirstExtraKeyId + kExtraKeyCount - 1.
bool IsExtraKey(int controlId) {
  return controlId >= kFirstExtraKeyId && controlId < kFirstExtraKeyId + kExtraKeyCount;
}

// Indicators show pictures only: the mouse passes through to the window.
void MakeStatic(CPngButton& button) {
  button.setAttribute(Qt::WA_TransparentForMouseEvents);
  button.setFocusPolicy(Qt::NoFocus);
}

// The key picture's tab stop: a widget the mouse passes through, laid over
// the current key, that draws only the focus outline while it has the focus.
class KeyFocusStop final : public QWidget {
 public:
  using KeyHandler = std::function<bool(int key, bool pressed, bool autoRepeat)>;
  // onKey returns whether it handled the key; unhandled keys go to QWidget's default, so Tab and
  // the other keys keep their usual effect.
  KeyFocusStop(QWidget& window, KeyHandler onKey, std::function<void()> onFocus)
      : QWidget(&window), onKey_(std::move(onKey)), onFocus_(std::move(onFocus)) {
    setObjectName(QStringLiteral("KeyboardPicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  // Draws nothing without the focus; with WA_NoSystemBackground set, the key under it stays
  // visible.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QPainter painter(this);
    DrawFocusOutline(painter, rect());
  }
  // Lets the view move the stop onto a reachable key before the outline is drawn.
  void focusInEvent(QFocusEvent* event) override {
    if (onFocus_) onFocus_();
    QWidget::focusInEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!onKey_(event->key(), true, event->isAutoRepeat())) QWidget::keyPressEvent(event);
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    if (!onKey_(event->key(), false, event->isAutoRepeat())) QWidget::keyReleaseEvent(event);
  }

 private:
  KeyHandler onKey_;
  std::function<void()> onFocus_;
};

}  // namespace

// The view is a QObject child of the window, so Qt destroys it with the window.
KeyboardView::KeyboardView(QWidget& window, AssignmentStore& store, Language& language,
                           AppProfile& appProfile, Sources sources)
    : QObject(&window),
      window_(window),
      store_(store),
      language_(language),
      appProfile_(appProfile),
      sources_(std::move(sources)) {}

KeyboardView::~KeyboardView() = default;

// -1 when no currentProfile source is set.
int KeyboardView::Profile() const {
  return sources_.currentProfile ? sources_.currentProfile() : -1;
}
GKeyBank KeyboardView::Bank() const { return sources_.bank ? sources_.bank() : GKeyBank::A; }
int KeyboardView::LanguageIndex() const {
  return sources_.languageIndex ? sources_.languageIndex() : 0;
}

// Registers the button by control id for Button(). It is a child of the window, which therefore
// owns it.
CPngButton* KeyboardView::MakeButton(int controlId, const QString& skinKey) {
  auto* button = new CPngButton(&window_);
  button->setObjectName(skinKey);
  button->setProperty("controlId", controlId);
  buttons_.insert(controlId, button);
  return button;
}

// A skin without a grey picture shows disabled keys with the normal picture.
const QPixmap& KeyboardView::DisabledLook() const {
  return pictures_.grey.isNull() ? pictures_.normal : pictures_.grey;
}

void KeyboardView::SetUsualLooks(CPngButton& button) {
  button.SetStatePictures(pictures_.normal, pictures_.over, pictures_.down, DisabledLook(),
                          pictures_.disable);
}

// Keys are made in this order: G1-G9, the board keys, Fn, then the extra keys. keyButtons_ keeps
// that order, and FollowCurrentKey takes the first reachable key from it.
void KeyboardView::LayoutKeyButtons(const QString& skinFile, const KeyboardPictures& pictures) {
  pictures_ = pictures;
  skinFile_ = skinFile;
  auto layoutKey = [&](int controlId, const QString& skinKey) {
    CPngButton* button = MakeButton(controlId, skinKey);
    const SkinRect rect =
        LayoutImageButton(*button, skinFile, kButtonInfo, skinKey, pictures.normal, pictures.over,
                          pictures.down, DisabledLook(), pictures.disable);
    // Remembers that the skin hides this key; Reachable and ApplyFlip leave such keys alone.
    button->setProperty("skinHidden", rect.MarksHidden());
    // Keys are not tab stops of their own: the single KeyFocusStop stands for all of them.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &CPngButton::clicked, this, [this, controlId] { KeyClicked(controlId); });
    keyButtons_.push_back(button);
    return button;
  };
  for (int n = 0; n < 9; ++n) {
    CPngButton* button = layoutKey(kGKeyIds[n], QStringLiteral("FUNC_G%1").arg(n + 1));
    if (n >= kFirstDisabledGKey) button->setEnabled(false);
  }
  for (const BoardKey& key : BoardKeyList()) layoutKey(key.controlId, BoardKeySkinKey(key.skinKey));
  layoutKey(kIdFn, QStringLiteral("KEY_FN"));
  const QStringList extra = ExtraKeySkinKeys();
  // Extra keys start hidden and disabled; ApplyFlip shows them only while the flip is 1.
  for (int i = 0; i < kExtraKeyCount && i < extra.size(); ++i) {
    CPngButton* button = layoutKey(kFirstExtraKeyId + i, extra[i]);
    button->setEnabled(false);
    button->setVisible(false);
  }

  // A second layout replaces the stop, and currentKey_ = -1 makes FollowCurrentKey start again
  // from the first reachable key.
  delete focusStop_;
  focusStop_ = new KeyFocusStop(
      window_,
      [this](int key, bool pressed, bool autoRepeat) {
        const bool handled = key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right ||
                             key == Qt::Key_Up || key == Qt::Key_Down;
        if (handled) FocusStopKey(key, pressed, autoRepeat);
        return handled;
      },
      [this] { FollowCurrentKey(); });
  currentKey_ = -1;
  FollowCurrentKey();
}

// A key is reachable when it exists, is shown and enabled, is not hidden by the skin, and is one
// of the key buttons. This excludes indicators, Flip and arrows, and any id such as -1 for which
// Button gives no button.
bool KeyboardView::Reachable(int controlId) const {
  const CPngButton* button = Button(controlId);
  return button && !button->isHidden() && button->isEnabled() &&
         !button->property("skinHidden").toBool() &&
         std::find(keyButtons_.begin(), keyButtons_.end(), button) != keyButtons_.end();
}

// Clearing spaceDown_ means a Space pressed while another key was current cannot click this one on
// release.
bool KeyboardView::SetCurrentKey(int controlId) {
  if (!Reachable(controlId)) return false;
  currentKey_ = controlId;
  spaceDown_ = false;
  if (focusStop_) {
    focusStop_->setGeometry(Button(controlId)->geometry());
    focusStop_->raise();
    focusStop_->show();
    focusStop_->update();
  }
  return true;
}

// When the current key is still reachable, this only places the stop over it again, since its
// geometry may have changed.
void KeyboardView::FollowCurrentKey() {
  if (Reachable(currentKey_)) {
    SetCurrentKey(currentKey_);
    return;
  }
  // The nearest reachable key to where the stop stood; the first one at the start.
  const CPngButton* gone = Button(currentKey_);
  // With no previous key, `from` is unused: the loop takes the first reachable key.
  const QPointF from = gone ? QRectF(gone->geometry()).center() : QPointF();
  int best = -1;
  double bestDistance = std::numeric_limits<double>::max();
  for (const CPngButton* button : keyButtons_) {
    const int id = button->property("controlId").toInt();
    if (!Reachable(id)) continue;
    if (!gone) {
      best = id;
      break;
    }
    const QPointF d = QRectF(button->geometry()).center() - from;
    const double distance = std::hypot(d.x(), d.y());
    // The nearest centre wins. With the gone key's centre at x=18 and candidates at x=10 and x=30
    // on the same row, the distances are 8 and 12, so the key at 10 is chosen; on a tie the
    // earlier key in keyButtons_ stays.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = id;
    }
  }
  if (best >= 0) {
    SetCurrentKey(best);
  } else if (focusStop_) {
    currentKey_ = -1;
    focusStop_->hide();
  }
}

// Looks for the reachable key whose centre lies ahead in the direction and scores lowest, or
// returns -1 when there is none.
int KeyboardView::NeighbourKey(int controlId, Direction direction) const {
  const CPngButton* from = Button(controlId);
  if (!from) return -1;
  const QPointF origin = QRectF(from->geometry()).center();
  int best = -1;
  double bestScore = std::numeric_limits<double>::max();
  for (const CPngButton* button : keyButtons_) {
    const int id = button->property("controlId").toInt();
    if (id == controlId || !Reachable(id)) continue;
    const QPointF d = QRectF(button->geometry()).center() - origin;
    double along = 0;
    double across = 0;
    switch (direction) {
      case Direction::Left:
        along = -d.x(), across = d.y();
        break;
      case Direction::Right:
        along = d.x(), across = d.y();
        break;
      case Direction::Up:
        along = -d.y(), across = d.x();
        break;
      case Direction::Down:
        along = d.y(), across = d.x();
        break;
    }
    // Half a pixel: keys of one row may sit a rounding apart.
    if (along < 0.5) continue;
    // Sideways offset counts four times, so moves keep to the row. Going Right from (0,0): a key
    // at (40,0) scores 1600, and one at (20,25) scores 400+2500=2900, so the first wins. One at
    // (20,15) scores 400+900=1300 and would win.
    const double score = along * along + 4 * across * across;
    if (score < bestScore) {
      bestScore = score;
      best = id;
    }
  }
  return best;
}

// Space and the four arrows are the only keys the stop's handler passes here.
void KeyboardView::FocusStopKey(int key, bool pressed, bool autoRepeat) {
  if (key == Qt::Key_Space) {
    // A click acts on release, as a button's Space does: the editor it opens
    // never sees the release.
    if (pressed) {
      // Only the first press counts; auto-repeated presses while Space is held change nothing.
      if (!autoRepeat) spaceDown_ = true;
    } else if (!autoRepeat && spaceDown_) {
      spaceDown_ = false;
      // The key may have become unreachable since the press, so the stop moves first and the
      // nearest key is clicked instead.
      FollowCurrentKey();
      if (currentKey_ >= 0) KeyClicked(currentKey_);
    }
    return;
  }
  // Arrows act on press, including auto-repeat, so holding an arrow keeps stepping.
  if (!pressed) return;
  FollowCurrentKey();
  const Direction direction = key == Qt::Key_Left    ? Direction::Left
                              : key == Qt::Key_Right ? Direction::Right
                              : key == Qt::Key_Up    ? Direction::Up
                                                     : Direction::Down;
  if (const int next = NeighbourKey(currentKey_, direction); next >= 0) SetCurrentKey(next);
}

// Also replaces pictures_ and skinFile_ with these arguments, which ApplyFlip and the bank and
// lock lights use later.
void KeyboardView::LayoutIndicators(const QString& skinFile, const KeyboardPictures& pictures) {
  pictures_ = pictures;
  skinFile_ = skinFile;
  const struct {
    int id;
    const char* key;
  } locks[] = {{kIdLockCaps, "LOCK_CAPS"},
               {kIdLockNum, "LOCK_NUM"},
               {kIdLockScroll, "LOCK_SCROLL"},
               {kIdLockBank, "LOCK_AB"}};
  for (const auto& lock : locks) {
    CPngButton* button = MakeButton(lock.id, QString::fromLatin1(lock.key));
    LayoutImageButton(*button, skinFile, kButtonInfo, QString::fromLatin1(lock.key),
                      pictures.normal, pictures.normal, pictures.normal, pictures.normal,
                      pictures.normal);
    MakeStatic(*button);
  }
  ShowBankIndicator(Bank());

  const struct {
    int id;
    const char* key;
  } flips[] = {{kIdFlip0, "FLIP_0"}, {kIdFlip1, "FLIP_1"}, {kIdFlip2, "FLIP_2"}};
  for (const auto& flip : flips) {
    CPngButton* button = MakeButton(flip.id, QString::fromLatin1(flip.key));
    LayoutImageButton(*button, skinFile, kButtonInfo, QString::fromLatin1(flip.key),
                      pictures.normal, pictures.over, pictures.down, pictures.normal,
                      pictures.disable);
    button->setFocusPolicy(Qt::NoFocus);
    // FLIP_0 is an indicator only; FLIP_1 and FLIP_2 both toggle the flip.
    if (flip.id == kIdFlip0) {
      MakeStatic(*button);
    } else {
      connect(button, &CPngButton::clicked, this, [this] { FlipClicked(); });
    }
  }
  for (const auto& arrow :
       {std::pair{kIdLeftArrow, "LEFT_ARROW"}, std::pair{kIdRightArrow, "RIGHT_ARROW"}}) {
    // The arrows only get their place and picture in ApplyFlip, which runs next.
    CPngButton* button = MakeButton(arrow.first, QString::fromLatin1(arrow.second));
    MakeStatic(*button);
  }
  ApplyFlip();
}

// For bank B the bank light uses the over picture in its first four states and normal as its
// fifth; for bank A the two are swapped.
void KeyboardView::ShowBankIndicator(GKeyBank bank) {
  shownBank_ = bank;
  CPngButton* indicator = Button(kIdLockBank);
  if (indicator) {
    const QPixmap& lit = bank == GKeyBank::B ? pictures_.over : pictures_.normal;
    const QPixmap& other = bank == GKeyBank::B ? pictures_.normal : pictures_.over;
    indicator->SetStatePictures(lit, lit, lit, lit, other);
  }
  const QChar letter = bank == GKeyBank::B ? QLatin1Char('B') : QLatin1Char('A');
  // G1-G5 are captioned with the bank and number (bank B, n=2 gives "B3"); G6-G9 get no caption.
  for (int n = 0; n < 9; ++n) {
    if (CPngButton* key = Button(kGKeyIds[n]))
      key->setText(n < 5 ? QStringLiteral("%1%2").arg(letter).arg(n + 1) : QString());
  }
}

// A key whose caption counts as assigned is shown selected, and its caption becomes the tooltip.
void KeyboardView::MarkButton(CPngButton* button, const QString& name, const KeyAssignment& entry,
                              int languageIndex) {
  const KeyButtonCaption caption =
      MakeKeyButtonCaption(name, entry, store_, language_, languageIndex);
  button->SetSelected(caption.assigned, true);
  button->SetTooltip(caption.caption, true);
}

void KeyboardView::MarkGKeys(int profile, GKeyBank bank, int languageIndex) {
  for (int n = 0; n < 9; ++n) {
    if (CPngButton* button = Button(kGKeyIds[n]))
      MarkButton(button, GKeyName(n), store_.GetAssignment(profile, GKeySlot(bank, n)),
                 languageIndex);
  }
}

// The language texts are held, then the store is locked, while every caption is built. The bank
// light and the flip are redone after the lock is released.
void KeyboardView::RefreshKeyButtons() {
  const int profile = Profile();
  const GKeyBank bank = Bank();
  const int languageIndex = LanguageIndex();
  {
    const IniCache::Hold texts = language_.HoldTexts();
    std::lock_guard lock(store_.Lock());
    MarkGKeys(profile, bank, languageIndex);
    for (const BoardKey& key : BoardKeyList()) {
      CPngButton* button = Button(key.controlId);
      if (!button) continue;
      MarkButton(button, KeyNameFromKeyIndex(key.key, language_, languageIndex),
                 store_.GetAssignment(profile, SlotFromKeyIndex(key.key)), languageIndex);
    }
  }
  ShowBankIndicator(bank);
  ApplyFlip();
}

// Only updates a key of the profile on show. The slot may belong to a G-key of the current bank
// and to a board key; each matching button is updated, and a slot of the other bank matches no
// G-key.
void KeyboardView::RefreshKeyButton(int profile, AssignmentSlot slot) {
  if (profile != Profile()) return;
  const GKeyBank bank = Bank();
  const int languageIndex = LanguageIndex();
  std::lock_guard lock(store_.Lock());
  const KeyAssignment entry = store_.GetAssignment(profile, slot);
  for (int n = 0; n < 9; ++n) {
    if (GKeySlot(bank, n) != slot) continue;
    if (CPngButton* button = Button(kGKeyIds[n]))
      MarkButton(button, GKeyName(n), entry, languageIndex);
  }
  for (const BoardKey& key : BoardKeyList()) {
    if (SlotFromKeyIndex(key.key) != slot) continue;
    if (CPngButton* button = Button(key.controlId))
      MarkButton(button, KeyNameFromKeyIndex(key.key, language_, languageIndex), entry,
                 languageIndex);
  }
}

// Updates only the G-keys and the bank light, leaving the board keys as they are.
void KeyboardView::RefreshGKeyBank() {
  const int profile = Profile();
  const GKeyBank bank = Bank();
  const int languageIndex = LanguageIndex();
  {
    std::lock_guard lock(store_.Lock());
    MarkGKeys(profile, bank, languageIndex);
  }
  ShowBankIndicator(bank);
}

void KeyboardView::ClearKeyColours() {
  for (CPngButton* button : keyButtons_) {
    const int id = button->property("controlId").toInt();
    if (IsExtraKey(id)) continue;  // D1-D6 have no light of their own
    button->SetColourFrame(0, 0, false);
    button->SetSelected(false, true);
  }
}

// With no lights given, every lock light shows unlit. The bank light is not touched here.
void KeyboardView::ShowLockLights(std::optional<LockLights> lights) {
  const std::pair<int, bool> locks[] = {{kIdLockNum, lights && lights->num},
                                        {kIdLockCaps, lights && lights->caps},
                                        {kIdLockScroll, lights && lights->scroll}};
  for (const auto& [id, lit] : locks) {
    CPngButton* button = Button(id);
    if (!button) continue;
    const QPixmap& look = lit ? pictures_.over : pictures_.normal;
    button->SetStatePictures(look, look, look, look, look);
  }
}

// The stored flags also make KeyClicked ignore T and the grave key while they are locked.
void KeyboardView::ShowLocks(bool lockT, bool lockTilde) {
  lockT_ = lockT;
  lockTilde_ = lockTilde;
  if (CPngButton* t = Button(kIdTKey)) t->SetSelected(lockT, true);
  if (CPngButton* grave = Button(kIdGraveKey)) grave->SetSelected(lockTilde, true);
}

// The flip comes from appProfile_. At 0 the function keys shown by the skin are enabled; at 1 they
// are disabled and the extra keys appear instead. Any other value disables both groups.
void KeyboardView::ApplyFlip() {
  flip_ = appProfile_.GetFlip();
  auto shownBySkin = [](CPngButton* button) {
    return button && !button->property("skinHidden").toBool();
  };
  for (int id : kFunctionKeyIds) {
    CPngButton* key = Button(id);
    if (shownBySkin(key)) key->setEnabled(flip_ == 0);
  }
  // The Flip pictures are requested once, the first time the flip is 1. If the source gives a null
  // normal picture, the extra keys keep the pictures they were laid out with.
  if (flip_ == 1 && !flipPicturesAsked_) {
    flipPicturesAsked_ = true;
    if (sources_.flipPictures) flipPictures_ = sources_.flipPictures();
  }
  const bool flipLooks = !flipPictures_.normal.isNull();
  for (int i = 0; i < kExtraKeyCount; ++i) {
    CPngButton* key = Button(kFirstExtraKeyId + i);
    if (!shownBySkin(key)) continue;
    // Each extra key shows the part of the Flip pictures that draws it.
    if (flip_ == 1 && flipLooks &&
        key->Picture(CPngButton::Look::Normal).cacheKey() != flipPictures_.normal.cacheKey())
      key->SetStatePictures(flipPictures_.normal, flipPictures_.over, flipPictures_.down,
                            flipPictures_.normal, flipPictures_.normal, false);
    key->setEnabled(flip_ == 1);
    key->setVisible(flip_ == 1);
    if (flip_ == 1) key->raise();
  }
  // Enabling and disabling keys may leave the stop on an unreachable key, so it moves to the
  // nearest one.
  if (focusStop_) FollowCurrentKey();
  if (CPngButton* indicator = Button(kIdFlip0)) {
    indicator->SetStatePictures(pictures_.normal, pictures_.normal, pictures_.normal,
                                pictures_.normal, pictures_.disable);
    indicator->SetSelected(flip_ == 1, true);
  }
  const struct {
    int id;
    const char* key;
    const char* up;
    const char* down;
  } arrows[] = {{kIdLeftArrow, "LEFT_ARROW", "UP_ARROW_LEFT1", "DOWN_ARROW_LEFT1"},
                {kIdRightArrow, "RIGHT_ARROW", "UP_ARROW_RIGHT1", "DOWN_ARROW_RIGHT1"}};
  for (const auto& arrow : arrows) {
    CPngButton* button = Button(arrow.id);
    if (!button) continue;
    // Each arrow takes its BUTTONINFO2 variant: the UP rectangle while the flip is 1, the DOWN one
    // otherwise. It is hidden where the skin marks that variant hidden.
    const SkinRect rect = LayoutVariantButton(
        *button, skinFile_, kButtonInfo, QString::fromLatin1(arrow.key), kButtonInfo2,
        QString::fromLatin1(flip_ == 1 ? arrow.up : arrow.down), pictures_.arrow);
    button->setVisible(!rect.MarksHidden());
    button->update();
  }
}

void KeyboardView::FlipClicked() {
  // Toggles the flip: 0 becomes 1, and any other value becomes 0.
  appProfile_.SetFlip(appProfile_.GetFlip() == 0 ? 1 : 0);
  ApplyFlip();
}

void KeyboardView::ShowEditing(int controlId, bool editing) {
  CPngButton* button = Button(controlId);
  if (!button) return;
  // The over picture in the normal state marks the key under edit; ending the edit restores the
  // usual looks.
  if (editing) {
    button->SetStatePictures(pictures_.over, pictures_.over, pictures_.down, pictures_.normal,
                             pictures_.over);
  } else {
    SetUsualLooks(*button);
  }
}

void KeyboardView::KeyClicked(int controlId) {
  // In lighting edit mode a click only paints the key, or does nothing for D1-D6, and never opens
  // the assignment dialog.
  if (hooks_.lightingEditMode && hooks_.lightingEditMode()) {
    // D1-D6 have no light to paint.
    if (!IsExtraKey(controlId) && hooks_.paintKey) hooks_.paintKey(controlId);
    return;
  }
  if (controlId == kIdFn || IsExtraKey(controlId)) return;
  if ((controlId == kIdGraveKey && lockTilde_) || (controlId == kIdTKey && lockT_)) return;

  AssignmentSlot slot = 0;
  bool macroOnly = false;
  // A G-key's slot depends on the bank on show. G9 (index 8) opens the dialog for a macro only.
  if (const int n = GKeyNumberOfControl(controlId); n >= 0) {
    slot = GKeySlot(Bank(), n);
    macroOnly = controlId == kGKeyIds[8];
  } else if (const int position = BoardPositionOfControl(static_cast<std::uint16_t>(controlId));
             position >= 0) {
    slot = SlotFromKeyIndex(BoardKeyList()[static_cast<std::size_t>(position)].key);
  } else {
    // Ids that are neither G-keys nor board keys open nothing.
    return;
  }
  if (hooks_.openKeyAssignment) hooks_.openKeyAssignment(slot, macroOnly, controlId);
}

}  // namespace kst
