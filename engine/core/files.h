#pragma once
// File helpers with the failure handling the game needs: reads that report instead of throwing,
// and a replacement write that never leaves a half-written file behind.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine::files {

std::optional<std::string> ReadText(const std::filesystem::path& path);

// The steps of WriteAtomically, in order, for tests that simulate a crash at each one.
enum class WriteStep { CreateTemp, WriteData, FlushData, Rename, FlushDirectory };

struct WriteResult {
  bool ok = false;
  std::string error;  // what failed, with the system's reason
};

// Replaces `path` with `data`: writes a temporary file beside it, flushes it to disk, renames it
// over the old file and flushes the directory. On any failure the old file is left as it was.
// `crashBefore`, when set, is asked before each step; returning true stops there as a crash would
// (the temporary file is left behind, as after a power loss).
WriteResult WriteAtomically(const std::filesystem::path& path, std::string_view data,
                            const std::function<bool(WriteStep)>& crashBefore = {});

}  // namespace engine::files
