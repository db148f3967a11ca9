// engine/audio: the mixer, the voice model, sources, the listener and the subsystem.
//
// [SECTION] voice model
// [SECTION] mixer and groups
// [SECTION] audio subsystem and listener
// [SECTION] sources
// [SECTION] registration
#include <algorithm>
#include <cmath>

#include "engine/audio/detail/audio_local.h"

namespace engine {
namespace detail {

// =============================================================================================
// [SECTION] voice model

namespace {
// Clock sums of 1/60 s steps drift by a few ulps; a sound whose end is that close has ended.
constexpr double kEndTolerance = 1e-9;
}  // namespace

// The result is not wrapped or clamped, so a looping voice runs past its clip's length. With
// anchorPos 2, anchorClock 10 and pitch 0.5, clock 14 gives 2 + 4 * 0.5 = 4 s.
double Voice::Position(double clock) const {
  // The clock keeps running during a source's own pause, so the position must come from the anchor
  // alone. Pause() re-anchors first to make that value current.
  if (paused) return anchorPos;
  return anchorPos + (clock - anchorClock) * static_cast<double>(pitch);
}

double Voice::ClipTime(double clock) const {
  const AudioClip* c = clip.get();
  const double length = c ? c->lengthSeconds() : 0.0;
  // A missing or empty clip leaves here, because fmod by a zero length would give NaN.
  if (length <= 0) return 0;
  const double p = Position(clock);
  // A 2 s loop at position 5 reads 1.
  if (loop) return std::fmod(std::max(p, 0.0), length);
  return std::clamp(p, 0.0, length);
}

bool Voice::Finished(double clock) const {
  const AudioClip* c = clip.get();
  // A voice with no clip counts as finished, which lets Refresh() clear one whose clip has gone
  // away.
  if (!active || !c) return true;
  if (loop) return false;
  return Position(clock) >= c->lengthSeconds() - kEndTolerance;
}

// Call this before changing pitch or paused, since Position() reads both. Inside, the position
// must be taken before the clock moves: with anchorClock already at `clock`, the elapsed part
// would be zero and the progress lost.
void Voice::Reanchor(double clock) {
  anchorPos = Position(clock);
  anchorClock = clock;
}

// =============================================================================================
// [SECTION] audio subsystem

AudioSystem::AudioSystem(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}
AudioSystem::~AudioSystem() = default;

// Once either backend is in place it stays for the life of the subsystem, so a failed device open
// is not retried.
AudioOutput& AudioSystem::output() {
  if (!output_) output_ = OpenDeviceOutput();
  if (!output_) output_ = MakeSimulatedOutput();
  return *output_;
}

AudioSystem* AudioSystem::Find() {
  Engine* e = Engine::TryGet();
  return e ? e->GetSubsystem<AudioSystem>() : nullptr;
}

double AudioClock() {
  if (AudioSystem* s = AudioSystem::Find()) return s->clock();
  return Time::realtimeSinceStartupAsDouble();
}

// Play() and PlayOneShot() call this each time, so a source already listed is skipped; a second
// entry would refresh it twice a frame.
void AudioSystem::Track(AudioSource* source) {
  for (const auto& s : sources_)
    if (s.get() == source) return;
  sources_.emplace_back(source);
}

void AudioSystem::BeginFrame() {
  output();  // a pending device opens with the first frame
  // The backend hears about the listener's pause only when it changes, at the start of a frame,
  // and not at the moment SetPause() is called.
  if (appliedPause_ != listenerPaused) {
    appliedPause_ = listenerPaused;
    output().PauseAll(listenerPaused);
  }
  // Every position is a function of this clock, so leaving it still holds all sounds without
  // touching a single voice.
  if (!listenerPaused) clock_ += Engine::Get().clock().unscaledDelta;
}

void AudioSystem::EndFrame() {
  // Index loop: Refresh never adds sources, but a destroyed one leaves an empty Ref to drop.
  std::size_t w = 0;
  for (std::size_t r = 0; r < sources_.size(); ++r) {
    AudioSource* s = sources_[r].get();
    if (!s) continue;
    s->Refresh();
    // Live entries move down in place and keep their order; w never passes r, so no unread entry
    // is overwritten.
    sources_[w++] = sources_[r];
  }
  sources_.resize(w);
  output().Update();
}

}  // namespace detail

// =============================================================================================
// [SECTION] mixer and groups

const MixerParameter* AudioMixer::FindParameter(std::string_view name) const {
  // With duplicate names the first entry wins, as in SetFloat(), so reads and writes meet the same
  // one. The pointer goes into the vector and holds only until exposedParameters is resized or
  // replaced.
  for (const auto& p : exposedParameters)
    if (p.name == name) return &p;
  return nullptr;
}

bool AudioMixer::SetFloat(std::string_view name, float value) {
  // Infinities are refused along with NaN. Finite values outside 0..1 are stored as given and
  // clamped in AudioMixerGroup::gain().
  if (!std::isfinite(value)) {
    Log::Warningf("audio: mixer '{}': parameter '{}' set to a value that is not a number", this->name(), name);
    return false;
  }
  for (auto& p : exposedParameters) {
    if (p.name == name) {
      p.value = value;
      return true;
    }
  }
  Log::Warningf("audio: mixer '{}' exposes no parameter '{}'", this->name(), name);
  return false;
}

bool AudioMixer::GetFloat(std::string_view name, float& value) const {
  if (const MixerParameter* p = FindParameter(name)) {
    value = p->value;
    return true;
  }
  return false;
}

// Multiplies from this group up to the root. A group at volume 0.5 with its parameter at 0.8,
// under a parent at 0.5, gives 0.5 * 0.8 * 0.5 = 0.2.
float AudioMixerGroup::gain() const {
  float g = 1;
  const AudioMixerGroup* group = this;
  // Content could make a parent cycle; a mixer tree is never this deep.
  for (int depth = 0; group && depth < 16; ++depth, group = group->parent.get()) {
    float own = std::clamp(group->volume, 0.0f, 1.0f);
    if (!group->volumeParameter.empty()) {
      // A missing mixer or an unknown parameter name leaves the group at its own volume and does
      // not silence it.
      if (const AudioMixer* mixer = group->audioMixer.get()) {
        if (const MixerParameter* p = mixer->FindParameter(group->volumeParameter))
          own *= std::clamp(p->value, 0.0f, 1.0f);
      }
    }
    g *= own;
  }
  return g;
}

// =============================================================================================
// [SECTION] listener

namespace {
// Listener state when no subsystem is installed: kept so reads return what was set.
bool gListenerPaused = false;
float gListenerVolume = 1;
}  // namespace

void AudioListener::SetPause(bool paused) {
  // The subsystem's value is the one that counts while it is installed; the static copy below is
  // read only without one.
  if (auto* s = detail::AudioSystem::Find()) s->listenerPaused = paused;
  gListenerPaused = paused;
}
bool AudioListener::pause() {
  if (auto* s = detail::AudioSystem::Find()) return s->listenerPaused;
  return gListenerPaused;
}
void AudioListener::SetVolume(float v) {
  // std::clamp lets NaN through, and it would then spread into every source's gain.
  if (!std::isfinite(v)) return;
  v = std::clamp(v, 0.0f, 1.0f);
  if (auto* s = detail::AudioSystem::Find()) s->listenerVolume = v;
  gListenerVolume = v;
}
float AudioListener::volume() {
  if (auto* s = detail::AudioSystem::Find()) return s->listenerVolume;
  return gListenerVolume;
}

// =============================================================================================
// [SECTION] sources

using detail::AudioClock;
using detail::Voice;

namespace {
// Null only when no subsystem is installed. Otherwise the call may open the pending device, so
// even a sound played before the first frame gets a backend.
detail::AudioOutput* Output() {
  auto* s = detail::AudioSystem::Find();
  return s ? &s->output() : nullptr;
}
}  // namespace

// The main voice is created once and reused for every Play(), so the other methods dereference
// main_ without a check.
AudioSource::AudioSource() : main_(std::make_unique<Voice>()) {}
AudioSource::~AudioSource() {
  StopVoice(*main_);
  for (auto& v : oneShots_) StopVoice(*v);
}

// A negative pitch becomes 0, which freezes the sound where it is: it still counts as playing and
// does not end until the pitch rises. NaN and infinity fall back to normal speed.
float AudioSource::EffectivePitch() const {
  // Negative or broken pitches would run a one-time sound backwards forever.
  return std::isfinite(pitch) ? std::max(pitch, 0.0f) : 1.0f;
}

// volumeScale has no upper limit of its own; only the final product is clamped. Volume 0.5 with
// scale 3 is 1.5, and a group gain of 0.5 brings it to 0.75, so a large scale can make up for a
// quiet group.
float AudioSource::GainFor(float volumeScale) const {
  if (mute) return 0;
  float g = std::clamp(volume, 0.0f, 1.0f) * std::max(volumeScale, 0.0f);
  if (const AudioMixerGroup* group = outputAudioMixerGroup.get()) g *= group->gain();
  return std::clamp(g * AudioListener::volume(), 0.0f, 1.0f);
}

void AudioSource::Track() {
  if (auto* s = detail::AudioSystem::Find()) s->Track(this);
}

// Also works on an idle voice, whose handle is 0. The clip reference stays, but a cleared `active`
// makes time() read 0 and marks a one-shot for removal. A gain of -1 lies outside 0..1, so it
// never equals a real one.
void AudioSource::StopVoice(Voice& v) {
  if (v.handle)
    if (auto* out = Output()) out->Stop(v.handle);
  v.handle = 0;
  v.active = false;
  v.paused = false;
  v.anchorPos = 0;
  v.appliedGain = -1;
}

void AudioSource::Play() {
  AudioClip* c = clip.get();
  // The old main voice stops even when `clip` is null; one-shots go on.
  StopVoice(*main_);
  if (!c) return;
  const double now = AudioClock();
  Voice& v = *main_;
  // The voice keeps its own clip reference: assigning `clip` later does not alter the sound in
  // progress, while Refresh() does follow pitch, loop and gain.
  v.clip = c;
  v.anchorPos = 0;
  v.anchorClock = now;
  v.pitch = EffectivePitch();
  v.loop = loop;
  v.volumeScale = 1;
  v.active = true;
  if (auto* out = Output()) {
    v.appliedGain = GainFor(1);
    // A returned handle of 0 means no audible output, yet the voice stays active and ends by the
    // clock as usual.
    v.handle = out->Start(*c, 0, loop, v.pitch, v.appliedGain);
  }
  Track();
}

void AudioSource::PlayOneShot(AudioClip* oneShot, float volumeScale) {
  if (!oneShot) {
    Log::Warningf("audio: '{}': PlayOneShot was given no clip", gameObject() ? gameObject()->name() : name());
    return;
  }
  // Each call gets its own voice, so repeated one-shots overlap and do not cut each other off.
  auto v = std::make_unique<Voice>();
  v->clip = oneShot;
  v->anchorClock = AudioClock();
  v->pitch = EffectivePitch();
  v->volumeScale = volumeScale;
  v->active = true;
  if (auto* out = Output()) {
    v->appliedGain = GainFor(volumeScale);
    v->handle = out->Start(*oneShot, 0, false, v->pitch, v->appliedGain);
  }
  oneShots_.push_back(std::move(v));
  Track();
}

void AudioSource::Stop() {
  StopVoice(*main_);
  for (auto& v : oneShots_) StopVoice(*v);
  oneShots_.clear();
}

void AudioSource::Pause() {
  const double now = AudioClock();
  auto hold = [&](Voice& v) {
    if (!v.active || v.paused || v.Finished(now)) return;
    // Must come before setting `paused`, which makes Position() return the old anchor. A sound
    // started at clock 10 and held at 13 stores position 3.
    v.Reanchor(now);
    v.paused = true;
    if (v.handle)
      if (auto* out = Output()) out->SetPaused(v.handle, true);
  };
  hold(*main_);
  for (auto& v : oneShots_) hold(*v);
}

void AudioSource::UnPause() {
  const double now = AudioClock();
  auto resume = [&](Voice& v) {
    if (!v.active || !v.paused) return;
    v.paused = false;
    // Without this the time spent paused would count as played: held at position 3 from clock 13
    // to 20, the sound would jump to 10.
    v.anchorClock = now;
    if (v.handle)
      if (auto* out = Output()) out->SetPaused(v.handle, false);
  };
  resume(*main_);
  for (auto& v : oneShots_) resume(*v);
}

bool AudioSource::isPlaying() const {
  const double now = AudioClock();
  auto sounding = [now](const Voice& v) { return v.active && !v.paused && !v.Finished(now); };
  if (sounding(*main_)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(), [&](const auto& v) { return sounding(*v); });
}

float AudioSource::time() const {
  const Voice& v = *main_;
  const double now = AudioClock();
  // A sound past its end reads 0, not its length, even before Refresh() has cleared it.
  if (!v.active || v.Finished(now)) return 0;
  return static_cast<float>(v.ClipTime(now));
}

void AudioSource::SetTime(float seconds) {
  Voice& v = *main_;
  const double now = AudioClock();
  const AudioClip* c = v.clip.get();
  if (!v.active || !c || v.Finished(now) || !std::isfinite(seconds)) return;
  const double length = c->lengthSeconds();
  // Stops 1e-6 s short of the end, well outside kEndTolerance, so seeking too far does not itself
  // finish the voice: 5 s in a 2 s clip becomes 1.999999. The inner max keeps the upper bound from
  // going below 0.
  v.anchorPos = std::clamp(static_cast<double>(seconds), 0.0, std::max(0.0, length - 1e-6));
  v.anchorClock = now;
  if (auto* out = Output()) {
    // The output has no seek call, so the sound is stopped and started again at the new offset.
    if (v.handle) out->Stop(v.handle);
    v.handle = out->Start(*c, v.anchorPos, v.loop, v.pitch, v.appliedGain < 0 ? GainFor(1) : v.appliedGain);
    // A new output voice starts running, so a held one must be paused again.
    if (v.paused && v.handle) out->SetPaused(v.handle, true);
  }
}

void AudioSource::Refresh() {
  // Most sources (one per ball) are silent most frames: nothing to follow.
  if (!main_->active && oneShots_.empty()) return;
  const double now = AudioClock();
  detail::AudioOutput* out = Output();
  auto upkeep = [&](Voice& v) {
    if (!v.active) return;
    if (v.Finished(now)) {
      StopVoice(v);
      return;
    }
    const bool isMain = &v == main_.get();
    const bool wantLoop = isMain ? loop : false;
    const float wantPitch = EffectivePitch();
    if (v.pitch != wantPitch || v.loop != wantLoop) {
      // Follow the fields from where the sound is now; a one-time sound past its end has ended.
      v.Reanchor(now);
      // The anchor of a loop is unwrapped. At 7 s in a 2 s clip it becomes 1, and the sound plays
      // out its last second; left at 7 it would end at once. The test needs the old v.loop, so
      // this precedes the assignment below.
      if (v.loop && !wantLoop && v.clip) v.anchorPos = std::fmod(v.anchorPos, v.clip->lengthSeconds());
      v.pitch = wantPitch;
      v.loop = wantLoop;
      if (v.Finished(now)) {
        StopVoice(v);
        return;
      }
      if (out && v.clip) {
        if (v.handle) out->Stop(v.handle);
        // The output takes pitch and loop only in Start(), so a change of either means a restart.
        // ClipTime() wraps the offset of a loop into the clip.
        v.handle = out->Start(*v.clip, v.ClipTime(now), v.loop, v.pitch, GainFor(v.volumeScale));
        if (v.paused && v.handle) out->SetPaused(v.handle, true);
      }
    }
    // Recomputed each frame, which is how changes of volume, mute, mixer parameters and listener
    // volume reach a running sound; the output is called only when the result differs.
    const float g = GainFor(v.volumeScale);
    if (out && v.handle && g != v.appliedGain) out->SetGain(v.handle, g);
    v.appliedGain = g;
  };
  upkeep(*main_);
  for (auto& v : oneShots_) upkeep(*v);
  // Erasing waits until the loop above is done, because upkeep() runs while oneShots_ is being
  // iterated.
  std::erase_if(oneShots_, [](const auto& v) { return !v->active; });
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

// =============================================================================================
// [SECTION] registration

void RegisterAudioTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry::Register<AudioClip>();
  TypeRegistry::Register<AudioMixer>();
  TypeRegistry::Register<AudioMixerGroup>();
  TypeRegistry::Register<AudioSource>();
  TypeRegistry::Register<AudioListener>();
  Resources::RegisterLoader<AudioClip>({".wav", ".ogg", ".WAV", ".OGG"},
                                       [](const std::filesystem::path& file) -> std::unique_ptr<Object> {
                                         return AudioClip::LoadFile(file);
                                       });
}

void InstallAudio(Engine& engine, bool headless) {
  // A second install keeps the existing subsystem, with its clock and tracked sources.
  if (engine.GetSubsystem<detail::AudioSystem>()) {
    Log::Warning("audio: already installed");
    return;
  }
  // A device opens with the first frame (or the first sound before it), not here in start-up.
  std::unique_ptr<detail::AudioOutput> output;
  // When not headless the pointer stays null, which AudioSystem::output() takes as a device still
  // to be opened.
  if (headless) output = detail::MakeSimulatedOutput();
  engine.AddSubsystem(std::make_unique<detail::AudioSystem>(std::move(output)));
  // Matches the fallback values to the new subsystem's defaults, so settings made earlier do not
  // return once it is gone.
  gListenerPaused = false;
  gListenerVolume = 1;
}

std::string AudioBackendName() {
  auto* s = detail::AudioSystem::Find();
  // Asking for the name opens a pending device, since the answer depends on whether that succeeds.
  return s ? s->output().name() : "none";
}

}  // namespace engine
