// VideoPlayer: preparation, the playback clock, events and writing frames into the target.
#include "engine/video/video.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>

#include "engine/render/render_texture.h"
#include "engine/video/detail/decoder.h"

namespace engine {
namespace {
std::optional<bool> gDecodePictures;
std::optional<bool> gOpenInBackground;
// Sums of frame deltas land a few ulps short of the length; that close is the end.
constexpr double kEndTolerance = 1e-9;
}  // namespace

void SetVideoDecodePictures(bool decode) { gDecodePictures = decode; }
bool VideoDecodesPictures() { return gDecodePictures.value_or(!Application::isHeadless()); }
void SetVideoOpensInBackground(bool background) { gOpenInBackground = background; }
bool VideoOpensInBackground() { return gOpenInBackground.value_or(!Application::isHeadless()); }
void PreloadVideoPlayback() {
  if (VideoOpensInBackground()) detail::VideoDecoder::Preload();
}

// The helper thread's open: it touches only its own decoder until the main thread takes it.
struct VideoPlayer::PendingOpen {
  std::future<detail::VideoDecoder::Opened> result;
};

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

double VideoPlayer::length() const { return decoder_ ? decoder_->info().length : 0.0; }
double VideoPlayer::frameRate() const { return decoder_ ? decoder_->info().frameRate : 0.0; }
std::uint64_t VideoPlayer::frameCount() const { return decoder_ ? decoder_->info().frameCount : 0; }
int VideoPlayer::width() const { return decoder_ ? decoder_->info().width : 0; }
int VideoPlayer::height() const { return decoder_ ? decoder_->info().height : 0; }
std::int64_t VideoPlayer::frame() const {
  if (!decoder_) return -1;
  const auto last = static_cast<std::int64_t>(std::max<std::uint64_t>(frameCount(), 1) - 1);
  return std::min(static_cast<std::int64_t>(std::floor(position_ * frameRate() + 1e-6)), last);
}

void VideoPlayer::Prepare() {
  if (url != openedUrl_ && state_ != State::Idle) Close();
  if (state_ == State::Preparing || state_ == State::Prepared) return;
  state_ = State::Preparing;
  requestFrame_ = Time::frameCount();
  lastError_.clear();
}

void VideoPlayer::Play() {
  if (url != openedUrl_ && state_ != State::Idle) Close();
  if (state_ != State::Prepared) {
    playWhenReady_ = true;
    Prepare();
    return;
  }
  if (playing_) return;
  if (position_ >= length() - kEndTolerance) {
    position_ = 0;
    if (decoder_) decoder_->Seek(0);
  }
  playing_ = true;
  paused_ = false;
  playFrame_ = Time::frameCount();
  announceStart_ = true;
  ShowFrame();
}

void VideoPlayer::Pause() {
  playWhenReady_ = false;
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
}

void VideoPlayer::Stop() { Close(); }

void VideoPlayer::Close() {
  // An open still on its way is waited for (its decoder must not outlive the player's interest
  // in it unclosed); it is rare, the file having been changed or dropped within the open.
  if (pending_) pending_->result.wait();
  pending_.reset();
  decoder_.reset();
  picture_ = {};
  state_ = State::Idle;
  openedUrl_.clear();
  position_ = 0;
  playing_ = paused_ = playWhenReady_ = announceStart_ = false;
}

void VideoPlayer::SetTime(double seconds) {
  if (!isPrepared() || !std::isfinite(seconds)) return;
  position_ = std::clamp(seconds, 0.0, length());
  if (decoder_) decoder_->Seek(position_);
  ShowFrame();
}

void VideoPlayer::ReleaseTargetTexture() {
  Texture* t = targetTexture.get();
  if (!t) return;
  if (auto* rt = dynamic_cast<RenderTexture*>(t)) rt->Release();
  t->SetPixels(0, 0, {});
  picture_ = {};
}

void VideoPlayer::Fail(const std::string& why) {
  lastError_ = "video: '" + url + "' " + why;
  Log::Error(lastError_);
  decoder_.reset();
  state_ = State::Failed;
  playing_ = paused_ = playWhenReady_ = false;
  errorReceived.Invoke(this, lastError_);
}

void VideoPlayer::Open() {
  openedUrl_ = url;
  decodePictures_ = VideoDecodesPictures();
  if (VideoOpensInBackground()) {
    pending_ = std::make_unique<PendingOpen>();
    int w = -1, h = -1;  // no first picture without a target
    if (decodePictures_ && targetTexture.get()) TargetSize(0, 0, w, h);
    pending_->result = detail::VideoDecoder::OpenOnHelper(url, decodePictures_, w, h);
    return;
  }
  detail::VideoDecoder::Opened r;
  r.decoder = detail::VideoDecoder::Open(url, decodePictures_, r.error);
  Opened(std::move(r));
}

void VideoPlayer::TargetSize(int videoWidth, int videoHeight, int& w, int& h) const {
  const Texture* target = targetTexture.get();
  w = videoWidth;
  h = videoHeight;
  if (const auto* rt = dynamic_cast<const RenderTexture*>(target)) {
    w = std::max(rt->requestedWidth, 1);
    h = std::max(rt->requestedHeight, 1);
  } else if (target && target->width() > 0 && target->height() > 0) {
    w = target->width();
    h = target->height();
  }
}

void VideoPlayer::Present(int w, int h) {
  Texture* target = targetTexture.get();
  if (!target) return;
  // The target's last picture becomes the buffer of the next: a picture a frame would
  // otherwise be half a megabyte of fresh pages each time, made and given back.
  if (target->width() == w && target->height() == h) {
    if (std::vector<std::uint8_t>& shown = target->EditPixels(); shown.size() == picture_.size()) {
      shown.swap(picture_);
      return;
    }
  }
  target->SetPixels(w, h, std::move(picture_));
  picture_ = {};
}

void VideoPlayer::Opened(detail::VideoDecoder::Opened opened) {
  decoder_ = std::move(opened.decoder);
  if (!decoder_) {
    Fail(opened.error);
    return;
  }
  state_ = State::Prepared;
  position_ = 0;
  int w = 0, h = 0;
  TargetSize(decoder_->info().width, decoder_->info().height, w, h);
  if (!opened.first.empty() && opened.width == w && opened.height == h && decodePictures_) {
    picture_ = std::move(opened.first);
    Present(w, h);
  } else {
    ShowFrame();
  }
  prepareCompleted.Invoke(this);
  // A handler may have played, stopped or changed the player; only a pending Play remains to do.
  if (state_ == State::Prepared && playWhenReady_ && !playing_) {
    playWhenReady_ = false;
    Play();
  }
}

void VideoPlayer::ShowFrame() {
  if (!decoder_ || !decodePictures_) return;
  if (!targetTexture.get()) return;
  int w = 0, h = 0;
  TargetSize(decoder_->info().width, decoder_->info().height, w, h);
  std::string error;
  switch (decoder_->FrameAt(position_, w, h, picture_, error)) {
    case detail::VideoDecoder::Result::NewFrame: Present(w, h); break;
    case detail::VideoDecoder::Result::NoNewFrame: break;
    case detail::VideoDecoder::Result::Error: Fail(error); break;
  }
}

void VideoPlayer::Update() {
  if (state_ == State::Preparing && Time::frameCount() > requestFrame_) {
    if (!pending_) {
      Open();
      return;
    }
    if (pending_->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    detail::VideoDecoder::Opened r = pending_->result.get();
    pending_.reset();
    Opened(std::move(r));
    return;
  }
  if (state_ != State::Prepared) return;
  if (announceStart_) {
    announceStart_ = false;
    started.Invoke(this);
    if (!playing_ || state_ != State::Prepared) return;
  }
  if (!playing_ || Time::frameCount() <= playFrame_) return;
  const Engine::Clock& c = Engine::Get().clock();
  position_ += timeUpdateMode == VideoTimeUpdateMode::GameTime ? c.delta : c.unscaledDelta;
  const double len = length();
  if (position_ >= len - kEndTolerance) {
    if (isLooping && len > 0) {
      position_ = std::fmod(std::max(position_ - len, 0.0), len);
      if (decoder_) decoder_->Seek(0);
      ShowFrame();
    } else {
      position_ = len;
      playing_ = false;
    }
    loopPointReached.Invoke(this);
    return;
  }
  ShowFrame();
}

void VideoPlayer::OnEnable() {
  if (playOnAwake && !url.empty()) Play();
}

void VideoPlayer::OnDisable() {
  // The host player pauses when its component goes away and resumes on Play.
  if (playing_) Pause();
}

void VideoPlayer::OnDestroy() { Close(); }

void RegisterVideoTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry::Register<VideoPlayer>();
}

}  // namespace engine
