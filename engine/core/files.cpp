#include "engine/core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine::files {

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

namespace {
WriteResult Fail(const std::string& what, int err) { return {false, what + ": " + std::strerror(err)}; }
}  // namespace

WriteResult WriteAtomically(const std::filesystem::path& path, std::string_view data,
                            const std::function<bool(WriteStep)>& crashBefore) {
  auto crash = [&](WriteStep s) { return crashBefore && crashBefore(s); };
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp = path.string() + ".tmp";

  if (crash(WriteStep::CreateTemp)) return {false, "simulated crash before creating the temporary file"};
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot create " + temp.string(), errno);

  auto abandon = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(what, err);
  };

  if (crash(WriteStep::WriteData)) {
    ::close(fd);
    return {false, "simulated crash before writing"};
  }
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temp.string(), errno);
    }
    written += static_cast<std::size_t>(n);
    // A crash half-way through leaves a partial temporary file, never a partial target.
    if (written < data.size() && crash(WriteStep::WriteData)) {
      ::close(fd);
      return {false, "simulated crash while writing"};
    }
  }
  if (crash(WriteStep::FlushData)) {
    ::close(fd);
    return {false, "simulated crash before flushing"};
  }
  if (::fsync(fd) != 0) return abandon("cannot flush " + temp.string(), errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail("cannot close " + temp.string(), err);
  }
  if (crash(WriteStep::Rename)) return {false, "simulated crash before renaming"};
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail("cannot replace " + path.string(), err);
  }
  if (crash(WriteStep::FlushDirectory)) return {false, "simulated crash before flushing the directory"};
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {true, {}};
}

}  // namespace engine::files
