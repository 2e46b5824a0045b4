/*
 * Loads the font database on its own thread at construction and waits for that load at
 * destruction.
 */
#include "skin/FontPreload.h"

#include <QFontDatabase>
#include <QStringList>

namespace kst {

// Only the load matters; the list of families is thrown away.
FontPreload::FontPreload() : loader_([] { (void)QFontDatabase::families(); }) {}

FontPreload::~FontPreload() {
  if (loader_.joinable()) loader_.join();
}

}  // namespace kst
