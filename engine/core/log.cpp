/*
 * Sends each log line to stderr, then to an optional file, then to the registered sinks. All of it
 * works on one LogState, created on first use. LogCapture plugs into the same state: while it
 * lives, it raises the mute depth and collects lines through a sink of its own.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace engine {
namespace {

struct LogState {
  std::ofstream file;
  bool stderrEnabled = true;
  // A count rather than a flag: with two captures alive it is 2, and destroying one leaves 1, so
  // stderr stays muted until both are gone.
  int muteDepth = 0;
  int nextSink = 1;
  std::vector<std::pair<int, Log::Sink>> sinks;
};

LogState& State() {
  static LogState state;
  return state;
}

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "[info] ";
    case LogLevel::Warning: return "[warning] ";
    case LogLevel::Error: return "[error] ";
  }
  return "";
}

}  // namespace

void Log::Info(std::string_view message) { Write(LogLevel::Info, message); }
void Log::Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Log::Error(std::string_view message) { Write(LogLevel::Error, message); }

void Log::Write(LogLevel level, std::string_view message) {
  LogState& s = State();
  if (s.stderrEnabled && s.muteDepth == 0) {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(message.size()), message.data());
  }
  if (s.file.is_open()) {
    s.file << Prefix(level) << message << '\n';
    s.file.flush();
  }
  // A sink may remove itself; iterate over a copy.
  auto sinks = s.sinks;
  for (auto& [id, sink] : sinks) sink(level, message);
}

bool Log::OpenFile(const std::string& path) {
  LogState& s = State();
  if (s.file.is_open()) s.file.close();
  if (path.empty()) return true;
  // Truncation discards whatever the file held before.
  s.file.open(path, std::ios::out | std::ios::trunc);
  return s.file.is_open();
}

void Log::SetStderrEnabled(bool enabled) { State().stderrEnabled = enabled; }

int Log::AddSink(Sink sink) {
  LogState& s = State();
  // Ids count up and are not handed out again, so a stale id cannot remove a later sink.
  int id = s.nextSink++;
  s.sinks.emplace_back(id, std::move(sink));
  return id;
}

void Log::RemoveSink(int id) {
  auto& sinks = State().sinks;
  std::erase_if(sinks, [id](const auto& p) { return p.first == id; });
}

LogCapture::LogCapture() {
  ++State().muteDepth;
  // The sink captures this, so the destructor has to unregister it before lines_ is destroyed.
  sink_ = Log::AddSink([this](LogLevel level, std::string_view text) { lines_.push_back({level, std::string(text)}); });
}

LogCapture::~LogCapture() {
  Log::RemoveSink(sink_);
  --State().muteDepth;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

std::size_t LogCapture::Count(std::string_view fragment) const {
  std::size_t n = 0;
  for (const Line& l : lines_) n += l.text.find(fragment) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace engine
