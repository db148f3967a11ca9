// bench_suite: runs every benchmark of the game, one after another, and writes their figures into
// one JSON object (bench/results/latest.json under `make bench`) plus a short table on stdout.
//
//   bench_suite [--quick] [--out FILE] [--log FILE]
//
// --quick runs few iterations (CI, so the suite cannot rot); its numbers are not meant to be
// quoted. The exit status never depends on how good a figure is: it is non-zero when a benchmark
// program fails (crash, bad output), when a figure is not available (listed with the reason), and
// when a physics figure was measured on a level that did not flow (see Judge). Programs run with
// this process's environment: under xvfb-run the windowed figures are measured; without a display
// they are not available, which CASCADE_ALLOW_SKIP=1 accepts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/core/figures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct Settings {
  bool quick = false;
  std::string out;
  std::string log;
  fs::path work;  // scratch files
};

struct RunResult {
  bool started = false;
  int exitCode = -1;  // -1: killed by a signal
  double wallMs = 0;
  long maxRssKiB = 0;
  std::string out;  // the program's stdout
};

int g_failures = 0;
Settings g_settings;

// Runs argv with stdout captured and stderr appended to the suite's log.
RunResult Run(const std::vector<std::string>& args) {
  RunResult r;
  const fs::path outFile = g_settings.work / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, g_settings.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  {
    std::ofstream log(g_settings.log, std::ios::app);
    log << "\n=== bench_suite:";
    for (const std::string& a : args) log << ' ' << a;
    log << '\n';
  }
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  r.started = true;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.maxRssKiB = usage.ru_maxrss;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outFile);
  std::stringstream ss;
  ss << in.rdbuf();
  r.out = ss.str();
  return r;
}

void Fail(const std::string& what) {
  ++g_failures;
  std::fprintf(stderr, "bench_suite: %s (see %s)\n", what.c_str(), g_settings.log.c_str());
}

// Google Benchmark programs: the median of each benchmark by run name.
std::optional<ordered_json> RunGoogleBenchmark(const std::string& program, const std::string& filter) {
  std::vector<std::string> args = {program, "--benchmark_format=json", "--benchmark_filter=" + filter};
  if (g_settings.quick) {
    args.push_back("--benchmark_min_time=0.01");
  } else {
    args.push_back("--benchmark_repetitions=5");
    args.push_back("--benchmark_report_aggregates_only=true");
  }
  RunResult r = Run(args);
  if (!r.started || r.exitCode != 0) {
    Fail(program + " failed");
    return std::nullopt;
  }
  ordered_json doc = ordered_json::parse(r.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("benchmarks")) {
    Fail(program + " wrote no benchmark JSON");
    return std::nullopt;
  }
  ordered_json byName = ordered_json::object();
  for (const auto& b : doc["benchmarks"]) {
    if (b.contains("error_occurred") && b["error_occurred"].get<bool>()) {
      Fail(program + ": " + b.value("name", std::string("?")) + ": " + b.value("error_message", std::string("error")));
      continue;
    }
    const bool median = b.value("aggregate_name", std::string()) == "median";
    const bool single = !b.contains("aggregate_name") && g_settings.quick;
    if (!median && !single) continue;
    // A benchmark with a fixed step count is named ".../iterations:N": look it up without that.
    std::string key = b.value("run_name", b.value("name", std::string()));
    if (const auto at = key.find("/iterations:"); at != std::string::npos) key.erase(at, key.find('/', at + 1) - at);
    byName[key] = b;
  }
  return byName;
}

// A benchmark's real time in milliseconds.
double Ms(const ordered_json& b) {
  const double t = b.value("real_time", 0.0);
  const std::string unit = b.value("time_unit", std::string("ns"));
  if (unit == "ns") return t / 1e6;
  if (unit == "us") return t / 1e3;
  if (unit == "ms") return t;
  return t * 1e3;
}

bool Has(const std::optional<ordered_json>& results, const std::string& name) {
  return results && results->contains(name);
}

void Dig(bench::Figures& f) {
  auto r = RunGoogleBenchmark(DIG_BENCH, "BM_Dig");
  const char* figures[] = {"dig_ratio", "dig_ratio_128", "dig_ms", "dig_full_loop_ms", "dig_upload_bytes"};
  if (!Has(r, "BM_DigIndexed/256") || !Has(r, "BM_DigExhaustive/256")) {
    for (const char* n : figures) f.Unavailable(n, "", "dig_bench gave no result");
    return;
  }
  const auto& ours = (*r)["BM_DigIndexed/256"];
  const auto& full = (*r)["BM_DigExhaustive/256"];
  f.Ratio("dig_ratio", Ms(ours), Ms(full), "ms");
  f.Note("dig_ratio", "mesh", "256x256 quads, 66049 vertices");
  if (Has(r, "BM_DigIndexed/128") && Has(r, "BM_DigExhaustive/128"))
    f.Ratio("dig_ratio_128", Ms((*r)["BM_DigIndexed/128"]), Ms((*r)["BM_DigExhaustive/128"]), "ms");
  f.Add("dig_upload_bytes", ours.value("upload_bytes", 0.0), "bytes");
  f.Note("dig_upload_bytes", "whole_array_bytes", ours.value("full_bytes", 0.0));
  f.Note("dig_upload_bytes", "vertices_moved", ours.value("moved", 0.0));
  // Listed without its "/iterations:1" (see RunGoogleBenchmark).
  if (Has(r, "BM_DigSameResult/256"))
    f.Note("dig_ratio", "identical_results", (*r)["BM_DigSameResult/256"].value("identical", 0.0) == 1.0);
  else
    Fail("dig_bench did not compare the indexed dig with the full loop");
}

void Save(bench::Figures& f) {
  auto r = RunGoogleBenchmark(SAVE_BENCH, ".");
  if (!Has(r, "BM_SaveProgress") || !Has(r, "BM_LoadProgress")) {
    f.Unavailable("save_ms", "ms", "save_bench gave no result");
    f.Unavailable("load_ms", "ms", "save_bench gave no result");
    return;
  }
  f.Add("save_ms", Ms((*r)["BM_SaveProgress"]), "ms");
  f.Note("save_ms", "file_bytes", (*r)["BM_SaveProgress"].value("file_bytes", 0.0));
  f.Note("save_ms", "what", "SHA-256, pretty-printed record, temporary file, fsync, rename; full layout");
  f.Add("load_ms", Ms((*r)["BM_LoadProgress"]), "ms");
}

// The physics module's own benchmark: its synthetic zig-zag field, ours against a hand-written
// bare Bullet analogue. It follows our layer from change to change; the two sides do not do the
// same work, so it is no overhead figure.
void PhysicsField(bench::Figures& f) {
#ifdef PHYSICS_BENCH
  auto r = RunGoogleBenchmark(PHYSICS_BENCH, "BM_(Engine|Bare)Step/");
  for (int n : {60, 120, 250, 500}) {
    const std::string s = "/" + std::to_string(n), name = "physics_field_overhead_ratio_" + std::to_string(n);
    if (!Has(r, "BM_EngineStep" + s) || !Has(r, "BM_BareStep" + s)) {
      f.Unavailable(name, "ratio", "physics_bench gave no result");
      continue;
    }
    f.Ratio(name, Ms((*r)["BM_EngineStep" + s]), Ms((*r)["BM_BareStep" + s]), "ms");
    f.Note(name, "what",
           "synthetic field; its bare side is a hand-written analogue, not the same work: no overhead figure "
           "(that is physics_overhead_ratio)");
  }
#else
  f.Unavailable("physics_field_overhead_ratio_250", "ratio", "physics_bench is not built");
#endif
}

// A game_bench measurement merged in as it is; `core` >= 0 pins it there (taskset), as the
// physics ratios are a few hundredths wide and a move between cores costs more than that.
void Game(bench::Figures& f, const std::string& what, const std::vector<std::string>& options = {}, int core = -1) {
  std::string label = what;
  for (const std::string& o : options) label += " " + o;
  std::string file = label;
  std::replace(file.begin(), file.end(), ' ', '_');
  const fs::path out = g_settings.work / (file + ".json");
  std::vector<std::string> args = {GAME_BENCH, what, "--out", out.string()};
  if (core >= 0) args.insert(args.begin(), {"taskset", "-c", std::to_string(core)});
  args.insert(args.end(), options.begin(), options.end());
  if (g_settings.quick) args.push_back("--quick");
  RunResult r = Run(args);
  if (!r.started || r.exitCode != 0) {
    Fail("game_bench " + label + " failed");
    return;
  }
  std::ifstream in(out);
  ordered_json doc = ordered_json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Fail("game_bench " + label + " wrote no figures");
    return;
  }
  for (auto& [k, v] : doc.items()) f.json()[k] = v;
}

// The renderer's own frame benchmark on its demo scene (needs a display).
void RenderDemo(bench::Figures& f) {
#ifdef RENDER_BENCH
  if (!std::getenv("DISPLAY")) {
    f.Unavailable("render_demo_frame_ms", "ms", "no display (run under xvfb-run)");
    return;
  }
  RunResult r = Run({RENDER_BENCH, g_settings.quick ? "12" : "120"});
  if (!r.started || r.exitCode != 0) {
    Fail("render_bench failed");
    return;
  }
  std::smatch m;
  static const std::regex fast(R"(instanced \+ partial upload\s+median\s+([0-9.]+) ms)");
  static const std::regex slow(R"(per object \+ full upload\s+median\s+([0-9.]+) ms)");
  double a = 0, b = 0;
  if (std::regex_search(r.out, m, fast)) a = std::stod(m[1]);
  if (std::regex_search(r.out, m, slow)) b = std::stod(m[1]);
  if (a <= 0) {
    Fail("render_bench printed no median");
    return;
  }
  f.Add("render_demo_frame_ms", a, "ms");
  f.Note("render_demo_frame_ms", "what", "the renderer's demo scene: 256x256 ground, 250 spheres, 60 quads");
  if (b > 0) f.Ratio("render_demo_batching_ratio", a, b, "ms");
#else
  f.Unavailable("render_demo_frame_ms", "ms", "render_bench is not built");
#endif
}

std::optional<ordered_json> ReadJson(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return std::nullopt;
  ordered_json j = ordered_json::parse(in, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// House-ad downloads in a window: the longest frame while 20 MB of media download and the first
// video prepares, against the same run's median frame before; the views shown from the cache in
// the frame they are asked for; the media a second start on the same cache fetches.
void HouseAds(bench::Figures& f) {
  const char* names[] = {"houseads_download_frame_ratio", "houseads_shown_in_frame_asked", "houseads_second_start_media_gets"};
  if (!std::getenv("DISPLAY")) {
    for (const char* n : names) f.Unavailable(n, "", "no display (run under xvfb-run)");
    return;
  }
  const fs::path out = g_settings.work / "houseads.json";
  RunResult r = Run({HOUSEADS_BENCH, "--json", out.string()});
  auto doc = ReadJson(out);
  if (!r.started || r.exitCode != 0 || !doc || !doc->value("ready", false)) {
    Fail("houseads_download_bench failed or did not get every format ready");
    for (const char* n : names) f.Unavailable(n, "", "houseads_download_bench gave no result");
    return;
  }
  f.Add(names[0], doc->value("longest_frame_ratio", 0.0), "ratio");
  f.Note(names[0], "what", "longest frame from the start until the cache is full and the video plays / median frame before");
  for (const char* k : {"idle_longest_ratio", "idle_median_ms", "busy_median_ms", "busy_longest_ms", "megabytes"})
    f.Note(names[0], k, (*doc)[k]);
  f.Add(names[1], doc->value("shown_at_once", 0), "views");
  f.Note(names[1], "asked", (*doc)["asked"]);
  f.Add(names[2], doc->value("second_start_media_gets", 0), "GETs");
}

// Autoplay levels headless on one core: game seconds per wall second, with the scene's 3 x 5 balls
// per box or with `rows` rows of them (--set BoxGrid.Rows).
void HeadlessSpeed(bench::Figures& f, const std::string& name, int rows) {
  const fs::path data = g_settings.work / "speed-data", report = g_settings.work / "speed-report.json";
  fs::remove_all(data);
  fs::remove(report);
  std::vector<std::string> args = {"taskset", "-c", "0",          CASCADE_BIN,   "--headless", "--autoplay",
                                   "--seed",  "3",  "--data-dir", data.string(), "--report",   report.string()};
  if (rows > 0) args.insert(args.end(), {"--set", "BoxGrid.Rows=" + std::to_string(rows)});
  if (g_settings.quick) {
    args.insert(args.end(), {"--seconds", "20"});
  } else {
    args.insert(args.end(), {"--levels", "5", "--seconds", "1200"});
  }
  RunResult r = Run(args);
  auto doc = ReadJson(report);
  if (!r.started || r.exitCode != 0 || !doc) {
    f.Unavailable(name, "x", "cascade --headless --autoplay did not run to its end (see the log)");
    return;
  }
  const double clock = doc->value("clock_s", 0.0);
  const double wall = (*doc)["timing"].value("wall_s", 0.0);
  f.Add(name, wall > 0 ? clock / wall : 0, "game s / wall s");
  f.Note(name, "game_seconds", clock);
  f.Note(name, "wall_seconds", wall);
  if (doc->contains("session")) f.Note(name, "session", (*doc)["session"]);
  f.Note(name, "core", "taskset -c 0");
  if (rows > 0) f.Note(name, "set", "BoxGrid.Rows=" + std::to_string(rows));
}

// The whole process's peak resident set while a windowed level plays.
void PeakRss(bench::Figures& f) {
  if (!std::getenv("DISPLAY")) {
    f.Unavailable("peak_rss_mb", "MiB", "no display (run under xvfb-run)");
    return;
  }
  const fs::path data = g_settings.work / "rss-data", report = g_settings.work / "rss-report.json";
  fs::remove_all(data);
  std::vector<std::string> args = {CASCADE_BIN,  "--autoplay",  "--seed",   "3",
                                   "--data-dir", data.string(), "--report", report.string()};
  if (g_settings.quick)
    args.insert(args.end(), {"--seconds", "3"});
  else
    args.insert(args.end(), {"--levels", "1", "--seconds", "90"});
  RunResult r = Run(args);
  if (!r.started || r.exitCode != 0) {
    f.Unavailable("peak_rss_mb", "MiB", "the windowed run did not end normally (see the log)");
    return;
  }
  f.Add("peak_rss_mb", static_cast<double>(r.maxRssKiB) / 1024.0, "MiB");
  if (auto doc = ReadJson(report)) f.Note("peak_rss_mb", "game_seconds", doc->value("clock_s", 0.0));
}

// Figures whose subject needs a display (the suite's own runs get one from xvfb-run).
bool NeedsDisplay(const std::string& name) {
  for (const char* p : {"frame_ms", "render_demo_", "startup_ms_windowed", "peak_rss_mb", "houseads_"})
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// A figure that is not there although its subject is fails the run, as a crashed benchmark does:
// every benchmark of the suite is built with it and the game's content is in the repository, so
// only a missing display may leave a figure out, and only where CASCADE_ALLOW_SKIP=1 says so.
// A physics figure measured on a level that did not flow (too few balls moving on a side, or
// the sides moving differently) fails too: it would time balls at rest.
void Judge(ordered_json& all) {
  const char* skip = std::getenv("CASCADE_ALLOW_SKIP");
  const bool mayMissDisplay = !std::getenv("DISPLAY") && skip && std::string(skip) == "1";
  for (auto& [name, v] : all.items()) {
    if (name == "machine" || !v.is_object()) continue;
    if (v["value"].is_null() && !(mayMissDisplay && NeedsDisplay(name))) {
      Fail(name + " is not available: " + v.value("reason", std::string("no reason given")));
      v["failed"] = "not available";
    } else if (v.contains("flowing") && !v["flowing"].get<bool>()) {
      Fail(name + " was measured on a level that did not flow: " + v.value("flow_problem", std::string()));
      v["failed"] = "the level did not flow";
    }
  }
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

std::string Today() {
  std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
  return buf;
}

// Goals of the performance budget, for the table only: the exit status ignores them.
struct Goal {
  const char* name;
  const char* text;
  bool atMost;
  double limit;
};
const Goal kGoals[] = {
    {"physics_overhead_ratio", "<= 1.1", true, 1.1},
    {"dig_ratio", "<= 0.05", true, 0.05},
    {"frame_ms", "<= 8", true, 8},
    {"frame_ms_2_threads", "<= 16.7", true, 16.7},
    {"headless_speed_15_balls_per_box", ">= 100", false, 100},
    {"headless_speed_60_balls_per_box", ">= 50", false, 50},
    {"startup_ms_windowed", "<= 300", true, 300},
    {"startup_ms_windowed_max", "<= 350", true, 350},
    {"peak_rss_mb", "<= 150", true, 150},
    {"physics_step_ms_500", "<= 20", true, 20},
    {"physics_step_ms_2000", "<= 20", true, 20},
    {"houseads_download_frame_ratio", "<= 1.5", true, 1.5},
    {"houseads_shown_in_frame_asked", ">= 6", false, 6},
    {"houseads_second_start_media_gets", "<= 0", true, 0},
};

void PrintTable(const ordered_json& all) {
  std::printf("%-34s %14s  %-16s %s\n", "figure", "value", "unit", "goal");
  for (const auto& [name, v] : all.items()) {
    if (name == "machine") continue;
    std::string goal;
    for (const Goal& g : kGoals)
      if (name == g.name && v["value"].is_number()) {
        const double x = v["value"].get<double>();
        goal = std::string(g.text) + ((g.atMost ? x <= g.limit : x >= g.limit) ? "  met" : "  not met");
      }
    if (v["value"].is_null()) {
      std::printf("%-34s %14s  %-16s %s%s\n", name.c_str(), "n/a", v.value("unit", std::string()).c_str(),
                  v.contains("failed") ? "FAILED: " : "", v.value("reason", std::string()).c_str());
      continue;
    }
    if (v.contains("failed")) goal = "FAILED: " + v.value("flow_problem", v["failed"].get<std::string>());
    if (v.contains("ours_per_step") && v.contains("bare_per_step")) {
      // Beside a physics ratio, how many balls moved and rested on each side.
      const auto& o = v["ours_per_step"];
      const auto& b = v["bare_per_step"];
      char sides[128];
      std::snprintf(sides, sizeof sides, "%smoving/resting ours %.0f/%.0f, bare %.0f/%.0f", goal.empty() ? "" : "; ",
                    o.value("balls_moving", 0.0), o.value("balls_resting", 0.0), b.value("balls_moving", 0.0),
                    b.value("balls_resting", 0.0));
      goal += sides;
    }
    std::printf("%-34s %14.4g  %-16s %s\n", name.c_str(), v["value"].get<double>(),
                v.value("unit", std::string()).c_str(), goal.c_str());
  }
  if (all.contains("machine"))
    std::printf("machine: %s, %d cores, %s%s\n", all["machine"]["value"].get<std::string>().c_str(),
                all["machine"]["cores"].get<int>(), all["machine"]["date"].get<std::string>().c_str(),
                g_settings.quick ? " (quick run: numbers not for quoting)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      g_settings.quick = true;
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      g_settings.out = argv[++i];
    else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
      g_settings.log = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_suite [--quick] [--out FILE] [--log FILE]\n");
      return 2;
    }
  }
  g_settings.work = fs::temp_directory_path() / ("cascade-bench-suite-" + std::to_string(::getpid()));
  fs::create_directories(g_settings.work);
  if (g_settings.log.empty()) g_settings.log = (g_settings.work / "suite.log").string();
  std::ofstream(g_settings.log, std::ios::trunc).close();

  bench::Figures f;
  f.json()["machine"] = {{"value", CpuModel()},
                         {"unit", "cpu"},
                         {"cores", static_cast<int>(std::thread::hardware_concurrency())},
                         {"date", Today()},
                         {"quick", g_settings.quick}};
  const std::pair<const char*, void (*)(bench::Figures&)> steps[] = {
      {"physics", [](bench::Figures& x) { Game(x, "physics", {}, 0); }},
      {"physics field", PhysicsField},
      {"dig", Dig},
      {"frame", [](bench::Figures& x) { Game(x, "frame"); }},
      // A phone-class budget: the software rasteriser on two CPUs.
      {"frame, 2 threads", [](bench::Figures& x) { Game(x, "frame", {"--threads", "2"}); }},
      {"render demo", RenderDemo},
      {"headless speed, 15 balls per box", [](bench::Figures& x) { HeadlessSpeed(x, "headless_speed_15_balls_per_box", 0); }},
      {"headless speed, 60 balls per box", [](bench::Figures& x) { HeadlessSpeed(x, "headless_speed_60_balls_per_box", 12); }},
      {"startup", [](bench::Figures& x) { Game(x, "startup"); }},
      {"save", Save},
      {"peak rss", PeakRss},
      {"house-ad downloads", HouseAds},
  };
  for (const auto& [name, step] : steps) {
    std::fprintf(stderr, "bench_suite: %s...\n", name);
    step(f);
  }
  Judge(f.json());
  if (!g_settings.out.empty()) {
    fs::path out(g_settings.out);
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    if (!f.Write(g_settings.out)) {
      std::fprintf(stderr, "bench_suite: cannot write %s\n", g_settings.out.c_str());
      return 1;
    }
  }
  PrintTable(f.json());
  std::error_code ec;
  fs::remove_all(g_settings.work / "speed-data", ec);
  fs::remove_all(g_settings.work / "rss-data", ec);
  if (g_failures) std::fprintf(stderr, "bench_suite: %d failure(s)\n", g_failures);
  return g_failures ? 1 : 0;
}
