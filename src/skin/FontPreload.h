#pragma once

#include <thread>

namespace kst {

// Loads the system's font list into the toolkit's font database on a thread
// of its own. The first text a window measures or draws otherwise loads it
// on the window's thread (the font configuration's files, every installed
// font): started before the window is built, that load overlaps the
// building. The database is shared by every thread and guards itself.
// Destruction waits for the load to end.
class FontPreload {
 public:
  // Starts the load; QGuiApplication must exist.
  FontPreload();
  ~FontPreload();

  FontPreload(const FontPreload&) = delete;
  FontPreload& operator=(const FontPreload&) = delete;

 private:
  std::thread loader_;
};

}  // namespace kst
