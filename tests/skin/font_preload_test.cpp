// The font list loading on its own thread while the window's thread lays out
// and draws text: both threads use the toolkit's font database at once.

#include "skin/FontPreload.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <optional>

#include "TestApp.h"

namespace kst {
namespace {

struct Measured {
  int advance = 0;
  QImage drawn;
};

Measured MeasureAndDraw(const QString& family) {
  QFont font(family);
  font.setPixelSize(14);
  Measured measured;
  measured.advance = QFontMetrics(font).horizontalAdvance(QStringLiteral("Profile 1 Apply"));
  measured.drawn = QImage(160, 24, QImage::Format_ARGB32_Premultiplied);
  measured.drawn.fill(Qt::black);
  QPainter painter(&measured.drawn);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(measured.drawn.rect(), Qt::AlignCenter, QStringLiteral("Profile 1 Apply"));
  return measured;
}

// Each test runs in a process of its own: the first text of the run is laid
// out while the list is still loading, by families the system has (the
// default) and families it substitutes (the skin names fonts of another
// system).
TEST(FontPreload, TextLaidOutWhileTheListLoadsComesOutAsAfterTheLoad) {
  test::EnsureApp();
  for (const QString& family : {QString(), QStringLiteral("Verdana")}) {
    std::optional<FontPreload> preload;
    preload.emplace();
    const Measured during = MeasureAndDraw(family);
    preload.reset();
    const Measured after = MeasureAndDraw(family);
    EXPECT_GT(during.advance, 0) << family.toStdString();
    EXPECT_EQ(during.advance, after.advance) << family.toStdString();
    EXPECT_EQ(during.drawn, after.drawn) << family.toStdString();
  }
}

}  // namespace
}  // namespace kst
