/*
 * Reads whole files under a size cap and replaces files through a temporary sibling, with the main
 * system calls passing through one wrapper where a test hook can fail or shorten them. System call
 * failures come back in a result struct with the system's reason. The writer and the stale-file
 * cleanup depend on the same temporary name pattern, so a change to one must be matched in the
 * other. The hook is process-wide and has no lock.
 */
#include "engine/core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace engine::files {
namespace {

// Built on first use, so it is ready even during static initialisation; an empty hook injects
// nothing.
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

Fault Injected(Call call, const std::filesystem::path& path) {
  const FaultHook& hook = Hook();
  return hook ? hook(call, path) : Fault{};
}

// Runs a system call unless a test injects a failure for it (-1 with errno set then); `f` takes
// the byte count it may move.
template <class F>
auto Sys(Call call, const std::filesystem::path& path, F&& f, std::size_t bytes = 0) -> decltype(f(bytes)) {
  // The hook is asked on every call, so a retry after EINTR or a further partial write consults it
  // again.
  const Fault fault = Injected(call, path);
  if (fault.error != 0) {
    errno = fault.error;
    return -1;
  }
  // With 65536 bytes wanted and a maxBytes of 10, `f` gets 10. Calls that move no data leave
  // `bytes` at 0 and ignore the argument.
  return f(std::min(bytes, fault.maxBytes));
}

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

WriteResult Fail(const std::string& what, int err) { return {false, false, Reason(what, err)}; }

}  // namespace

ReadResult ReadFile(const std::filesystem::path& path, std::size_t limit) {
  ReadResult r;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = Sys(Call::Open, path,
               [&](std::size_t) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    // Saved first, since building the message may change errno. ENOTDIR counts as missing because
    // a parent that is a plain file cannot contain the path.
    const int err = errno;
    r.status = err == ENOENT || err == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    r.error = Reason("cannot open " + path.string(), err);
    return r;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = Reason("cannot inspect " + path.string(), errno);
    return r;
  }
  // The check uses the open descriptor, not the path, so it holds for the very file that is read
  // below.
  if (!S_ISREG(st.st_mode)) {
    r.status = ReadStatus::NotRegular;
    r.error = path.string() + " is not a regular file";
    return r;
  }
  const auto tooLarge = [&] {
    r.status = ReadStatus::TooLarge;
    r.error = path.string() + " is larger than " + std::to_string(limit) + " bytes";
    r.text.clear();
    return r;
  };
  // Rejects early on the reported size; a file of exactly `limit` bytes passes. The loop checks
  // again because the size can be out of date.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> buf(64 * 1024);
  for (;;) {
    const ssize_t n = Sys(
        Call::Read, path, [&](std::size_t want) { return ::read(fd, buf.data(), want); }, buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = Reason("cannot read " + path.string(), errno);
      return r;
    }
    // End of file. The text moves into the result only after this, so a failed read returns none
    // of it.
    if (n == 0) break;
    // The file may grow while it is read.
    if (text.size() + static_cast<std::size_t>(n) > limit) return tooLarge();
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  r.status = ReadStatus::Ok;
  r.text = std::move(text);
  return r;
}

std::optional<std::string> ReadText(const std::filesystem::path& path, std::size_t limit) {
  ReadResult r = ReadFile(path, limit);
  if (!r.ok()) return std::nullopt;
  return std::move(r.text);
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {
const char* const kTempInfix = ".tmp.";
}  // namespace

WriteResult WriteAtomically(const std::filesystem::path& path, std::string_view data,
                            const std::function<bool(WriteStep)>& crashBefore) {
  IgnoreFileSizeSignal();
  auto crash = [&](WriteStep s) { return crashBefore && crashBefore(s); };
  // A bare name such as "save" has an empty parent, which could not be opened for the directory
  // flush.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  if (crash(WriteStep::CreateTemp)) return {false, false, "simulated crash before creating the temporary file"};
  // "<file>.tmp.<pid>.XXXXXX", created with O_EXCL: a name that exists (a link, a file, another
  // instance's temporary) is never opened, another one is drawn.
  std::string name = path.string() + kTempInfix + std::to_string(::getpid()) + ".XXXXXX";
  int fd = Sys(Call::Create, path, [&](std::size_t) { return ::mkostemp(name.data(), O_CLOEXEC); });
  if (fd < 0) return Fail("cannot create a temporary file beside " + path.string(), errno);
  // mkostemp replaces the X's inside `name`, so the path can be taken only after the call.
  const std::filesystem::path temp = name;

  // `err` is passed by value, so close and unlink cannot overwrite the reason. Use this only while
  // `fd` is still open.
  auto abandon = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(what, err);
  };

  if (crash(WriteStep::WriteData)) {
    ::close(fd);
    return {false, false, "simulated crash before writing"};
  }
  std::size_t written = 0;
  // Empty data skips the loop and yields an empty file.
  while (written < data.size()) {
    const ssize_t n = Sys(
        Call::Write, path, [&](std::size_t want) { return ::write(fd, data.data() + written, want); },
        data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temp.string(), errno);
    }
    // A short write is continued from here: 10 bytes capped at 4 per call advance to 4, 8, then
    // 10.
    written += static_cast<std::size_t>(n);
    // A crash half-way through leaves a partial temporary file, never a partial target.
    if (written < data.size() && crash(WriteStep::WriteData)) {
      ::close(fd);
      return {false, false, "simulated crash while writing"};
    }
  }
  if (crash(WriteStep::FlushData)) {
    ::close(fd);
    return {false, false, "simulated crash before flushing"};
  }
  // Flushed before the rename, or a power cut could leave the new name pointing at incomplete
  // contents.
  if (Sys(Call::Flush, path, [&](std::size_t) { return ::fsync(fd); }) != 0)
    return abandon("cannot flush " + temp.string(), errno);
  // `abandon` is not used here because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail("cannot close " + temp.string(), err);
  }
  if (crash(WriteStep::Rename)) return {false, false, "simulated crash before renaming"};
  if (Sys(Call::Rename, path, [&](std::size_t) { return ::rename(temp.c_str(), path.c_str()); }) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail("cannot replace " + path.string(), err);
  }
  // From here on the new contents are in place, so every result reports `replaced` as true.
  if (crash(WriteStep::FlushDirectory)) return {false, true, "simulated crash before flushing the directory"};
  // Until the directory is flushed the rename itself may be lost on a power cut.
  const std::string unflushed = "cannot flush the directory " + dir.string() + " after replacing " + path.string();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return {false, true, Reason(unflushed, errno)};
  const int synced = Sys(Call::FlushDirectory, dir, [&](std::size_t) { return ::fsync(dfd); });
  const int err = errno;
  ::close(dfd);
  if (synced != 0) return {false, true, Reason(unflushed, err)};
  return {true, true, {}};
}

int RemoveStaleTemporaries(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string legacy = path.filename().string() + ".tmp";
  const std::string prefix = path.filename().string() + kTempInfix;
  int removed = 0;
  std::error_code ec;
  // A directory that cannot be opened gives an empty iteration, so the count stays 0.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != legacy) {
      if (!name.starts_with(prefix)) continue;
      // "<pid>.XXXXXX": a running writer's file is its own business.
      const std::string rest = name.substr(prefix.size());
      const auto dot = rest.find('.');
      // For "save.tmp.123.Ab3dEf" the rest is "123.Ab3dEf": the dot is at 3 and 10 - 3 - 1 = 6, so
      // it matches.
      if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 6) continue;
      char* end = nullptr;
      const long pid = std::strtol(rest.c_str(), &end, 10);
      // The number must end exactly at the dot, so "12x.Ab3dEf" is left alone.
      if (end != rest.c_str() + dot || pid <= 0) continue;
      // Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists
      // under another user. Our own pid counts as stale, so this must not run during a write to
      // the same path.
      const bool running = pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
      if (running) continue;
    }
    // A directory of that name is not ours; unlink removes a link, never its target.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

FaultsForTests::FaultsForTests(FaultHook hook) { Hook() = std::move(hook); }
// Clears the hook instead of restoring an earlier one, so instances must not be nested.
FaultsForTests::~FaultsForTests() { Hook() = {}; }

}  // namespace engine::files
