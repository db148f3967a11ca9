// FFmpeg demuxing and decoding for VideoPlayer. A decoder is opened on the main thread or on a
// player's helper thread (FFmpeg's libraries are loaded once, by whichever comes first) and is
// then used by the main thread alone; the codec may use FFmpeg's own frame threads.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/shared_library.h"
#include "engine/core/worker.h"
#include "engine/video/detail/decoder.h"

namespace engine::detail {
namespace {

// FFmpeg and the hundred libraries it brings are opened on the first video, not at start-up: they
// cost a start about 50 ms and 25 MiB resident, and most runs never play a video. The sonames come
// from the headers we compiled against, so the ABI is the one this file was built for.
#define CASCADE_FFMPEG_FUNCTIONS(X)         \
  X(avutil, av_strerror)                    \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_frame_move_ref)              \
  X(avutil, av_log_set_level)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_send_packet)           \
  X(avformat, avformat_close_input)         \
  X(avformat, avformat_open_input)          \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, av_find_best_stream)          \
  X(avformat, av_seek_frame)                \
  X(avformat, av_read_frame)                \
  X(swscale, sws_freeContext)               \
  X(swscale, sws_getCachedContext)          \
  X(swscale, sws_scale)

struct Ffmpeg {
#define CASCADE_FFMPEG_POINTER(lib, fn) decltype(&::fn) fn = nullptr;
  CASCADE_FFMPEG_FUNCTIONS(CASCADE_FFMPEG_POINTER)
#undef CASCADE_FFMPEG_POINTER
  std::string error;  // why FFmpeg is unusable; empty when every function was found
};

const Ffmpeg* ff = nullptr;  // set once, with the libraries, before any decoder exists

const Ffmpeg& LoadFfmpeg() {
  static const Ffmpeg loaded = [] {
    Ffmpeg f;
    SharedLibrary avutil("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR), "FFmpeg");
    SharedLibrary avcodec("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR), "FFmpeg");
    SharedLibrary avformat("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR), "FFmpeg");
    SharedLibrary swscale("libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR), "FFmpeg");
    for (const SharedLibrary* lib : {&avutil, &avcodec, &avformat, &swscale}) {
      if (!lib->ok()) {
        f.error = lib->error();
        return f;
      }
    }
#define CASCADE_FFMPEG_RESOLVE(lib, fn) \
  if (f.error.empty() && !lib.Find(#fn, f.fn)) f.error = lib.error();
    CASCADE_FFMPEG_FUNCTIONS(CASCADE_FFMPEG_RESOLVE)
#undef CASCADE_FFMPEG_RESOLVE
    if (f.error.empty()) f.av_log_set_level(AV_LOG_QUIET);  // failures reach the engine log as one line of ours
    return f;
  }();
  // Under the same once-only guard as `loaded`: two threads opening their first videos at once
  // both wait for it, and neither writes `ff` after the other reads it.
  static const bool published = (ff = &loaded, true);
  (void)published;
  return loaded;
}


std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff->av_strerror(code, text, sizeof text);
  return text;
}

class FfmpegDecoder final : public VideoDecoder {
 public:
  ~FfmpegDecoder() override {
    ff->sws_freeContext(sws_);
    ff->av_frame_free(&next_);
    ff->av_frame_free(&shown_);
    ff->av_packet_free(&packet_);
    ff->avcodec_free_context(&codec_);
    ff->avformat_close_input(&format_);
  }

  bool OpenFile(const std::string& path, bool pictures, std::string& error) {
    int rc = ff->avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
      error = "cannot open: " + AvError(rc);
      return false;
    }
    rc = ff->avformat_find_stream_info(format_, nullptr);
    if (rc < 0) {
      error = "cannot read the streams: " + AvError(rc);
      return false;
    }
    const AVCodec* codec = nullptr;
    stream_ = ff->av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) {
      error = stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video stream";
      return false;
    }
    AVStream* s = format_->streams[stream_];
    AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    info_.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (s->duration > 0 && s->duration != AV_NOPTS_VALUE)
      info_.length = static_cast<double>(s->duration) * av_q2d(s->time_base);
    else if (format_->duration > 0)
      info_.length = static_cast<double>(format_->duration) / AV_TIME_BASE;
    info_.frameCount = s->nb_frames > 0 ? static_cast<std::uint64_t>(s->nb_frames)
                                        : static_cast<std::uint64_t>(std::llround(info_.length * info_.frameRate));
    info_.width = s->codecpar->width;
    info_.height = s->codecpar->height;
    if (!(info_.length > 0) || !std::isfinite(info_.length)) {
      error = "its length is unknown";
      return false;
    }
    if (info_.width <= 0 || info_.height <= 0) {
      error = "its picture size is unknown";
      return false;
    }
    if (!pictures) return true;

    codec_ = ff->avcodec_alloc_context3(codec);
    if (!codec_ || ff->avcodec_parameters_to_context(codec_, s->codecpar) < 0) {
      error = "cannot set up its decoder";
      return false;
    }
    // FFmpeg would take one frame thread per core, each with its own pictures in flight: tens of
    // megabytes for a house ad's small clip, which one thread decodes many times faster than it
    // plays. A thread per 720p picture's worth of pixels, at most four. Its threads never call us.
    const long long pixels = static_cast<long long>(info_.width) * info_.height;
    codec_->thread_count = static_cast<int>(std::clamp(pixels / (1280LL * 720) + 1, 1LL, 4LL));
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = ff->avcodec_open2(codec_, codec, nullptr);
    if (rc < 0) {
      error = "cannot open its decoder: " + AvError(rc);
      return false;
    }
    packet_ = ff->av_packet_alloc();
    next_ = ff->av_frame_alloc();
    shown_ = ff->av_frame_alloc();
    return packet_ && next_ && shown_;
  }

  const VideoInfo& info() const override { return info_; }

  Result FrameAt(double seconds, int width, int height, std::vector<std::uint8_t>& rgba, std::string& error) override {
    if (!codec_) return Result::NoNewFrame;
    bool due = false;
    for (;;) {
      if (!havePending_) {
        const int rc = DecodeNext(error);
        if (rc < 0) return Result::Error;
        if (rc == 0) break;  // end of stream: keep showing the last picture
        havePending_ = true;
      }
      if (PtsSeconds(next_) > seconds + 1e-6) break;
      ff->av_frame_unref(shown_);
      ff->av_frame_move_ref(shown_, next_);
      havePending_ = false;
      due = true;
    }
    if (!due) return Result::NoNewFrame;
    return Convert(width, height, rgba, error) ? Result::NewFrame : Result::Error;
  }

  void Seek(double seconds) override {
    if (!codec_) return;
    const AVStream* s = format_->streams[stream_];
    const auto target = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    ff->av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD);
    ff->avcodec_flush_buffers(codec_);
    havePending_ = false;
    drained_ = false;
    flushed_ = false;
  }

 private:
  double PtsSeconds(const AVFrame* f) const {
    std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) return 0;
    const AVStream* s = format_->streams[stream_];
    const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    return static_cast<double>(pts - start) * av_q2d(s->time_base);
  }

  // 1: a frame in next_; 0: no more frames; -1: error (in `error`).
  int DecodeNext(std::string& error) {
    for (;;) {
      if (drained_) return 0;
      int rc = ff->avcodec_receive_frame(codec_, next_);
      if (rc == 0) return 1;
      if (rc == AVERROR_EOF) {
        drained_ = true;
        return 0;
      }
      if (rc != AVERROR(EAGAIN)) {
        error = "cannot decode: " + AvError(rc);
        return -1;
      }
      if (flushed_) return 0;
      rc = ff->av_read_frame(format_, packet_);
      if (rc < 0) {
        // End of file (or unreadable tail): drain what the decoder holds.
        ff->avcodec_send_packet(codec_, nullptr);
        flushed_ = true;
        continue;
      }
      if (packet_->stream_index == stream_) {
        rc = ff->avcodec_send_packet(codec_, packet_);
        ff->av_packet_unref(packet_);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
          error = "cannot decode: " + AvError(rc);
          return -1;
        }
      } else {
        ff->av_packet_unref(packet_);
      }
    }
  }

  bool Convert(int width, int height, std::vector<std::uint8_t>& rgba, std::string& error) {
    sws_ = ff->sws_getCachedContext(sws_, shown_->width, shown_->height, static_cast<AVPixelFormat>(shown_->format),
                                    width, height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) {
      error = "cannot convert its pictures";
      return false;
    }
    // swscale's vector paths store whole blocks and run a few bytes past the end of a row (past
    // the end of the buffer on its last row), so it writes into rows padded to 64 bytes with
    // room to spare; the rows are then copied out bottom first, the order textures are stored in.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const std::size_t padded = (row + 63) / 64 * 64 + 64;
    scratch_.resize(padded * static_cast<std::size_t>(height) + 64);
    std::uint8_t* dst[4] = {scratch_.data(), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(padded), 0, 0, 0};
    ff->sws_scale(sws_, shown_->data, shown_->linesize, 0, shown_->height, dst, stride);
    rgba.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      std::memcpy(rgba.data() + static_cast<std::size_t>(height - 1 - y) * row, scratch_.data() + y * padded, row);
    return true;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* next_ = nullptr;
  AVFrame* shown_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<std::uint8_t> scratch_;  // swscale's output rows, padded (see Convert)
  int stream_ = -1;
  bool havePending_ = false;
  bool flushed_ = false;
  bool drained_ = false;
  VideoInfo info_;
};

}  // namespace

namespace {
// Opens (and their first pictures, a key frame's decode) in idle processor time only: the frame
// loop never waits for one, it looks for the result each frame.
Worker& VideoWorker() {
  static Worker worker;
  static const bool lowered = (worker.RunInIdleTime(), true);
  (void)lowered;
  return worker;
}
}  // namespace

void VideoDecoder::Preload() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Its own thread, in idle processor time only: the load is tens of ms of relocations that
    // would otherwise take a core from the renderer's threads for as long. Opens stay on the
    // video worker (a first open waits for this load as it would for its own).
    static Worker loader;
    loader.RunInIdleTime();
    loader.Run([] { LoadFfmpeg(); });
  });
}

std::future<VideoDecoder::Opened> VideoDecoder::OpenOnHelper(const std::string& path, bool pictures, int width,
                                                             int height) {
  return VideoWorker().Run([path, pictures, width, height] {
    Opened r;
    r.decoder = Open(path, pictures, r.error);
    if (!r.decoder || !pictures) return r;
    r.width = width > 0 ? width : r.decoder->info().width;
    r.height = height > 0 ? height : r.decoder->info().height;
    switch (r.decoder->FrameAt(0, r.width, r.height, r.first, r.error)) {
      case Result::NewFrame: break;
      case Result::NoNewFrame: r.first.clear(); break;
      case Result::Error: r.decoder.reset(); break;  // fails the preparation, as its first frame would
    }
    return r;
  });
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& path, bool pictures, std::string& error) {
  if (path.empty()) {
    error = "no file given";
    return nullptr;
  }
  const Ffmpeg& loaded = LoadFfmpeg();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  auto d = std::make_unique<FfmpegDecoder>();
  if (!d->OpenFile(path, pictures, error)) return nullptr;
  return d;
}

}  // namespace engine::detail
