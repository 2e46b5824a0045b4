/*
 * Gives the program's tray and window icons for the three icon resource ids. The ids map to PNG
 * names in the skin folder's Skins subfolder. LoadAppIcon prefers the skin file, either read from
 * disk or taken from a picture set that may have decoded it ahead. When there is no file, or it
 * does not decode, it falls back to a vector drawing made by DrawAppIcon at six sizes.
 */
#include "app/AppIcons.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "device/DeviceHost.h"
#include "skin/SkinKeys.h"
#include "skin/SkinPictures.h"

namespace kst {

// Only the disconnected, connected and activity ids have a file name. Any other id gives an empty
// string, which AppIconFile and LoadAppIcon treat as "no file" and answer with the drawn picture.
QString AppIconFileName(int resourceId) {
  switch (resourceId) {
    case kTrayIconDisconnected:
      return QLatin1String(kIconNoKeyboard);
    case kTrayIconConnected:
      return QLatin1String(kIconConnected);
    case kTrayIconActivity:
      return QLatin1String(kIconActivity);
    default:
      return {};
  }
}

QString AppIconFile(const QString& programFolder, int resourceId) {
  const QString name = AppIconFileName(resourceId);
  return name.isEmpty() ? QString() : programFolder + QStringLiteral("/Skins/") + name;
}

// Everything is laid out on a 32-unit grid and scaled by s = size / 32. At size 16, s is 0.5, so
// the plate starts at (0.75, 4) and is 14.5 by 8.5 pixels. Connected and activity share the bright
// colours; every other id, unknown ones included, takes the grey colours and the red slash.
QImage DrawAppIcon(int resourceId, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 32.0;
  const bool connected = resourceId == kTrayIconConnected || resourceId == kTrayIconActivity;
  const QColor body = connected ? QColor(0x1c, 0x22, 0x2e) : QColor(0x44, 0x48, 0x52);
  const QColor edge = connected ? QColor(0x3d, 0xa5, 0xff) : QColor(0x8a, 0x90, 0x9c);
  const QColor keys = connected ? QColor(0xe8, 0xf2, 0xff) : QColor(0x9a, 0xa0, 0xaa);

  const QRectF plate(1.5 * s, 8 * s, 29 * s, 17 * s);
  p.setPen(QPen(edge, 1.5 * s));
  p.setBrush(body);
  p.drawRoundedRect(plate, 3.5 * s, 3.5 * s);
  p.setPen(Qt::NoPen);
  p.setBrush(keys);
  // Two rows of six keys, 4 units apart horizontally and 4.5 units apart vertically, then a wide
  // bar below them.
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 6; ++i) {
      p.drawRoundedRect(QRectF((4.5 + i * 4) * s, (11 + row * 4.5) * s, 2.8 * s, 2.8 * s), 0.6 * s,
                        0.6 * s);
    }
  }
  p.drawRoundedRect(QRectF(9 * s, 20 * s, 14 * s, 2.6 * s), 0.6 * s, 0.6 * s);

  if (!connected) {
    p.setPen(QPen(QColor(0xe0, 0x40, 0x40), 2.6 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5 * s, 29 * s), QPointF(27 * s, 3 * s));
  } else if (resourceId == kTrayIconActivity) {
    p.setPen(QPen(QColor(0x0a, 0x0c, 0x11), 1.2 * s));
    p.setBrush(QColor(0x4c, 0xe0, 0x7a));
    p.drawEllipse(QPointF(26 * s, 7 * s), 4.5 * s, 4.5 * s);
  }
  return image;
}

namespace {

QIcon DrawnAppIcon(int resourceId) {
  QIcon icon;
  // One pixmap per common tray and window size, so the platform can pick the closest size rather
  // than scale a single picture.
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    icon.addPixmap(QPixmap::fromImage(DrawAppIcon(resourceId, size)));
  }
  return icon;
}

}  // namespace

QIcon LoadAppIcon(const QString& programFolder, int resourceId) {
  const QString file = AppIconFile(programFolder, resourceId);
  // The file is used only when it exists and decodes to a non-null image; a damaged PNG falls back
  // to the drawing just as a missing one does.
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    const QImage picture = DecodeSkinImage(file);
    if (!picture.isNull()) return QIcon(QPixmap::fromImage(picture));
  }
  return DrawnAppIcon(resourceId);
}

QIcon LoadAppIcon(SkinPictures& pictures, int resourceId) {
  const QString name = AppIconFileName(resourceId);
  if (name.isEmpty()) return DrawnAppIcon(resourceId);
  const std::optional<QPixmap> picture = pictures.Get(name);
  // Drop runs whether or not Get found the picture, so the set keeps no copy after this call.
  pictures.Drop(name);
  return picture ? QIcon(*picture) : DrawnAppIcon(resourceId);
}

}  // namespace kst
