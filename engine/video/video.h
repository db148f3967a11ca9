#pragma once
// engine/video: VideoPlayer, a component that plays a local video file into a texture (FFmpeg).
//
//   player->url = cachePath;             // a local file
//   player->prepareCompleted.AddListener([](VideoPlayer* p) { p->Play(); });
//   player->errorReceived.AddListener([](VideoPlayer*, const std::string& why) { ... });
//   player->Prepare();
//
// Events are raised from the player's Update on the main thread, never inside the call that
// caused them: prepareCompleted comes in a later frame than Prepare(). FFmpeg may decode on its
// own threads; nothing of that reaches game code.
//
// Timing: playback advances by the frame's real delta by default (timeUpdateMode), so an ad video
// keeps playing while the game's time scale is 0. In headless runs the player reads the length and
// frame rate from the file and keeps the same clock and events, but decodes no pictures (see
// SetVideoDecodePictures).
//
// A file that cannot be opened or decoded is logged once ("video: ...") and raised through
// errorReceived; the player then stays unprepared and never plays.
//
// Opening a file (and, for the first video, loading FFmpeg's libraries) takes tens of ms. With a
// window it runs on a helper thread and prepareCompleted comes in the first frame after it is
// done, so the frame loop never waits for it; headless runs open in the frame after Prepare, so
// a run replays frame for frame (SetVideoOpensInBackground).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/texture.h"
#include "engine/video/detail/decoder.h"

namespace engine {

enum class VideoTimeUpdateMode { GameTime, UnscaledGameTime };

class VideoPlayer : public Behaviour {
  ENGINE_OBJECT(VideoPlayer)

 public:
  VideoPlayer();
  ~VideoPlayer() override;

  // Path of a local video file. Changing it unprepares the player (takes effect at the next call).
  std::string url;
  bool playOnAwake = false;
  // At the end, start again from 0 (raising loopPointReached each time) instead of stopping.
  bool isLooping = false;
  // Frames go here, scaled to its size (a RenderTexture's requested size, or a plain texture's
  // size; an empty texture takes the video's size). None: no pictures are made.
  Ref<Texture> targetTexture;
  VideoTimeUpdateMode timeUpdateMode = VideoTimeUpdateMode::UnscaledGameTime;

  // Opens the file in the background (from the game's view); prepareCompleted or errorReceived
  // follows in a later frame. Calling it again while preparing or prepared does nothing.
  void Prepare();
  // Prepares first if needed, then plays from where it was (from 0 after the end or Stop).
  void Play();
  // Holds the picture and the time; Play continues.
  void Pause();
  // Stops, rewinds to 0 and frees the decoder (isPrepared() is false afterwards).
  void Stop();
  // Frees the target's pixel memory (and GPU side for a RenderTexture); it is made again on the
  // next frame written or drawn. Used when a view closes.
  void ReleaseTargetTexture();

  bool isPrepared() const { return state_ == State::Prepared; }
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return isPrepared() && !playing_ && paused_; }
  // Seconds into the video; 0 before playing.
  double time() const { return position_; }
  // Moves playback to `seconds` (clamped to the length); only once prepared.
  void SetTime(double seconds);
  // Seconds; 0 until prepared.
  double length() const;
  double frameRate() const;
  std::uint64_t frameCount() const;
  // The index of the frame on show.
  std::int64_t frame() const;
  int width() const;
  int height() const;
  // The last error text, empty if none.
  const std::string& lastError() const { return lastError_; }

  Event<VideoPlayer*> prepareCompleted;
  Event<VideoPlayer*> started;
  // At the end of the video, also on every lap when looping.
  Event<VideoPlayer*> loopPointReached;
  Event<VideoPlayer*, const std::string&> errorReceived;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("url", url);
    v("playOnAwake", playOnAwake);
    v("isLooping", isLooping);
    v("targetTexture", targetTexture);
    v("timeUpdateMode", timeUpdateMode);
  }

 private:
  enum class State { Idle, Preparing, Prepared, Failed };
  struct PendingOpen;
  void Open();
  // The opened decoder (or its error) taken into use: the end of a preparation.
  void Opened(detail::VideoDecoder::Opened opened);
  // The size pictures are made at for the target (a video of no target size: its own).
  void TargetSize(int videoWidth, int videoHeight, int& w, int& h) const;
  // Puts picture_ (w x h) into the target.
  void Present(int w, int h);
  void Fail(const std::string& why);
  void ShowFrame();
  void Close();
  State state_ = State::Idle;
  std::unique_ptr<detail::VideoDecoder> decoder_;
  std::unique_ptr<PendingOpen> pending_;  // a background open on its way
  std::string openedUrl_;
  std::string lastError_;
  std::vector<std::uint8_t> picture_;  // the next picture is written here (see ShowFrame)
  double position_ = 0;
  int requestFrame_ = 0;    // frame of the Prepare call: opening waits for a later frame
  int playFrame_ = -1;      // frame of the Play call: time starts moving in the next frame
  bool playWhenReady_ = false;
  bool playing_ = false;
  bool paused_ = false;
  bool announceStart_ = false;
  bool decodePictures_ = false;
};

// Whether players decode pictures. Default: yes with a window, no in headless runs. Tests of the
// picture path switch it on; it applies to players prepared afterwards.
void SetVideoDecodePictures(bool decode);
bool VideoDecodesPictures();

// Whether players open their files on a helper thread. Default: yes with a window, no in headless
// runs (which then stay deterministic). Applies to preparations started afterwards.
void SetVideoOpensInBackground(bool background);
bool VideoOpensInBackground();

// Loads FFmpeg's libraries on a helper thread now, when a caller knows a video will play soon
// (a video file is on its way), rather than in the first preparation. While the loader works,
// another thread's first look-up of a symbol (a GL function resolved on first use) waits for it,
// so the earlier, away from the first video's frames, the better. Only where players open in the
// background; does nothing once done.
void PreloadVideoPlayback();

void RegisterVideoTypes();

}  // namespace engine

ENGINE_ENUM_NAMES(engine::VideoTimeUpdateMode, {engine::VideoTimeUpdateMode::GameTime, "GameTime"},
                  {engine::VideoTimeUpdateMode::UnscaledGameTime, "UnscaledGameTime"})
