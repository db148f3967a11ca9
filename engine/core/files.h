#pragma once
// File helpers with the failure handling the game needs: reads that say why they failed instead
// of throwing, take only regular files and stop at a size cap, and a replacement write that never
// leaves a half-written file behind and never writes through a link.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace engine::files {

// The cap for every file the game reads back from its data directory (save, preferences,
// schedules): far above any real one, small enough that a wrong file cannot exhaust memory.
inline constexpr std::size_t kDataFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

enum class ReadStatus {
  Ok,
  Missing,     // nothing at the path
  NotRegular,  // a FIFO, device, directory or socket (also behind a link): never read
  TooLarge,    // more than the caller's limit; nothing of it is returned
  Failed,      // there, but could not be opened or read whole (permission, I/O error)
};

struct ReadResult {
  ReadStatus status = ReadStatus::Failed;
  std::string text;   // the whole file when status is Ok
  std::string error;  // what failed, with the path and the system's reason
  bool ok() const { return status == ReadStatus::Ok; }
};

// Reads the whole file. Follows links, but opens without blocking and reads only a regular file,
// so a FIFO or /dev/zero at the path fails at once instead of hanging or filling memory.
ReadResult ReadFile(const std::filesystem::path& path, std::size_t limit = kNoLimit);
// ReadFile's text, or nothing on any failure.
std::optional<std::string> ReadText(const std::filesystem::path& path, std::size_t limit = kNoLimit);

// The steps of WriteAtomically, in order, for tests that simulate a crash at each one.
enum class WriteStep { CreateTemp, WriteData, FlushData, Rename, FlushDirectory };

struct WriteResult {
  bool ok = false;
  // The new contents are at the path (the rename happened), even if `ok` is false because the
  // directory could not be flushed: then they may not survive a power loss.
  bool replaced = false;
  std::string error;  // what failed, with the system's reason
};

// Replaces `path` with `data`: creates a new temporary file with a unique name beside it
// (exclusively, so a link or file planted there is never written through), writes and flushes it,
// renames it over the old file and flushes the directory. On a failure before the rename the old
// file is left as it was and the temporary file removed. A full disk or a file-size limit
// (SIGXFSZ is ignored for the process) is a failed write, never the end of the process.
// `crashBefore`, when set, is asked before each step and after each partial write; returning
// true stops there as a crash would (the temporary file is left behind, as after a power loss).
WriteResult WriteAtomically(const std::filesystem::path& path, std::string_view data,
                            const std::function<bool(WriteStep)>& crashBefore = {});

// Removes temporary files that WriteAtomically left beside `path` in a crash: those of processes
// that are no longer running, of this process, and the fixed name "<file>.tmp" older builds used.
// Call once when a writer first loads its file. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& path);

// Ignores SIGXFSZ for the process, so writing past `ulimit -f` fails with EFBIG instead of
// ending the game. The engine's start and every WriteAtomically call it.
void IgnoreFileSizeSignal();

// Tests: faults injected into the system calls of this layer.
enum class Call { Open, Read, Create, Write, Flush, Rename, FlushDirectory };
struct Fault {
  int error = 0;                    // non-zero: the call fails with this errno
  std::size_t maxBytes = kNoLimit;  // Read / Write: move at most this many bytes in the call
};
using FaultHook = std::function<Fault(Call, const std::filesystem::path&)>;

// Installs `hook` for the lifetime of the object (one at a time).
class FaultsForTests {
 public:
  explicit FaultsForTests(FaultHook hook);
  ~FaultsForTests();
  FaultsForTests(const FaultsForTests&) = delete;
  FaultsForTests& operator=(const FaultsForTests&) = delete;
};

}  // namespace engine::files
