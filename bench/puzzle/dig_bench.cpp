// Dig cost on the gameplay ground: DeformPlane's grid-indexed dig against the full-vertex loop,
// on the same 256x256 grid (the size of the real ground, 9 x 10 world units) and the same hits.
//
//   BM_DigIndexed/R     DeformPlane::DeformPlaneF, R quads per side
//   BM_DigExhaustive/R  DeformPlane::DeformPlaneExhaustive, the reference loop over every vertex
//
// Counters: upload_bytes = position bytes the renderer sends for one dig (the changed index
// range), full_bytes = the whole position array, moved = vertices one dig moves. The dig ratio is
// Indexed / Exhaustive at the same R. Both variants dig the same seeded stroke with zero power, so
// the vertices stay where later digs find them and every hit does the work of a first dig (in play
// a dug vertex leaves the dig sphere: the indexed dig then does less, the full loop the same).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "puzzle/puzzle.h"

namespace {

using engine::Vector3;

constexpr float kRadius = 0.17f;  // DeformManager's circleRadius (a squared-distance threshold)
constexpr float kPower = 0;
const engine::Vector2 kSize{9, 10};

// The hits of a finger stroke wandering over the ground: world points in the plane.
const std::vector<Vector3>& Hits() {
  static const std::vector<Vector3> hits = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-0.12f, 0.12f);
    std::vector<Vector3> out;
    Vector3 p{0, 0, 0};
    for (int i = 0; i < 4096; ++i) {
      p.x = std::clamp(p.x + step(rng), -4.0f, 4.0f);
      p.y = std::clamp(p.y + step(rng), -4.5f, 4.5f);
      out.push_back(p);
    }
    return out;
  }();
  return hits;
}

struct Ground {
  std::unique_ptr<engine::Engine> engine;
  DeformPlane* plane = nullptr;
  engine::Mesh* mesh = nullptr;

  explicit Ground(int resolution) {
    engine::EngineConfig config;
    config.headless = true;
    config.dataDir = std::filesystem::temp_directory_path() / "cascade-dig-bench";
    engine = std::make_unique<engine::Engine>(config);
    engine::GameObject* go = engine::GameObject::Create("Ground");
    auto* filter = go->AddComponent<engine::MeshFilter>();
    filter->SetMesh(GroundGrid::MakeGrid(kSize, resolution, resolution, {3, 3}));
    plane = go->AddComponent<DeformPlane>();
    mesh = filter->mesh();
    plane->DeformPlaneF({100, 100, 0}, kRadius, 0);  // caches the vertices and builds the index
    mesh->ClearDirty();
  }
};

template <bool Indexed>
void BM_Dig(benchmark::State& state) {
  Ground g(static_cast<int>(state.range(0)));
  const auto& hits = Hits();
  std::size_t i = 0;
  std::uint64_t bytes = 0, digs = 0;
  double moved = 0;
  for (auto _ : state) {
    const Vector3& p = hits[i++ % hits.size()];
    if constexpr (Indexed)
      g.plane->DeformPlaneF(p, kRadius, kPower);
    else
      g.plane->DeformPlaneExhaustive(p, kRadius, kPower);
    // Take what the renderer would upload now (a few loads and stores, left in both timings).
    bytes += static_cast<std::uint64_t>(g.mesh->dirtyVertices().size()) * sizeof(Vector3);
    g.mesh->ClearDirty();
    ++digs;
  }
  for (int k = 0; k < 64; ++k) {
    const Vector3& p = hits[k];
    const Vector3 local = g.plane->transform->InverseTransformPoint(p);
    for (const Vector3& v : g.plane->verts) {
      const Vector3 d = v - local;
      moved += glm::dot(d, d) < kRadius ? 1 : 0;
    }
  }
  state.counters["upload_bytes"] = digs ? static_cast<double>(bytes) / static_cast<double>(digs) : 0;
  state.counters["full_bytes"] = static_cast<double>(g.plane->verts.size() * sizeof(Vector3));
  state.counters["moved"] = moved / 64.0;
}

// The two digs must agree bit for bit, or the ratio compares different work.
void BM_DigSameResult(benchmark::State& state) {
  std::vector<Vector3> indexed, exhaustive;
  for (auto _ : state) {
    // One Engine at a time: the second ground is made after the first is gone.
    {
      Ground a(static_cast<int>(state.range(0)));
      for (const Vector3& p : Hits()) a.plane->DeformPlaneF(p, kRadius, 0.01f);
      indexed = a.plane->verts;
    }
    Ground b(static_cast<int>(state.range(0)));
    for (const Vector3& p : Hits()) b.plane->DeformPlaneExhaustive(p, kRadius, 0.01f);
    exhaustive = b.plane->verts;
  }
  const bool same = indexed.size() == exhaustive.size() &&
                    std::memcmp(indexed.data(), exhaustive.data(), indexed.size() * sizeof(Vector3)) == 0;
  state.counters["identical"] = same ? 1 : 0;
  if (!same) state.SkipWithError("the indexed dig differs from the full-vertex loop");
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Dig, true)->Name("BM_DigIndexed")->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Dig, false)->Name("BM_DigExhaustive")->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DigSameResult)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
