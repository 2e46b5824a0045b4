/*
 * Keeps a skinned window's shape region on disk so it can be reloaded without rebuilding it from
 * the mask. FileFor picks the file name from a SHA-1 of the mask files' absolute paths and the
 * ratio flag. Fingerprint, stored inside the file, records the key, tolerance, ratio and each
 * file's current on-disk stamp. Load returns a region only when every field passes its bounds, the
 * stored fingerprint equals the source's fingerprint now, and the rectangles are in banded order.
 * Store writes the same layout with an atomic write after making the private folder.
 */
#include "skin/WindowShapeCache.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRect>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/LittleEndian.h"
#include "platform/AtomicFile.h"
#include "platform/FileStamp.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

namespace kst {

namespace {

// A shape file: the magic, the format version, the source's fingerprint
// (length and bytes), the number of rectangles and each rectangle as x, y,
// width and height; every number a little-endian 32-bit integer.
constexpr char kMagic[8] = {'K', 'S', 'T', 'S', 'H', 'A', 'P', 'E'};
// Load refuses every other version, so any change to the layout needs a new number here.
constexpr std::uint32_t kVersion = 1;
// Far above any window's shape: a file claiming more is not read.
constexpr std::uint32_t kMaxRects = 1u << 16;
// A fingerprint holds about 50 bytes per mask file plus its path, so this bound only rejects
// damaged lengths.
constexpr std::uint32_t kMaxFingerprint = 1u << 16;
constexpr int kMaxCoordinate = 1 << 16;
// The largest file Load will read: 8 magic bytes, 12 for version, fingerprint length and count,
// the largest fingerprint, and 16 bytes per rectangle. That is 8 + 12 + 65536 + 65536 × 16 =
// 1,114,132 bytes.
constexpr std::int64_t kMaxFileBytes =
    sizeof kMagic + 12 + std::int64_t{kMaxFingerprint} + std::int64_t{kMaxRects} * 16;

void PutU32(QByteArray& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  le::PutU32(bytes, 0, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Writes the low word and then the high word. Negative values survive through their
// two's-complement bits.
void PutI64(QByteArray& out, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  PutU32(out, static_cast<std::uint32_t>(bits));
  PutU32(out, static_cast<std::uint32_t>(bits >> 32));
}

// Takes numbers and bytes from the front of a file's contents in turn,
// refusing to read past their end.
class Reader {
 public:
  explicit Reader(const QByteArray& bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               static_cast<std::size_t>(bytes.size())) {}
  // Fails without moving the position when fewer than four bytes remain, so Left can never wrap
  // below zero.
  bool U32(std::uint32_t& value) {
    if (Left() < 4) return false;
    value = le::U32(bytes_, at_);
    at_ += 4;
    return true;
  }
  // Reinterprets the stored bits as signed, so a negative coordinate written into the file reads
  // back negative and Load rejects it.
  bool I32(int& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool Bytes(std::size_t count, QByteArray& out) {
    if (Left() < count) return false;
    out = QByteArray(reinterpret_cast<const char*>(bytes_.data() + at_),
                     static_cast<qsizetype>(count));
    at_ += count;
    return true;
  }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Whether the rectangles are as a region lists them: bands from top to
// bottom, each band's rectangles of one height, left to right and apart.
bool Banded(const std::vector<QRect>& rects) {
  // Within a band, each rectangle must start at or right of the previous one's right edge. For
  // example, x 0 with width 10 ends at 9, so the next x must be at least 10. Across bands, the
  // next y must be at least the previous y plus height. A rectangle on the same y with a different
  // height therefore fails.
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const QRect& a = rects[i - 1];
    const QRect& b = rects[i];
    const bool sameBand = a.y() == b.y() && a.height() == b.height();
    if (sameBand ? b.x() <= a.x() + a.width() - 1 : b.y() < a.y() + a.height()) return false;
  }
  return true;
}

}  // namespace

WindowShapeCache::WindowShapeCache(QString folder) : folder_(std::move(folder)) {}

// The order of fields and files matters. For each file: path length, path, then 0 when it is
// missing, 1 when regular, 2 for anything else; stat fields follow only when it exists. A mask
// file appearing, vanishing or being rewritten therefore changes the result.
QByteArray WindowShapeCache::Fingerprint(const Source& source) {
  QByteArray out;
  PutU32(out, source.key);
  PutU32(out, static_cast<std::uint32_t>(source.tolerance));
  PutU32(out, source.doubleRatio ? 2 : 1);
  for (const QString& file : source.files) {
    const QByteArray path = QFileInfo(file).absoluteFilePath().toUtf8();
    PutU32(out, static_cast<std::uint32_t>(path.size()));
    out.append(path);
    const std::optional<FileStamp> stamp = StatFile(file);
    PutU32(out, stamp ? (stamp->regularFile ? 1 : 2) : 0);
    if (!stamp) continue;
    PutI64(out, stamp->size);
    PutI64(out, stamp->modifiedNs);
    PutI64(out, stamp->changedNs);
    PutI64(out, static_cast<std::int64_t>(stamp->device));
    PutI64(out, static_cast<std::int64_t>(stamp->inode));
  }
  return out;
}

// Paths are joined with NUL separators, so ("ab","c") and ("a","bc") give different names. Key and
// tolerance are not part of the name, so a change to them reuses the file, and Load's fingerprint
// check rejects the old contents.
QString WindowShapeCache::FileFor(const Source& source) const {
  QByteArray name;
  for (const QString& file : source.files)
    name += QFileInfo(file).absoluteFilePath().toUtf8() + '\0';
  name += source.doubleRatio ? "2" : "1";
  return folder_ + QStringLiteral("/shape-") +
         QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex());
}

std::optional<QRegion> WindowShapeCache::Load(const Source& source) const {
  if (!Enabled() || source.files.isEmpty()) return std::nullopt;
  // Any refusal by the reader, including a file larger than kMaxFileBytes, counts as no stored
  // shape.
  const RegularFileContents contents = ReadRegularFile(FileFor(source), kMaxFileBytes);
  if (contents.refusal != FileRefusal::None) return std::nullopt;
  Reader in(contents.bytes);
  QByteArray magic, fingerprint;
  std::uint32_t version = 0, fingerprintSize = 0, count = 0;
  if (!in.Bytes(sizeof kMagic, magic) || std::memcmp(magic.constData(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  if (!in.U32(version) || version != kVersion) return std::nullopt;
  if (!in.U32(fingerprintSize) || fingerprintSize > kMaxFingerprint ||
      !in.Bytes(fingerprintSize, fingerprint) || fingerprint != Fingerprint(source))
    return std::nullopt;
  // The count must account for exactly the bytes left, so a truncated file or trailing bytes are
  // rejected.
  if (!in.U32(count) || count > kMaxRects || in.Left() != std::size_t{count} * 16)
    return std::nullopt;
  std::vector<QRect> rects;
  rects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!in.I32(x) || !in.I32(y) || !in.I32(width) || !in.I32(height)) return std::nullopt;
    // The limits are written as subtractions so that x + width cannot overflow. For example, a
    // width of 100 allows x up to 65436.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > kMaxCoordinate - width ||
        y > kMaxCoordinate - height)
      return std::nullopt;
    rects.emplace_back(x, y, width, height);
  }
  // setRects takes the rectangles as given without reordering, so they must already be in the
  // banded form a region uses.
  if (!Banded(rects)) return std::nullopt;
  QRegion shape;
  // A stored count of zero gives an empty region, which is returned as a valid shape rather than
  // as nothing.
  if (!rects.empty()) shape.setRects(rects.data(), static_cast<int>(rects.size()));
  return shape;
}

bool WindowShapeCache::Store(const Source& source, const QRegion& shape) const {
  if (!Enabled() || source.files.isEmpty()) return false;
  // Uses the same limit Load enforces, so a file Load would refuse is never written.
  if (shape.rectCount() > static_cast<int>(kMaxRects)) return false;
  const QByteArray fingerprint = Fingerprint(source);
  QByteArray out(kMagic, sizeof kMagic);
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(fingerprint.size()));
  out.append(fingerprint);
  PutU32(out, static_cast<std::uint32_t>(shape.rectCount()));
  // A region yields its rectangles in its own banded order, which is what Load's Banded check
  // expects.
  for (const QRect& rect : shape) {
    for (const int value : {rect.x(), rect.y(), rect.width(), rect.height()})
      PutU32(out, static_cast<std::uint32_t>(value));
  }
  if (MakePrivateFolder(folder_) < 0) return false;
  return WriteFileAtomically(FileFor(source), out);
}

}  // namespace kst
