/*
 * Tests how the skin shapes and paints its windows. MaskRegion turns a mask picture into a window
 * region by cutting away pixels at a key colour. CBaseDialog reads the [SCREEN] section of an ini
 * file to size, paint and shape a frameless dialog. A shape cache on disk lets a later opening
 * skip decoding the mask, and SkinPictures decodes each file once. BaseDialogTest writes three
 * 40x30 pictures into a fresh temporary folder; each test then writes skin.ini through Skin() and
 * calls ApplySkin before it checks size, region or mask.
 */
#include "skin/CBaseDialog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

#include "TestApp.h"
#include "skin/CPngButton.h"
#include "skin/SkinPictures.h"
#include "skin/SkinRender.h"
#include "support/DeathTestFolders.h"

namespace kst {
namespace {

// Regions compare by area: the same pixels may be held as different rectangles.
::testing::AssertionResult SameArea(const QRegion& a, const QRegion& b) {
  // Two regions cover the same pixels exactly when their symmetric difference is empty, however
  // each is split into rectangles; on failure only the first region's bounding box is printed.
  if (a.xored(b).isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "regions differ, bounding " << a.boundingRect().x() << "," << a.boundingRect().y()
         << " " << a.boundingRect().width() << "x" << a.boundingRect().height();
}

// Format_RGB32 has no alpha channel, so pixel() always returns an opaque value and a fill of
// 0xFFFFFF reads back as 0xFFFFFFFF.
QImage Filled(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(MaskRegion, WhiteIsTransparent) {
  QImage border = Filled({10, 8}, 0xFFFFFF);
  {
    QPainter p(&border);
    p.fillRect(QRect(2, 1, 6, 5), Qt::black);
  }
  // Row 0 reads black, black, white, white, black, black, which gives two runs; row 1 is all black
  // and differs from row 0, so it cannot be joined with either run, which makes three rectangles.
  QImage stripes = Filled({6, 2}, 0x000000);
  stripes.setPixel(2, 0, 0xFFFFFFFF);
  stripes.setPixel(3, 0, 0xFFFFFFFF);
  QImage nearWhite = Filled({4, 4}, 0xFEFEFE);
  struct Case {
    const char* name;
    QImage mask;
    int tolerance;
    QRegion expected;
    int rects;  // rows alike are joined: a plain shape is few rectangles
  };
  const Case cases[] = {
      {"white border", border, 0, QRegion(2, 1, 6, 5), 1},
      {"no white", Filled({7, 5}, 0x102030), 0, QRegion(0, 0, 7, 5), 1},
      {"all white", Filled({7, 5}, 0xFFFFFF), 0, QRegion(), 0},
      {"two runs in a row", stripes, 0,
       QRegion(0, 0, 2, 1) + QRegion(4, 0, 2, 1) + QRegion(0, 1, 6, 1), 3},
      {"near white, no tolerance", nearWhite, 0, QRegion(0, 0, 4, 4), 1},
      {"near white, outside the key's range", nearWhite, 1, QRegion(0, 0, 4, 4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRegion region = MaskRegion(c.mask, kMaskKeyWhite, c.tolerance);
    EXPECT_TRUE(SameArea(region, c.expected));
    EXPECT_EQ(region.rectCount(), c.rects);
  }
  // Below the key: a grey key with tolerance takes lighter greys away too.
  EXPECT_TRUE(MaskRegion(nearWhite, 0xFDFDFD, 1).isEmpty());
  // With no tolerance only an exact match with the key is cut, so every 0xFEFEFE pixel stays.
  EXPECT_TRUE(SameArea(MaskRegion(nearWhite, 0xFDFDFD, 0), QRegion(0, 0, 4, 4)));
}

TEST(MaskRegion, LargeMasksAreJoinedBlockByBlock) {
  // Every other pixel opaque, shifted by one on every other row so that no
  // two rows join: far more than one block of rectangles.
  QImage comb = Filled({200, 40}, 0xFFFFFF);
  // A pixel is opaque where x and y have the same parity. That gives 100 isolated 1x1 pixels in
  // each of the 40 rows, 4000 rectangles in all, none of which can merge.
  for (int y = 0; y < comb.height(); ++y)
    for (int x = y % 2; x < comb.width(); x += 2) comb.setPixel(x, y, 0xFF000000);
  const QRegion region = MaskRegion(comb, kMaskKeyWhite, 0);
  EXPECT_EQ(region.rectCount(), 100 * 40);
  int area = 0;
  for (const QRect& r : region) area += r.width() * r.height();
  EXPECT_EQ(area, 100 * 40);
  // Row 39 is odd, so only odd columns are opaque: 199 is kept and 198 is cut, while even row 38
  // keeps column 198.
  EXPECT_TRUE(region.contains(QPoint(199, 39)));
  EXPECT_FALSE(region.contains(QPoint(198, 39)));
  EXPECT_TRUE(region.contains(QPoint(198, 38)));
}

class BaseDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    // The trailing slash lets file names be appended straight to the folder.
    folder_ = dir_.path() + "/";
    QImage background = Filled({40, 30}, 0x202020);
    {
      QPainter p(&background);
      p.fillRect(QRect(0, 0, 40, 2), Qt::white);  // a white top edge
    }
    ASSERT_TRUE(background.save(folder_ + "bg.png"));
    QImage mask = Filled({40, 30}, 0x000000);
    // The single white pixel at (0,0) is the only part cut away, which leaves the two-rectangle
    // shape the tests expect.
    mask.setPixel(0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(mask.save(folder_ + "mask.png"));
    ASSERT_TRUE(Filled({40, 30}, 0xFFFFFF).save(folder_ + "white.png"));
  }
  QString Skin(const QByteArray& screen) {
    const QString ini = folder_ + "skin.ini";
    // Each call overwrites skin.ini with a fresh [SCREEN] section. EXPECT rather than ASSERT is
    // used because the helper returns a value.
    EXPECT_TRUE(test::WriteFile(ini, "[SCREEN]\n" + screen));
    return ini;
  }
  QTemporaryDir dir_;
  QString folder_;
};

TEST_F(BaseDialogTest, SkinGivesSizeBackgroundAndShape) {
  struct Case {
    const char* name;
    QByteArray screen;
    QRegion region;
  };
  const Case cases[] = {
      {"mask of its own", "Main=bg.png\nMask=mask.png\n",
       QRegion(1, 0, 39, 1) + QRegion(0, 1, 40, 29)},
      // Without a mask the background is the mask: its white edge is cut away.
      {"background as mask", "Main=bg.png\n", QRegion(0, 2, 40, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBaseDialog dialog(102, nullptr, Skin(c.screen), folder_);
    // The dialog is moved before the skin is applied. The checks below show that ApplySkin takes
    // its size from the background and leaves its position and visibility alone.
    dialog.move(33, 44);
    dialog.ApplySkin();
    EXPECT_EQ(dialog.size(), QSize(40, 30));
    EXPECT_EQ(dialog.pos(), QPoint(33, 44));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Loading());
    EXPECT_TRUE(SameArea(dialog.SkinRegion(), c.region));
    EXPECT_TRUE(SameArea(dialog.mask(), c.region));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    // (20,20) lies in the dark part of bg.png, so the window's own paint shows the background's
    // colour there.
    EXPECT_EQ(dialog.grab().toImage().pixel(20, 20), 0xFF202020u);
  }
}

TEST_F(BaseDialogTest, AllWhiteMaskLeavesNothingVisible) {
  CBaseDialog dialog(102, nullptr, Skin("Main=bg.png\nMask=white.png\n"), folder_);
  dialog.ApplySkin();
  EXPECT_TRUE(dialog.SkinRegion().isEmpty());
  // An empty skin region still leaves the window with a non-empty mask, but that mask lies wholly
  // outside the dialog's rectangle, so none of the window shows.
  EXPECT_FALSE(dialog.mask().isEmpty());
  EXPECT_TRUE(dialog.mask().intersected(dialog.rect()).isEmpty());
}

TEST_F(BaseDialogTest, OkReleasesThePicturesCancelKeepsThem) {
  CBaseDialog dialog(102, nullptr, Skin("Main=bg.png\nMask=mask.png\n"), folder_);
  dialog.ApplySkin();
  // After a reject both pictures are still held. Only an accept, after a second ApplySkin, drops
  // them to null.
  dialog.reject();
  EXPECT_FALSE(dialog.Background().isNull());
  EXPECT_FALSE(dialog.MaskPicture().isNull());
  dialog.ApplySkin();
  dialog.accept();
  EXPECT_TRUE(dialog.Background().isNull());
  EXPECT_TRUE(dialog.MaskPicture().isNull());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The shape a window was given is kept on disk and stands in for its mask
// at the next opening, for as long as the mask file stays as it was.
class StoredShapeTest : public BaseDialogTest {
 protected:
  // The region that mask.png gives: every pixel but (0,0).
  static inline const QRegion kMaskShape = QRegion(1, 0, 39, 1) + QRegion(0, 1, 40, 29);

  // The cache sits inside the temporary directory, so each test starts with no stored shapes.
  QString CacheFolder() const { return dir_.path() + "/cache/shapes"; }
  // Opens a window of the skin with the shape cache, as a start would.
  std::unique_ptr<CBaseDialog> Open(bool* stored = nullptr) {
    auto dialog =
        std::make_unique<CBaseDialog>(102, nullptr, Skin("Main=bg.png\nMask=mask.png\n"), folder_);
    dialog->SetShapeCache(WindowShapeCache(CacheFolder()));
    // The shape cache has to be set before asking, and the question is asked before ApplySkin, as
    // at a start.
    const bool has = dialog->HasStoredShape("mask.png");
    if (stored) *stored = has;
    dialog->ApplySkin();
    return dialog;
  }
  QString StoredFile() const {
    const QStringList files = QDir(CacheFolder()).entryList(QDir::Files);
    // An empty result means the folder holds no stored file or more than one, and the tests read
    // that as nothing stored.
    return files.size() == 1 ? CacheFolder() + "/" + files.front() : QString();
  }
};

TEST_F(StoredShapeTest, TheNextOpeningTakesTheShapeWithoutTheMask) {
  bool stored = true;
  const auto first = Open(&stored);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(SameArea(first->SkinRegion(), kMaskShape));
  ASSERT_FALSE(StoredFile().isEmpty());
  // The stored file must carry no read permission for group or others.
  EXPECT_EQ(QFile(StoredFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

  const auto second = Open(&stored);
  EXPECT_TRUE(stored);
  EXPECT_TRUE(SameArea(second->SkinRegion(), kMaskShape));
  EXPECT_TRUE(SameArea(second->mask(), kMaskShape));
  // The second opening takes its shape from the store, so the mask is never decoded and only
  // bg.png counts as a decode.
  EXPECT_TRUE(second->MaskPicture().isNull());
  EXPECT_EQ(second->Pictures().DecodeCount(), 1);  // the background only
}

TEST_F(StoredShapeTest, AChangedMaskIsWalkedAgain) {
  Open();
  // Another shape, in a file of the same name and size: its times differ.
  QImage mask = Filled({40, 30}, 0x000000);
  mask.setPixel(39, 29, 0xFFFFFFFF);
  ASSERT_TRUE(mask.save(folder_ + "mask.png"));
  QFile file(folder_ + "mask.png");
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Moving the modification time 60 seconds ahead makes the stored entry stale even though name
  // and size are unchanged.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                               QFileDevice::FileModificationTime));
  file.close();
  // Only (39,29) is white now, so the bottom row stops one pixel short.
  const QRegion changed = QRegion(0, 0, 40, 29) + QRegion(0, 29, 39, 1);

  bool stored = true;
  const auto dialog = Open(&stored);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(SameArea(dialog->SkinRegion(), changed));
  // The opening after the change stored the new shape, so this third opening finds it.
  EXPECT_TRUE(SameArea(Open(&stored)->SkinRegion(), changed));
  EXPECT_TRUE(stored);
}

TEST_F(StoredShapeTest, ADamagedStoreIsPassedOverAndMadeAgain) {
  Open();
  const QString path = StoredFile();
  ASSERT_FALSE(path.isEmpty());
  QFile original(path);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray good = original.readAll();
  original.close();
  // Two rectangles of four numbers end the file, after their count.
  ASSERT_GT(good.size(), 36);
  // Going by the cases below: eight bytes of magic at 0, a version at 8, a fingerprint length at
  // 12, then the rectangle count, and last two rectangles of four little-endian 32-bit numbers
  // each (32 bytes). "rects" is the offset of the first rectangle, and the count sits 4 bytes
  // before it.
  const qsizetype rects = good.size() - 32;
  auto changed = [&](qsizetype at, QByteArray bytes) {
    QByteArray damaged = good;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  auto le = [](quint32 value) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
  };
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut short", good.left(good.size() - 5)},
      {"another magic", changed(0, "KSTSHAPF")},
      {"another version", changed(8, le(2))},
      {"a fingerprint longer than the file", changed(12, le(0x7FFFFFFF))},
      {"more rectangles than it holds", changed(rects - 4, le(3))},
      {"a huge count", changed(rects - 4, le(0xFFFFFFFF))},
      {"rectangles out of order",
       good.left(rects) + good.mid(rects + 16, 16) + good.mid(rects, 16)},
      {"an empty rectangle", changed(rects + 8, le(0))},
      {"a negative corner", changed(rects, le(0xFFFFFFF0))},
      {"a trailing byte", good + '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::WriteFile(path, c.bytes));
    bool stored = true;
    const auto dialog = Open(&stored);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(SameArea(dialog->SkinRegion(), kMaskShape));
    EXPECT_FALSE(dialog->MaskPicture().isNull());
    // Made again, whole.
    QFile remade(path);
    ASSERT_TRUE(remade.open(QIODevice::ReadOnly));
    // A rejected store is walked again from the mask and rewritten byte for byte as the good file.
    EXPECT_EQ(remade.readAll(), good);
  }
}

TEST_F(StoredShapeTest, WhatCannotBeStoredOrReadLeavesTheShapeRight) {
  // A FIFO in the stored file's place is not opened (it would block).
  Open();
  const QString path = StoredFile();
  ASSERT_TRUE(QFile::remove(path));
  // The FIFO is made with owner read and write only, at the stored file's path.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  bool stored = true;
  EXPECT_TRUE(SameArea(Open(&stored)->SkinRegion(), kMaskShape));
  EXPECT_FALSE(stored);

  // A file where the folder would be: nothing is stored, the window is shaped.
  ASSERT_TRUE(QDir(dir_.path() + "/cache").removeRecursively());
  // A plain file named cache stops the shapes folder from being created beneath it.
  ASSERT_TRUE(test::WriteFile(dir_.path() + "/cache", "not a folder"));
  const auto dialog = Open(&stored);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(SameArea(dialog->SkinRegion(), kMaskShape));
}

// A button whose look is the window's background draws nothing itself; what
// the window shows under it must still be exactly its picture.
TEST_F(BaseDialogTest, ButtonsShowingTheBackgroundLookTheSame) {
  QImage selected = Filled({40, 30}, 0x00AA00);
  ASSERT_TRUE(selected.save(folder_ + "selected.png"));
  CBaseDialog dialog(102, nullptr, Skin("Main=bg.png\nMask=mask.png\n"), folder_);
  dialog.ApplySkin();
  // The checks below show that the dialog's Pictures() returns the same pixmap that Background()
  // holds, as their equal cache keys prove.
  const QPixmap normal = dialog.Pictures().Required("bg.png");
  EXPECT_EQ(normal.cacheKey(), dialog.Background().cacheKey());
  auto* button = new CPngButton(&dialog);
  button->setGeometry(10, 0, 20, 10);
  // The first two arguments match the button's position in the window, and the last picture is the
  // selected look.
  button->SetPictures(10, 0, normal, normal, normal, normal,
                      dialog.Pictures().Required("selected.png"));
  int draws = 0;
  button->SetDrawCallback([&](CPngButton&, QPainter&, bool) { ++draws; });
  const QImage plain = RenderWindow(dialog);
  // (15,1) lies inside the button, and the pixel there is the background's white edge, unchanged.
  EXPECT_EQ(plain.pixel(15, 1), 0xFFFFFFFFu);  // the background's white top edge
  EXPECT_EQ(plain.pixel(15, 5), 0xFF202020u);
  button->SetSelected(true, true);
  const QImage marked = RenderWindow(dialog);
  EXPECT_EQ(marked.pixel(15, 5), 0xFF00AA00u);
  EXPECT_EQ(marked.pixel(35, 5), 0xFF202020u);
  // One callback for each of the two renders, while the pixels come from the window's background
  // and the selected picture.
  EXPECT_EQ(draws, 2);
}

using BaseDialogDeathTest = BaseDialogTest;

TEST_F(BaseDialogDeathTest, MissingPictureEndsTheProcessNamingTheFile) {
  // The threadsafe style runs each death statement in a freshly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const test::DeathTestFolders folders(dir_.path());
  struct Case {
    const char* name;
    QByteArray screen;
    const char* file;
  };
  const Case cases[] = {
      {"background", "Main=gone.jpg\n", "gone.jpg"},
      {"mask", "Main=bg.png\nMask=nomask.bmp\n", "nomask.bmp"},
      {"no background named", "Mask=mask.png\n", "cannot load skin picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString ini = Skin(c.screen);
    EXPECT_EXIT(
        {
          CBaseDialog dialog(102, nullptr, ini, folder_);
          dialog.ApplySkin();
        },
        ::testing::ExitedWithCode(0), c.file);
  }
  // Required on a missing file ends the process as well, with a message matched by this pattern
  // that names the file.
  EXPECT_EXIT(SkinPictures(folder_).Required("absent.png"), ::testing::ExitedWithCode(0),
              "cannot load skin picture .*absent.png");
}

TEST(SkinPictures, EachFileIsDecodedOnce) {
  test::EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(test::WritePicture(dir.filePath("a.png"), {30, 20}, 0xFF00FF00));
  SkinPictures pictures(dir.path());
  const QPixmap first = pictures.Required("a.png");
  const QPixmap second = pictures.Required("a.png");
  EXPECT_EQ(pictures.DecodeCount(), 1);
  EXPECT_EQ(first.cacheKey(), second.cacheKey());
  EXPECT_FALSE(pictures.Get("missing.png").has_value());
  // A lookup that fails through Get returns no value but still counts as a decode.
  EXPECT_EQ(pictures.DecodeCount(), 2);  // a.png once, missing.png once
}

}  // namespace
}  // namespace kst
