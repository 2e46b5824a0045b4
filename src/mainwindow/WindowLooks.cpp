/*
 * Keeps a window's full-window state pictures out of memory and swaps the pictures of its image
 * buttons and keyboard view through a caller's mapping. Controls hold one 1x1 pixmap per file from
 * StandIn, and FileOf maps it back to its file through the pixmap's cache key. Cut resolves that
 * file, reuses a shared or decoded picture, and schedules DropPictures for the next idle turn of
 * the event loop. While sharing, pieces view whole pictures kept in shared_; Settle cuts every
 * button again into pieces_. Release and TakeBack drop the pieces and cut them again.
 */
#include "mainwindow/WindowLooks.h"

#include <QTimer>
#include <QWidget>

#include "mainwindow/KeyboardView.h"
#include "skin/CPngButton.h"
#include "skin/SkinPictures.h"

namespace kst {

void ReplaceWindowLooks(QWidget& window, KeyboardView* view, const LookReplacer& replaced) {
  ReplaceButtonPictures(window, replaced);
  if (!view) return;
  // Null pictures are left as they are, so the replacer never sees one.
  auto swap = [&](QPixmap& picture) {
    if (!picture.isNull()) picture = replaced(picture);
  };
  // The pictures are edited in a local copy and take effect only through SetPictures, and likewise
  // for the flip pictures below.
  KeyboardPictures pictures = view->Pictures();
  for (QPixmap* p : {&pictures.normal, &pictures.over, &pictures.down, &pictures.disable,
                     &pictures.grey, &pictures.arrow})
    swap(*p);
  view->SetPictures(pictures);
  FlipPictures flip = view->HeldFlipPictures();
  for (QPixmap* p : {&flip.normal, &flip.over, &flip.down}) swap(*p);
  view->SetFlipPictures(flip);
}

WindowLooks::WindowLooks(QWidget& window, SkinPictures& pictures)
    : window_(window), pictures_(pictures) {}

QPixmap WindowLooks::StandIn(const QString& file) {
  const auto it = standIns_.find(file);
  if (it != standIns_.end()) return it->second;
  const QPixmap standIn = NewStandIn();
  standIns_.emplace(file, standIn);
  // FileOf and StandsIn find the file through this cache key, which copies of the returned pixmap
  // share.
  files_.emplace(standIn.cacheKey(), file);
  return standIn;
}

QString WindowLooks::FileOf(const QPixmap& standIn) const {
  const auto it = files_.find(standIn.cacheKey());
  return it == files_.end() ? QString() : it->second;
}

bool WindowLooks::StandsIn(const QPixmap& picture) const {
  return !picture.isNull() && files_.count(picture.cacheKey()) > 0;
}

std::optional<QPixmap> WindowLooks::Cut(const QPixmap& standIn, const QRect& area) {
  const QString file = FileOf(standIn);
  if (released_ || file.isEmpty()) return std::nullopt;
  const auto shared = shared_.find(file);
  const QPixmap picture = shared != shared_.end() ? shared->second : pictures_.Required(file);
  // At most one drop is queued at a time, so every Cut before the loop is idle reuses the same
  // decode.
  if (!dropPending_) {
    dropPending_ = true;
    QTimer::singleShot(0, &window_, [this] { DropPictures(); });
  }
  if (sharing_) shared_.emplace(file, picture);
  // Background and sharing pieces view the whole picture's pixels; any other piece is copied into
  // the piece arena.
  if (sharing_ || file == backgroundFile_) return ViewPiece(picture, area);
  return CutPiece(picture, area, &pieces_);
}

void WindowLooks::Settle() {
  if (!sharing_) return;
  sharing_ = false;
  for (CPngButton* button : window_.findChildren<CPngButton*>()) {
    button->DropPieces();
    button->CutPieces();
  }
  shared_.clear();
  ReturnFreedMemory();
}

void WindowLooks::DropPictures() {
  dropPending_ = false;
  bool dropped = false;
  for (const auto& [file, standIn] : standIns_) {
    if (!pictures_.Holds(file)) continue;
    pictures_.Drop(file);
    dropped = true;
  }
  // The freed pixels go back to the system, not only to the allocator.
  if (dropped) ReturnFreedMemory();
}

void WindowLooks::Release() {
  released_ = true;
  sharing_ = false;
  shared_.clear();
  for (CPngButton* button : window_.findChildren<CPngButton*>()) button->DropPieces();
  // The pieces' blocks go with the pieces.
  pieces_.StartNewBlock();
  DropPictures();
}

void WindowLooks::TakeBack() {
  released_ = false;
  for (CPngButton* button : window_.findChildren<CPngButton*>()) button->CutPieces();
}

}  // namespace kst
