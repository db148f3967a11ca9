// Decoding the game's images (resources/textures/*.png) one after another, as the first frame
// did when each upload decoded its own, against Texture::DecodePending decoding them together on
// helper threads. Rounds alternate so both see the same machine load; medians are printed.
//
//   build/release/bench/render/decode_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/render/texture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taking the vector by value lets the sort reorder a copy, so the caller's samples keep their
// round order. An even count yields the upper middle value: four samples give index 2, the third
// smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that atoi can't parse gives 0, which is raised to 1, so the per-round division and both
  // medians have at least one sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(CASCADE_RESOURCE_DIR "/textures"))
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  // directory_iterator promises no order; sorting fixes the sequence in which the images are
  // decoded.
  std::sort(files.begin(), files.end());
  std::vector<std::string> bytes;
  std::size_t decoded = 0;
  for (const auto& f : files) {
    auto b = engine::files::ReadText(f);
    if (!b) continue;
    bytes.push_back(std::move(*b));
  }
  if (bytes.size() < 2) {
    std::fprintf(stderr, "decode_bench: fewer than two images under %s/textures\n", CASCADE_RESOURCE_DIR);
    return 1;
  }
  // Each half of a round needs its own textures, since one whose pixels were already decoded would
  // leave nothing to time.
  auto make = [&] {
    std::vector<std::unique_ptr<engine::Texture>> out;
    for (const auto& b : bytes)
      out.push_back(engine::Texture::FromImageBytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), "t"));
    return out;
  };
  std::vector<double> serial, together;
  for (int r = 0; r < rounds; ++r) {
    auto a = make();
    auto t0 = Clock::now();
    // Asking for the pixels makes each texture decode here, inside the timed span.
    for (const auto& t : a) decoded += t->pixels().size();
    serial.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    auto b = make();
    // These are borrowed pointers; b must outlive the DecodePending call.
    std::vector<const engine::Texture*> list;
    for (const auto& t : b) list.push_back(t.get());
    t0 = Clock::now();
    engine::Texture::DecodePending(list);
    together.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // Only the serial half adds to decoded, so dividing by rounds gives one full set of images.
  std::printf("%zu images, %.1f MiB decoded per round\n", bytes.size(), decoded / double(rounds) / (1 << 20));
  std::printf("one after another: %.2f ms median of %d\n", Median(serial), rounds);
  std::printf("decoded together:  %.2f ms median of %d (ratio %.2f)\n", Median(together), rounds,
              Median(together) / Median(serial));
  return 0;
}
