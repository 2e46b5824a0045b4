#pragma once

#include <QByteArray>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <optional>

namespace kst {

// The shapes of skinned windows, kept on disk so that a start after the
// first gives the window its shape without decoding and walking its mask
// picture. A stored shape counts only for the same mask files (the same
// size, times and identity on disk) read the same way (key colour,
// tolerance, screen ratio); anything else, a damaged or foreign file
// included, is passed over and the shape is made from the mask again.
class WindowShapeCache {
 public:
  // folder: where the shapes are kept (made, private to the user, on the
  // first store); empty keeps nothing.
  explicit WindowShapeCache(QString folder = {});

  bool Enabled() const { return !folder_.isEmpty(); }

  // What a shape is made from: the mask files that may be read for it (the
  // picture and its double-size variant, present or not) and how.
  struct Source {
    QStringList files;
    quint32 key = 0;
    int tolerance = 0;
    bool doubleRatio = false;
  };

  // The stored shape of `source`, when there is one for it as it is now.
  std::optional<QRegion> Load(const Source& source) const;
  // Stores `shape` as made from `source`; false when it cannot be written.
  bool Store(const Source& source, const QRegion& shape) const;

  // The file a source's shape is kept in.
  QString FileFor(const Source& source) const;

  // The identity of a source as it is on disk now.
  static QByteArray Fingerprint(const Source& source);

 private:
  QString folder_;
};

}  // namespace kst
