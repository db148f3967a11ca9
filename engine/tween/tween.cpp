// engine/tween: tween timing, sequences, text reveal, transform tweens and the manager.
//
// [SECTION] easing
// [SECTION] tween timing
// [SECTION] sequences
// [SECTION] manager
// [SECTION] text reveal
// [SECTION] factories
#include "engine/tween/tween.h"

#include <tweeny/easing.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/tween/detail/tween_local.h"

namespace engine {

// =============================================================================================
// [SECTION] easing

float Evaluate(Ease ease, float t) {
  using E = tweeny::easing;
  // Only the input is limited to 0..1. The Back and Elastic curves still return values below 0 or
  // above 1 on the way, so whoever applies the result must cope with that.
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return E::sinusoidalIn.run(t, 0.0f, 1.0f);
    case Ease::OutSine: return E::sinusoidalOut.run(t, 0.0f, 1.0f);
    case Ease::InOutSine: return E::sinusoidalInOut.run(t, 0.0f, 1.0f);
    case Ease::InQuad: return E::quadraticIn.run(t, 0.0f, 1.0f);
    case Ease::OutQuad: return E::quadraticOut.run(t, 0.0f, 1.0f);
    case Ease::InOutQuad: return E::quadraticInOut.run(t, 0.0f, 1.0f);
    case Ease::InCubic: return E::cubicIn.run(t, 0.0f, 1.0f);
    case Ease::OutCubic: return E::cubicOut.run(t, 0.0f, 1.0f);
    case Ease::InOutCubic: return E::cubicInOut.run(t, 0.0f, 1.0f);
    case Ease::InQuart: return E::quarticIn.run(t, 0.0f, 1.0f);
    case Ease::OutQuart: return E::quarticOut.run(t, 0.0f, 1.0f);
    case Ease::InOutQuart: return E::quarticInOut.run(t, 0.0f, 1.0f);
    // The plain exponential curve 2^(10(t-1)) gives 1/1024 at t = 0 instead of 0, so the ends are
    // answered directly here and in the next two cases. Otherwise a tween would start or stop
    // slightly off its value.
    case Ease::InExpo: return t <= 0 ? 0.0f : E::exponentialIn.run(t, 0.0f, 1.0f);
    case Ease::OutExpo: return t >= 1 ? 1.0f : E::exponentialOut.run(t, 0.0f, 1.0f);
    case Ease::InOutExpo: return t <= 0 || t >= 1 ? t : E::exponentialInOut.run(t, 0.0f, 1.0f);
    case Ease::InCirc: return E::circularIn.run(t, 0.0f, 1.0f);
    case Ease::OutCirc: return E::circularOut.run(t, 0.0f, 1.0f);
    case Ease::InOutCirc: return E::circularInOut.run(t, 0.0f, 1.0f);
    case Ease::InBack: return E::backIn.run(t, 0.0f, 1.0f);
    case Ease::OutBack: return E::backOut.run(t, 0.0f, 1.0f);
    case Ease::InOutBack: return E::backInOut.run(t, 0.0f, 1.0f);
    case Ease::InElastic: return t <= 0 || t >= 1 ? t : E::elasticIn.run(t, 0.0f, 1.0f);
    case Ease::OutElastic: return t <= 0 || t >= 1 ? t : E::elasticOut.run(t, 0.0f, 1.0f);
    case Ease::InOutElastic: return t <= 0 || t >= 1 ? t : E::elasticInOut.run(t, 0.0f, 1.0f);
    case Ease::InBounce: return E::bounceIn.run(t, 0.0f, 1.0f);
    case Ease::OutBounce: return E::bounceOut.run(t, 0.0f, 1.0f);
    case Ease::InOutBounce: return E::bounceInOut.run(t, 0.0f, 1.0f);
  }
  // Reached only by a value outside the listed cases, which then behaves as Linear.
  return t;
}

// =============================================================================================
// [SECTION] tween timing

namespace {
// Durations arrive as floats (0.6f is 0.6000000238 s): a microsecond short of the end is the end.
constexpr double kTimeTolerance = 1e-6;
}  // namespace

TweenPtr Tween::SetEase(Ease ease) {
  ease_ = ease;
  return shared_from_this();
}
TweenPtr Tween::SetUpdate(bool independentUpdate) {
  independent_ = independentUpdate;
  return shared_from_this();
}
TweenPtr Tween::SetDelay(float seconds) {
  // Goto subtracts the delay from the tween's time, so changing it after the start would make the
  // value jump; later calls are ignored. A negative delay becomes 0.
  if (!started_) delay_ = std::max(0.0, static_cast<double>(seconds));
  return shared_from_this();
}
TweenPtr Tween::SetLoops(int loops, LoopType type) {
  // Counts total plays, not repeats: 3 plays three times, 0 is raised to 1, and any negative
  // number is stored as -1 for endless.
  loops_ = loops < 0 ? -1 : std::max(loops, 1);
  loopType_ = type;
  return shared_from_this();
}
TweenPtr Tween::SetRelative(bool relative) {
  // Capture reads this flag when the tween starts, so a later change could have no consistent
  // meaning and is ignored.
  if (!started_) relative_ = relative;
  return shared_from_this();
}
TweenPtr Tween::SetLink(Object* owner) {
  // The separate flag tells "never linked" from "linked to an owner that is gone". Goto ends the
  // tween only in the second case. Passing null removes the link.
  hasLink_ = owner != nullptr;
  link_ = owner;
  return shared_from_this();
}
TweenPtr Tween::OnComplete(std::function<void()> callback) {
  // There is one slot, so a second call replaces the earlier callback instead of adding to it.
  onComplete_ = std::move(callback);
  return shared_from_this();
}
TweenPtr Tween::OnStepComplete(std::function<void()> callback) {
  onStepComplete_ = std::move(callback);
  return shared_from_this();
}

// A tween belongs to an object either through SetLink or because it animates that object. Kill by
// target relies on both.
bool Tween::IsLinkedTo(const Object* object) const {
  if (!object) return false;
  return (hasLink_ && link_.raw() == object) || TargetObject() == object;
}

// The delay counts once, not per loop: delay 0.5, duration 2 and 3 loops give 6.5 s. An endless
// tween is infinite on its own but counts as one play inside a sequence, which needs a finite
// length.
double Tween::FullDuration() const {
  int loops = loops_;
  if (loops < 0) {
    if (!inSequence) return std::numeric_limits<double>::infinity();
    loops = 1;
  }
  return delay_ + duration_ * loops;
}

// Used when the target or the linked owner is gone: step and completion callbacks do not run.
bool Tween::EndWithoutCallbacks() {
  killed_ = true;
  return false;
}

void Tween::Kill(bool complete) {
  if (!IsActive()) return;
  // Completing means jumping to the end through Goto, which also runs the callbacks. An endless
  // tween has no end to jump to and just stops. The killed mark must come afterwards, because Goto
  // does nothing on a killed tween.
  if (complete && std::isfinite(FullDuration())) Goto(FullDuration());
  killed_ = true;
}

void Tween::Render(int loop, double fraction) {
  double p = fraction;
  // Odd loops run mirrored: in loop 1, fraction 0.25 is drawn at 0.75. The mirroring comes before
  // the easing, so the way back retraces the same curve.
  if (loopType_ == LoopType::Yoyo && loop % 2 == 1) p = 1 - fraction;
  if (!Apply(Evaluate(ease_, static_cast<float>(p)), loop)) EndWithoutCallbacks();
}

// Moves to the absolute time t, delay included. Going forward runs the callbacks of each loop
// passed; going back only shows the value. Sequences drive their children through this method too,
// so it has to work in both directions.
void Tween::Goto(double t) {
  if (killed_) return;
  if (hasLink_ && !link_) {
    EndWithoutCallbacks();
    return;
  }
  t = std::max(t, 0.0);
  const double total = FullDuration();
  // Sums of 1/60 s frames fall a few ulps short of round durations; that close is there.
  if (t > total - kTimeTolerance) t = total;
  // An equal time counts as forward, so a zero-length step at time 0 still completes when it is
  // sent to 0.
  const bool forward = t >= time_;
  time_ = std::min(t, total);
  // A sequence keeps sending times to children that have already finished. This return keeps them
  // from completing again.
  if (completed_ && forward) return;
  if (time_ < delay_) {
    // Moving back into the delay shows the start value again (a rewinding sequence).
    if (started_ && !forward) Render(0, 0);
    return;
  }
  // The start value is read on the first move past the delay, not when the tween is made, so a
  // tween appended after another begins where that one left the object. It is read once: Rewind
  // leaves started_ set, and a replay uses the same start value.
  if (!started_) {
    started_ = true;
    if (!Capture()) {
      EndWithoutCallbacks();
      return;
    }
  }
  const int loops = loops_ < 0 ? (inSequence ? 1 : std::numeric_limits<int>::max()) : loops_;
  const double local = time_ - delay_;
  int loop = 0;
  double fraction = 1;
  if (duration_ > 0) {
    const double q = local / duration_;
    // The tolerance counts a loop as finished when rounding leaves it a hair short: q = 1.9999995
    // gives whole = 2. The remainder q - whole is then slightly negative, which is why the
    // fraction is held at 0 or more.
    const double whole = std::floor(q + kTimeTolerance);
    // The end of the last loop must not wrap to the start of another one. With duration 2, 3 loops
    // and local time 6, whole is 3, so loop becomes 2 and the fraction stays 1.
    if (whole >= loops) {
      loop = loops - 1;
    } else {
      loop = static_cast<int>(whole);
      fraction = std::max(0.0, q - whole);
    }
  }
  const bool done = duration_ <= 0 || time_ >= total;
  if (!forward) {
    completed_ = false;
    // Lowering the count lets a later forward move run the step callbacks of these loops again.
    completedLoops_ = loop;
    Render(loop, fraction);
    return;
  }
  const int lastLoop = done ? (duration_ <= 0 ? 0 : loops - 1) : loop;
  // One long frame can cross several loops. With duration 1, going from 0.5 to 2.25 shows the end
  // of loops 0 and 1, each followed by its step callback, and then loop 2 at 0.25. Rendering or a
  // callback may kill the tween, so that is checked after each.
  while (completedLoops_ < lastLoop) {
    Render(completedLoops_, 1.0);
    if (killed_) return;
    ++completedLoops_;
    if (onStepComplete_) onStepComplete_();
    if (killed_) return;
    // Restart loops put a sequence's children back to their beginning. With other loop types the
    // children keep their position, which a Yoyo loop needs in order to play them backwards.
    if (loopType_ == LoopType::Restart) OnLoopRestart();
  }
  if (done) {
    Render(lastLoop, 1.0);
    if (killed_) return;
    // The state is final before the callbacks run, so a callback that calls Kill(true) on this
    // tween finds it completed and does not trigger the callbacks a second time.
    completedLoops_ = lastLoop + 1;
    completed_ = true;
    if (onStepComplete_) onStepComplete_();
    // The step callback may have killed the tween, in which case the completion callback is
    // skipped.
    if (onComplete_ && !killed_) onComplete_();
    return;
  }
  Render(loop, fraction);
}

// Returns to time 0 and shows the start value if one was captured. No callbacks run, and a killed
// tween stays as it is.
void Tween::Rewind() {
  if (killed_) return;
  if (started_) Render(0, 0);
  time_ = 0;
  completedLoops_ = 0;
  completed_ = false;
  OnRewind();
}

// =============================================================================================
// [SECTION] sequences

Sequence::Sequence() : Tween(0) { ease_ = Ease::Linear; }

// Null, the sequence itself, and additions after the start are refused, and the call still returns
// the sequence so that chained calls go on working. Only the late addition is logged.
SequencePtr Sequence::Add(double at, TweenPtr tween) {
  if (!tween || tween.get() == this || started_) {
    if (started_) Log::Warning("tween: a sequence cannot take new tweens once it has started");
    return Self();
  }
  // Has to be set before FullDuration is read below, or an endless child would make the sequence
  // infinitely long. It also makes the manager skip the tween and drop it from its list, leaving
  // the sequence as its only driver.
  tween->inSequence = true;
  children_.push_back({at, tween});
  // Stable by start, so tweens at the same time run in the order they were added.
  std::stable_sort(children_.begin(), children_.end(), [](const Child& a, const Child& b) { return a.at < b.at; });
  // The child's length is read once, here, so its delay and loops should be set before it is
  // added. The sequence's length only grows, up to the latest end of its children.
  duration_ = std::max(duration_, at + tween->FullDuration());
  lastStart_ = at;
  return Self();
}

// Append starts at the current end, Join at the start of the tween added last. Append 1 s, Join 2
// s, Append again: the starts are 0, 0 and 2.
SequencePtr Sequence::Append(TweenPtr tween) { return Add(duration_, std::move(tween)); }
SequencePtr Sequence::Join(TweenPtr tween) { return Add(lastStart_, std::move(tween)); }
SequencePtr Sequence::Insert(float time, TweenPtr tween) {
  return Add(std::max(0.0, static_cast<double>(time)), std::move(tween));
}

namespace {
// A zero-length step whose completion is the callback.
class CallbackTween final : public Tween {
 public:
  explicit CallbackTween(double duration) : Tween(duration) {}
 protected:
  bool Capture() override { return true; }
  bool Apply(float, int) override { return true; }
};
}  // namespace

SequencePtr Sequence::AppendCallback(std::function<void()> callback) {
  // Made directly rather than through Tweens::Start, so the manager never lists it; the sequence
  // alone moves it. Rewinding clears its completion, so in a Restart loop the callback runs once
  // per loop.
  auto step = std::make_shared<CallbackTween>(0);
  step->OnComplete(std::move(callback));
  return Append(step);
}

SequencePtr Sequence::AppendInterval(float seconds) {
  // A tween that changes nothing; its duration alone moves the end of the sequence, where the next
  // Append begins. Negative lengths become 0.
  return Append(std::make_shared<CallbackTween>(std::max(0.0f, seconds)));
}

bool Sequence::Apply(float p, int) {
  // p is already eased, and the constructor's Linear ease keeps the position in step with time by
  // default. Another ease on the sequence bends the time of all its children.
  const double pos = static_cast<double>(p) * duration_;
  if (pos >= position_) {
    // Forward, children run in start order and each gets its own local time: a child at 2 with the
    // sequence at 3.5 goes to 1.5. Children that begin later are not touched.
    for (std::size_t i = 0; i < children_.size(); ++i) {
      const Child c = children_[i];  // a copy: a callback could touch the list
      if (pos >= c.at) c.tween->Goto(pos - c.at);
    }
  } else {
    // Backward, the latest child goes first, so where several change the same value the earliest
    // one has the last word. Children that never started have no start value to return to and are
    // left alone.
    for (std::size_t i = children_.size(); i-- > 0;) {
      const Child c = children_[i];
      if (c.tween->started_) c.tween->Goto(std::max(0.0, pos - c.at));
    }
  }
  position_ = pos;
  return true;
}

void Sequence::OnLoopRestart() { OnRewind(); }

void Sequence::OnRewind() {
  // Latest first, so a value several children touch ends at the first child's start.
  for (std::size_t i = children_.size(); i-- > 0;) children_[i].tween->Rewind();
  position_ = 0;
}

// Only the matching children stop. The sequence keeps its length and plays on, so a killed child
// leaves its time as a gap. A nested sequence that matches counts as one; one that does not match
// is searched in turn.
int Sequence::KillChildrenOf(const Object* target, bool complete) {
  int n = 0;
  for (auto& c : children_) {
    if (!c.tween->IsActive()) continue;
    if (c.tween->IsLinkedTo(target)) {
      c.tween->Kill(complete);
      ++n;
    } else if (auto* s = dynamic_cast<Sequence*>(c.tween.get())) {
      n += s->KillChildrenOf(target, complete);
    }
  }
  return n;
}

// =============================================================================================
// [SECTION] manager

namespace detail {

// Null when there is no engine or the system was not installed, so callers have to check.
TweenSystem* TweenSystem::Find() {
  Engine* e = Engine::TryGet();
  return e ? e->GetSubsystem<TweenSystem>() : nullptr;
}

// BeginFrame walks tweens_ by index up to its current size, so a tween appended there during the
// walk would already move in the same frame. The second list holds it back.
void TweenSystem::Add(TweenPtr tween) {
  (stepping_ ? added_ : tweens_).push_back(std::move(tween));
}

void TweenSystem::BeginFrame() {
  const Engine::Clock& c = Engine::Get().clock();
  stepping_ = true;
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    TweenPtr t = tweens_[i];  // held: a callback may kill or replace it
    // Children of a sequence are moved by that sequence; advancing them here as well would move
    // them twice.
    if (t->inSequence || !t->IsPlaying()) continue;
    t->Advance(t->isIndependentUpdate() ? c.unscaledDelta : c.delta);
  }
  stepping_ = false;
  // Killing only marks a tween, so entries stay in place while the list is walked and are removed
  // here. Tweens taken over by a sequence go too, as the sequence holds its own pointer.
  std::erase_if(tweens_, [](const TweenPtr& t) { return t->inSequence || !t->IsActive(); });
  for (auto& t : added_) tweens_.push_back(std::move(t));
  added_.clear();
}

int TweenSystem::Kill(const Object* target, bool complete) {
  int n = 0;
  auto visit = [&](std::vector<TweenPtr>& list) {
    // Completing a tween runs its callbacks, which may add to this very list. An index stays valid
    // when the vector grows, where an iterator would not, and the copied pointer keeps the tween
    // alive.
    for (std::size_t i = 0; i < list.size(); ++i) {
      TweenPtr t = list[i];
      if (t->inSequence || !t->IsActive()) continue;
      if (t->IsLinkedTo(target)) {
        t->Kill(complete);
        ++n;
      } else if (auto* s = dynamic_cast<Sequence*>(t.get())) {
        n += s->KillChildrenOf(target, complete);
      }
    }
  };
  visit(tweens_);
  visit(added_);
  return n;
}

// Entries are marked, not removed; the next BeginFrame sweeps them out.
void TweenSystem::KillAll() {
  for (auto& t : tweens_) t->Kill();
  for (auto& t : added_) t->Kill();
}

// A running sequence counts as one, whatever it contains.
int TweenSystem::ActiveCount() const {
  int n = 0;
  for (const auto& list : {&tweens_, &added_})
    for (const auto& t : *list)
      if (!t->inSequence && t->IsActive()) ++n;
  return n;
}

std::uint32_t TweenSystem::NextRandom() { return random_(); }

}  // namespace detail

TweenPtr Tweens::Start(TweenPtr tween) {
  if (auto* s = detail::TweenSystem::Find()) {
    s->Add(tween);
  } else {
    // The tween is returned even when nothing will move it, so chained setters at the call site
    // still work. The error is logged once per process instead of for every tween.
    static bool warned = false;
    if (!warned) Log::Error("tween: no tween subsystem installed (engine::InstallTweens); tweens do not move");
    warned = true;
  }
  return tween;
}

int Tweens::Kill(const Object* target, bool complete) {
  auto* s = detail::TweenSystem::Find();
  // A null target kills nothing and returns 0; it does not mean "all", which is KillAll.
  return s && target ? s->Kill(target, complete) : 0;
}
void Tweens::KillAll() {
  if (auto* s = detail::TweenSystem::Find()) s->KillAll();
}
int Tweens::ActiveCount() {
  auto* s = detail::TweenSystem::Find();
  return s ? s->ActiveCount() : 0;
}

// =============================================================================================
// [SECTION] text reveal

namespace detail {

std::vector<std::string> SplitCodePoints(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of a UTF-8 sequence: 110xxxxx is 2, 1110xxxx is 3, 11110xxx
    // is 4. The bytes C3 A9 21 split into a piece of two and a piece of one. A stray continuation
    // byte becomes a piece of its own, so the loop always advances.
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the string takes only the bytes that are left.
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<TextToken> Tokenise(const std::string& text, bool richText) {
  std::vector<TextToken> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (richText && text[i] == '<') {
      const std::size_t close = text.find('>', i + 1);
      const std::size_t reopen = text.find('<', i + 1);
      // A '<' opens a tag only if a '>' follows with something in between and no other '<' comes
      // first. In "2 < 3 <b>x" the first '<' is therefore an ordinary character and "<b>" is a
      // tag; "<>" is plain text too.
      if (close != std::string::npos && close > i + 1 && (reopen == std::string::npos || reopen > close)) {
        tokens.push_back({true, text.substr(i, close - i + 1)});
        i = close + 1;
        continue;
      }
    }
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    n = std::min(n, text.size() - i);
    tokens.push_back({false, text.substr(i, n)});
    i += n;
  }
  return tokens;
}

std::string RevealText(const std::vector<TextToken>& end, const std::vector<std::string>& start, int shown,
                       const std::vector<std::string>& scramble, const std::function<std::uint32_t()>& random) {
  int visible = 0;
  for (const auto& t : end)
    if (!t.tag) ++visible;
  std::string out;
  int emitted = 0;
  for (const auto& t : end) {
    // Stops at the first visible character beyond the limit, so tags in front of it are still
    // copied whole and never shown in pieces. For "<b>Hi</b>" with shown = 1 this gives "<b>H".
    if (!t.tag && emitted >= shown) break;
    out += t.text;
    if (!t.tag) ++emitted;
  }
  // With everything revealed, nothing may follow, not even the rest of a longer start text.
  if (shown >= visible) return out;
  const int rest = visible - emitted;
  if (!scramble.empty()) {
    // Fills up to the visible length of the end text, with new characters on every call, which
    // makes the unrevealed part flicker.
    for (int i = 0; i < rest; ++i) out += scramble[random() % scramble.size()];
  } else {
    // The new text overwrites the old from the left: "Hi" over "abc" with one character shown
    // reads "Hbc".
    for (std::size_t i = static_cast<std::size_t>(emitted); i < start.size(); ++i) out += start[i];
  }
  return out;
}

}  // namespace detail

namespace {

// An empty set, as for None, tells RevealText to keep the old text in the unrevealed part. Custom
// without characters falls back to All. A character repeated in the custom string is picked more
// often.
std::vector<std::string> ScrambleSet(ScrambleMode mode, const std::string& custom) {
  static const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz",
                           digits = "0123456789";
  switch (mode) {
    case ScrambleMode::None: return {};
    case ScrambleMode::Uppercase: return detail::SplitCodePoints(upper);
    case ScrambleMode::Lowercase: return detail::SplitCodePoints(lower);
    case ScrambleMode::Numerals: return detail::SplitCodePoints(digits);
    case ScrambleMode::Custom:
      if (!custom.empty()) return detail::SplitCodePoints(custom);
      [[fallthrough]];
    case ScrambleMode::All: return detail::SplitCodePoints(upper + lower + digits);
  }
  return {};
}

class TextTween final : public Tween {
 public:
  TextTween(Object* target, std::function<std::string()> get, std::function<void(const std::string&)> set,
            std::string end, double duration, bool richText, ScrambleMode mode, const std::string& chars)
      : Tween(duration), target_(target), get_(std::move(get)), set_(std::move(set)), endText_(std::move(end)),
        end_(detail::Tokenise(endText_, richText)), scramble_(ScrambleSet(mode, chars)) {
    for (const auto& t : end_)
      if (!t.tag) ++visible_;
  }

  const Object* TargetObject() const override { return target_.raw(); }

 protected:
  bool Capture() override {
    if (!target_) return false;
    start_ = detail::SplitCodePoints(get_());
    return true;
  }
  bool Apply(float p, int) override {
    if (!target_) return false;
    if (p >= 1) {
      set_(endText_);  // exactly the target, whatever the markup looked like
      return true;
    }
    // Rounds down, so a character appears only when its share of the time is complete: 10 visible
    // characters at p = 0.37 show 3. The clamp covers eases that dip below 0.
    const int shown = std::clamp(static_cast<int>(std::floor(p * static_cast<float>(visible_))), 0, visible_);
    set_(detail::RevealText(end_, start_, shown, scramble_, [] {
      auto* s = detail::TweenSystem::Find();
      // Without a tween system the number is 0, and the first character of the set is used
      // throughout.
      return s ? s->NextRandom() : 0u;
    }));
    return true;
  }

 private:
  Ref<Object> target_;
  std::function<std::string()> get_;
  std::function<void(const std::string&)> set_;
  // Must stay declared before end_, which the constructor builds from it; members are initialised
  // in declaration order.
  std::string endText_;
  std::vector<detail::TextToken> end_;
  std::vector<std::string> start_;
  std::vector<std::string> scramble_;
  int visible_ = 0;
};

// Hops towards a world position: the straight move is eased, each hop a parabola of `height`.
class JumpTween final : public Tween {
 public:
  JumpTween(Transform* t, Vector3 to, float height, int jumps, double duration)
      : Tween(duration), target_(t), to_(to), height_(height), jumps_(std::max(jumps, 1)) {}
  const Object* TargetObject() const override { return target_.raw(); }

 protected:
  bool Capture() override {
    if (!target_) return false;
    start_ = target_->position();
    // A relative jump treats the given vector as an offset from the position at the start.
    end_ = relative_ ? start_ + to_ : to_;
    return true;
  }
  bool Apply(float p, int) override {
    Transform* t = target_.get();
    if (!t) return false;
    Vector3 pos = start_ + (end_ - start_) * p;
    const float phase = p * static_cast<float>(jumps_);
    // hop runs from 0 to 1 within each jump, and 4 * hop * (1 - hop) peaks at 1 halfway. With 2
    // jumps, p = 0.25 gives phase 0.5 and the full height, while p = 0.5 gives hop 0, back on the
    // straight line. As p is eased, the hops follow the ease as well.
    const float hop = phase - std::floor(phase);
    if (p > 0 && p < 1) pos.y += height_ * 4 * hop * (1 - hop);
    // Lands on the stored end exactly, without rounding error and without overshoot from eases
    // that go past 1.
    t->SetPosition(p >= 1 ? end_ : pos);
    return true;
  }

 private:
  Ref<Transform> target_;
  Vector3 to_, start_{0}, end_{0};
  float height_;
  int jumps_;
};

}  // namespace

TweenPtr Tweens::Text(Object* target, std::function<std::string()> get, std::function<void(const std::string&)> set,
                      std::string end, float duration, bool richText, ScrambleMode scramble,
                      std::string scrambleChars) {
  return Start(std::make_shared<TextTween>(target, std::move(get), std::move(set), std::move(end), duration, richText,
                                           scramble, scrambleChars));
}

// =============================================================================================
// [SECTION] factories

TweenPtr Tweens::To(Object* target, std::function<float()> get, std::function<void(const float&)> set, float end,
                    float duration) {
  return Start(std::make_shared<ValueTween<float>>(target, std::move(get), std::move(set), end, duration));
}
TweenPtr Tweens::To(Object* target, std::function<Vector3()> get, std::function<void(const Vector3&)> set,
                    Vector3 end, float duration) {
  return Start(std::make_shared<ValueTween<Vector3>>(target, std::move(get), std::move(set), end, duration));
}
TweenPtr Tweens::To(Object* target, std::function<Color()> get, std::function<void(const Color&)> set, Color end,
                    float duration) {
  // Colours are tweened as four plain numbers and converted at both ends, so alpha moves together
  // with the other channels.
  return Start(std::make_shared<ValueTween<Vector4>>(
      target, [get = std::move(get)] { return get().ToVector(); },
      [set = std::move(set)](const Vector4& v) { set(Color(v.x, v.y, v.z, v.w)); }, end.ToVector(), duration));
}

namespace {
template <int Axis>
TweenPtr AxisTween(Transform* t, float to, float duration, bool local) {
  Ref<Transform> ref(t);
  auto get = [ref, local] { return local ? ref->localPosition()[Axis] : ref->position()[Axis]; };
  auto set = [ref, local](const float& v) {
    // The whole position is read again on every step and only one axis replaced, so tweens on
    // different axes of the same transform can run together. Move and LocalMove write all three
    // axes.
    Vector3 p = local ? ref->localPosition() : ref->position();
    p[Axis] = v;
    if (local) ref->SetLocalPosition(p);
    else ref->SetPosition(p);
  };
  return Tweens::To(t, get, set, to, duration);
}
}  // namespace

TweenPtr Tweens::Scale(Transform* t, Vector3 to, float duration) {
  Ref<Transform> ref(t);
  return To(t, [ref] { return ref->localScale(); }, [ref](const Vector3& v) { ref->SetLocalScale(v); }, to, duration);
}
TweenPtr Tweens::Scale(Transform* t, float to, float duration) { return Scale(t, Vector3(to), duration); }
TweenPtr Tweens::Move(Transform* t, Vector3 to, float duration) {
  Ref<Transform> ref(t);
  return To(t, [ref] { return ref->position(); }, [ref](const Vector3& v) { ref->SetPosition(v); }, to, duration);
}
TweenPtr Tweens::MoveX(Transform* t, float to, float duration) { return AxisTween<0>(t, to, duration, false); }
TweenPtr Tweens::MoveY(Transform* t, float to, float duration) { return AxisTween<1>(t, to, duration, false); }
TweenPtr Tweens::MoveZ(Transform* t, float to, float duration) { return AxisTween<2>(t, to, duration, false); }
TweenPtr Tweens::LocalMove(Transform* t, Vector3 to, float duration) {
  Ref<Transform> ref(t);
  return To(t, [ref] { return ref->localPosition(); }, [ref](const Vector3& v) { ref->SetLocalPosition(v); }, to,
            duration);
}
TweenPtr Tweens::LocalMoveX(Transform* t, float to, float duration) { return AxisTween<0>(t, to, duration, true); }
TweenPtr Tweens::LocalMoveY(Transform* t, float to, float duration) { return AxisTween<1>(t, to, duration, true); }
TweenPtr Tweens::LocalMoveZ(Transform* t, float to, float duration) { return AxisTween<2>(t, to, duration, true); }
TweenPtr Tweens::Jump(Transform* t, Vector3 to, float height, int jumps, float duration) {
  return Start(std::make_shared<JumpTween>(t, to, height, jumps, duration));
}

SequencePtr Tweens::NewSequence() {
  auto s = std::make_shared<Sequence>();
  // Registered while still empty, so it has to be filled before the manager first moves it; once
  // started, Add refuses new tweens.
  Start(s);
  return s;
}

void RegisterTweenTypes() {}

void InstallTweens(Engine& engine) {
  // A second system would have its own lists, while Find returns just one, so a repeated install
  // is refused.
  if (engine.GetSubsystem<detail::TweenSystem>()) {
    Log::Warning("tween: already installed");
    return;
  }
  engine.AddSubsystem(std::make_unique<detail::TweenSystem>());
}

}  // namespace engine
