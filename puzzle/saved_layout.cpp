// The check a saved layout passes before it is rebuilt: counts, indices, grids and positions
// within what the scene can hold.
#include <algorithm>
#include <cmath>

#include "puzzle/puzzle.h"

namespace {

// The region the scene's placement points span, widened by a margin so that points moved a
// little by an update still take their old layouts.
struct Field {
  engine::Vector3 lo{INFINITY}, hi{-INFINITY};
  void Add(const engine::Transform* t) {
    if (!t) return;
    lo = glm::min(lo, t->position());
    hi = glm::max(hi, t->position());
  }
  bool Holds(const engine::Vector3& p) const {
    constexpr float kMargin = 1.0f;
    for (int i = 0; i < 3; ++i)
      if (!(p[i] >= lo[i] - kMargin && p[i] <= hi[i] + kMargin)) return false;  // NaN fails too
    return true;
  }
};

// A float the rebuild truncates to an int in [1, max]; checked as a float, before any cast.
bool GridSizeFits(float v, int max) { return v >= 1.0f && v < static_cast<float>(max) + 1.0f; }

}  // namespace

std::string LevelManager::SavedLayoutProblem(const std::vector<LevelState>& saved) const {
  Field field;
  for (const auto& t : ballPos) field.Add(t.get());
  for (const auto& t : bucketPosition) field.Add(t.get());
  for (const auto& t : holePos) field.Add(t.get());
  const int colours = static_cast<int>(ballColors.size());

  std::size_t boxes = 0, cups = 0, holes = 0;
  for (std::size_t k = 0; k < saved.size(); ++k) {
    const LevelState& s = saved[k];
    const std::string entry = "entry " + std::to_string(k);
    if (!field.Holds(s.pos)) return entry + ": position outside the field";
    if (s.colorId < 0 || s.colorId >= colours) return entry + ": colour " + std::to_string(s.colorId);
    if (s.holeId != -1) {
      if (s.holeId < 0 || s.holeId >= static_cast<int>(holeData.size()))
        return entry + ": hole type " + std::to_string(s.holeId);
      ++holes;
    } else if (s.isBucket) {
      ++cups;
    } else {
      if (!GridSizeFits(s.boxBallCount.x, maxCols) || !GridSizeFits(s.boxBallCount.y, maxRows))
        return entry + ": a box grid of " + fmt::format("{} x {}", s.boxBallCount.x, s.boxBallCount.y);
      ++boxes;
    }
  }
  if (boxes == 0) return "no box";
  if (boxes > ballPos.size() || cups > bucketPosition.size() || holes > holePos.size())
    return fmt::format("{} boxes, {} cups and {} holes on {}, {} and {} places", boxes, cups, holes, ballPos.size(),
                       bucketPosition.size(), holePos.size());
  return {};
}
