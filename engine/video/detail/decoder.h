#pragma once
// The FFmpeg side of the video player: opening a file, its timing, and pictures on request.
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace engine::detail {

struct VideoInfo {
  double length = 0;     // seconds
  double frameRate = 0;  // frames per second
  std::uint64_t frameCount = 0;
  int width = 0, height = 0;
};

class VideoDecoder {
 public:
  // Opens `path`; with `pictures` also the codec, ready to decode. nullptr with `error` set when
  // the file cannot be opened, has no video, or has no known length.
  static std::unique_ptr<VideoDecoder> Open(const std::string& path, bool pictures, std::string& error);
  // Loads FFmpeg's libraries on the video helper thread, once; an Open meanwhile waits for it.
  static void Preload();
  // Open on the video helper thread (one kept thread: see engine/core/worker.h). With pictures
  // and a `width` x `height` (0 x 0: the video's own size) it also decodes the first picture
  // there, into `first`, so the frame that takes the decoder does not set up the codec's threads
  // and the scaler and decode a key frame.
  struct Opened {
    std::unique_ptr<VideoDecoder> decoder;
    std::string error;
    std::vector<std::uint8_t> first;
    int width = 0, height = 0;  // of `first`
  };
  static std::future<Opened> OpenOnHelper(const std::string& path, bool pictures, int width, int height);
  virtual ~VideoDecoder() = default;
  virtual const VideoInfo& info() const = 0;

  enum class Result { NoNewFrame, NewFrame, Error };
  // Decodes up to `seconds` and, when a newer picture is due, writes it as RGBA rows bottom to
  // top at width x height into `rgba`. On Error, `error` says why.
  virtual Result FrameAt(double seconds, int width, int height, std::vector<std::uint8_t>& rgba,
                         std::string& error) = 0;
  // Next FrameAt starts again from `seconds` (0: the beginning).
  virtual void Seek(double seconds) = 0;
};

}  // namespace engine::detail
