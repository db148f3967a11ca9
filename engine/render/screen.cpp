/*
 * Keeps the one process-wide size in two plain ints that the getters read directly, with no
 * locking between threads.
 */
#include "engine/render/screen.h"

#include <algorithm>

namespace engine {
namespace {
int g_width = 540;
int g_height = 960;
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
void Screen::SetResolution(int width, int height) {
  g_width = std::max(1, width);
  g_height = std::max(1, height);
}

}  // namespace engine
