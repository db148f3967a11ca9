/*
 * Turns the command line into an Options record, or into one line saying why it cannot. CLI11 does
 * the first pass: flags and plain strings land straight in the record, while numbers, the window
 * size, the house ad and the overrides are held as local text. A second pass converts that text
 * with the two readers above the parser, and the last checks compare options with one another, so
 * they need the converted values. The first problem found ends the parse, and the record may by
 * then be partly filled.
 */
#include "app/options.h"

#include "app/house_ad_showcase.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace app {

namespace {

// Numbers are taken as text and read here, so every bad value gets a reason that says what is
// wrong with it ("not a number", "must be at least 1") instead of the parser's range message.
std::optional<std::string> ReadWhole(const std::string& option, const std::string& text, long long min, long long max,
                                     long long& out) {
  // Stays 0 when from_chars reports a value out of range, which is why that case is given a limit
  // by hand further down.
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc::invalid_argument || text.empty()) return option + ": '" + text + "' is not a number";
  // Parsing stopped early. Reading the same text as a double picks the message: "2.5" and "1e3"
  // are consumed to the end, so they are numbers but not whole ones, while "12abc" is no number at
  // all.
  if (ptr != end) {
    double d = 0;
    auto [dptr, dec] = std::from_chars(text.data(), end, d);
    if (dptr == end && dec == std::errc()) return option + ": '" + text + "' is not a whole number";
    return option + ": '" + text + "' is not a number";
  }
  // A number too big for long long is pinned to the limit on its own side, so the range checks
  // below reject it with their usual message, which quotes the text as typed.
  const bool negative = text.front() == '-';
  if (ec == std::errc::result_out_of_range)
    v = negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  if (v < min) {
    // A maximum of INT_MAX or more is only a limit of the type, so it is left out of the message.
    // With 1 to 1000000, as for --levels, a 0 gets "must be between 1 and 1000000, got 0".
    if (max >= std::numeric_limits<int>::max())
      return option + " must be at least " + std::to_string(min) + ", got " + text;
    return option + " must be between " + std::to_string(min) + " and " + std::to_string(max) + ", got " + text;
  }
  if (v > max) return option + " must be at most " + std::to_string(max) + ", got " + text;
  // Written only on success, so a caller's value survives a failed read.
  out = v;
  return std::nullopt;
}

// A finite number of seconds above 0: NaN would never end a run, infinity never step one.
std::optional<std::string> ReadSeconds(const std::string& option, const std::string& text, double& out) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ptr != end || ec == std::errc::invalid_argument) {
    return option + ": '" + text + "' is not a number";
  }
  // from_chars accepts the words "inf" and "nan" as valid doubles, so a clean parse does not yet
  // mean a usable number.
  if (ec == std::errc::result_out_of_range || !std::isfinite(v))
    return option + " must be a finite number of seconds, got " + text;
  if (v <= 0) return option + " must be above 0 seconds, got " + text;
  out = v;
  return std::nullopt;
}

}  // namespace

// Three outcomes: nullopt means go on, an empty string means help was printed, and other text is
// the error to show.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& o) {
  CLI::App cli{"Cascade Cups: dig channels, roll the balls into the cups of their colour.", "cascade"};
  std::vector<std::string> sets;
  cli.add_flag("--headless", o.headless, "no window, no GL, no audio device; simulated clock");
  cli.add_option("--data-dir", o.dataDir,
                 "persistent data directory (save file, preferences, caches); made when missing, must be writable");
  cli.add_option("--resources", o.resourcesDir, "resources directory (default: the build's)");
  cli.add_option("--scene", o.scene, "first scene")->capture_default_str();
  cli.add_flag("--play", o.play,
               "the gameplay scene opens on its level, as the main menu's Play opens it (with --scene GamePlay: "
               "straight into a level)");
  // Text rather than numbers, so that the readers word the errors. Empty means the option was not
  // given and the field keeps the value it came in with.
  std::string frames, seconds, seed, dtText, atText, levels;
  cli.add_option("--frames", frames, "quit after N frames (N at least 1)")->type_name("N");
  cli.add_option("--seconds", seconds, "quit after S seconds of the engine clock")->type_name("S");
  cli.add_option("--seed", seed,
                 "seed of the shared random generator, 0 to 4294967295 (default: a new one each run, written to the "
                 "log and the report so the run can be replayed)")
      ->type_name("N");
  cli.add_option("--set", sets, "override a settings field when its asset loads: Asset.Field=VALUE");
  cli.add_option("--log", o.logFile, "also write the engine log to FILE");
  cli.add_option("--report", o.reportFile, "write a JSON summary of the run to FILE at exit");
  cli.add_option("--dt", dtText,
                 "seconds of game clock per frame: the headless step, and in a window a fixed one that "
                 "replays the same seed's headless run")
      ->type_name("S");
  cli.add_option("--input", o.inputFile,
                 "scripted pointer input: JSON list of {frame|time, type, x, y}; x, y in window pixels from the "
                 "bottom-left corner, y up (row r of an H-pixel-high screenshot is y = H - r)")
      ->check(CLI::ExistingFile);
  cli.add_option("--screenshot", o.screenshotFile,
                 "write a PNG of frame --screenshot-at to FILE (needs a display or Xvfb)");
  cli.add_option("--screenshot-at", atText, "frame to capture (default: the --frames limit, else 1)")->type_name("N");
  std::string window;
  cli.add_option("--window", window, "window size in pixels, WxH (default 540x960)");
  cli.add_flag("--autoplay", o.autoplay,
               "the built-in bot plays, through the same pointer input as a finger; it gives up a level of "
               "its own still going after 150 game seconds (nothing else cuts a level off)");
  cli.add_option("--levels", levels, "end the run after N decided levels of the gameplay scene")->type_name("N");
  cli.add_flag("--check-settings", o.checkSettings,
               "check the shipped mediation settings (signature, brand, ids, keys) and exit 0 or 1");
  cli.add_option("--build-stage", o.buildStage,
                 "write the build stage's flags (testing: logs, validation, test ads on; production: off) into the "
                 "settings asset and exit")
      ->check(CLI::IsMember({"testing", "production"}));
  std::string houseAd;
  cli.add_option("--house-ad", houseAd,
                 "show one house ad of FORMAT (icon, banner, interstitial, interstitial-video, native, "
                 "native-video, video) over the game, at frame FRAME or as soon after as it is ready")
      ->type_name("FORMAT[@FRAME]");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Prints the help text. CallForHelp derives from ParseError, so its handler has to come first
    // or help would be reported as an error.
    cli.exit(e);
    return std::string();
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  }
  constexpr long long kMaxInt = std::numeric_limits<int>::max();
  long long n = 0;
  if (!frames.empty()) {
    if (auto e = ReadWhole("--frames", frames, 1, kMaxInt, n)) return e;
    o.frames = static_cast<int>(n);
  }
  if (!seconds.empty()) {
    double v = 0;
    if (auto e = ReadSeconds("--seconds", seconds, v)) return e;
    o.seconds = v;
  }
  if (!seed.empty()) {
    // The limit is above INT_MAX, which is why the value travels as long long and is cast to
    // unsigned.
    if (auto e = ReadWhole("--seed", seed, 0, std::numeric_limits<std::uint32_t>::max(), n)) return e;
    o.seed = static_cast<unsigned>(n);
  }
  if (!dtText.empty()) {
    // Can write straight into the record, since a failed read leaves dt as it was.
    if (auto e = ReadSeconds("--dt", dtText, o.dt)) return e;
    o.fixedDt = true;
  }
  const bool atGiven = !atText.empty();
  if (atGiven) {
    if (auto e = ReadWhole("--screenshot-at", atText, 1, kMaxInt, n)) return e;
    o.screenshotAt = static_cast<int>(n);
  }
  if (!levels.empty()) {
    if (auto e = ReadWhole("--levels", levels, 1, 1000000, n)) return e;
    o.levels = static_cast<int>(n);
  }
  if (!houseAd.empty()) {
    // "banner@120" gives the format "banner" and frame 120. Without an '@', substr takes the whole
    // text and the frame is not touched; "banner@" fails, because the empty remainder is not a
    // number.
    const auto at = houseAd.find('@');
    o.houseAd = houseAd.substr(0, at);
    if (!IsHouseAdFormat(o.houseAd)) return "--house-ad: no house-ad format named '" + o.houseAd + "'";
    if (at != std::string::npos) {
      if (auto e = ReadWhole("--house-ad", houseAd.substr(at + 1), 1, kMaxInt, n)) return e;
      o.houseAdFrame = static_cast<int>(n);
    }
  }
  if (!window.empty()) {
    int w = 0, h = 0;
    // Catches trailing characters: "540x960" makes two conversions, "540x960px" makes three and
    // "540" only one, so just the first passes.
    char extra = 0;
    if (std::sscanf(window.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384)
      return "--window expects WxH in pixels (e.g. 540x960), got '" + window + "'";
    o.windowWidth = w;
    o.windowHeight = h;
  }
  if (!o.screenshotFile.empty() && o.headless)
    return std::string("--screenshot needs a window: drop --headless (without a display, run under xvfb-run)");
  if (atGiven && o.screenshotFile.empty()) return std::string("--screenshot-at needs --screenshot FILE");
  // Has to follow the reading of --frames: with --frames 100 the last frame, 100, is captured, and
  // with no limit frame 1.
  if (!o.screenshotFile.empty() && !atGiven) o.screenshotAt = o.frames ? *o.frames : 1;
  // Only an explicit --screenshot-at can fail here, such as 61 with --frames 60; the default never
  // exceeds the limit.
  if (o.frames && o.screenshotAt > *o.frames)
    return "--screenshot-at " + std::to_string(o.screenshotAt) + " is after the last frame (--frames " +
           std::to_string(*o.frames) + ")";
  for (const std::string& s : sets) {
    auto eq = s.find('=');
    auto dot = s.find('.');
    // The dot must come before the first '=' with text on both sides of it. "A.B=1.5" passes,
    // while "Speed=1.5" fails because its only dot is in the value, and "A.=1" fails for want of a
    // field.
    if (eq == std::string::npos || dot == std::string::npos || dot > eq || dot == 0 || dot + 1 == eq)
      return "--set expects Asset.Field=VALUE, got '" + s + "'";
    // Splits at the first '=', so the value may hold further ones or be empty. Overrides keep
    // their command-line order.
    o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace app
