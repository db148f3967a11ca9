#pragma once
// engine/tween: values that move over time (scale, position, jumps, fills, fades, text reveals),
// sequences of them, and the manager that steps them once per frame before Update.
//
//   Tweens::Scale(hand, 0.8f, 0.6f)->OnComplete([this] { StartLine(); });
//   auto seq = Tweens::NewSequence();
//   seq->Append(Tweens::LocalMoveY(hand, -3, 1)->SetRelative()->SetEase(Ease::OutSine))
//      ->Join(Tweens::Fade(line, 0, 0.6f))->AppendCallback([] { ... })->SetLoops(-1);
//
// Time: game time by default (Time::deltaTime, so a time scale of 0 holds the tween);
// SetUpdate(true) runs it on real time. A tween created during frame N first moves in frame N+1
// and reads its start value then, so chained relative moves build on each other.
//
// Targets are held by engine::Ref: a tween whose target is destroyed ends without touching it and
// without its callbacks. Callbacks that capture other objects should SetLink() to their owner.
// Tween handles (TweenPtr) stay valid after the tween ends; calls on an ended tween do nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace engine {

// The usual easing curves (computed by tweeny).
enum class Ease {
  Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart, InExpo, OutExpo, InOutExpo, InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack, InElastic, OutElastic, InOutElastic, InBounce, OutBounce, InOutBounce
};
// `t` in 0..1 mapped through the curve; 0 maps to 0 and 1 to 1 (Back and Elastic overshoot between).
float Evaluate(Ease ease, float t);

// Restart: every loop starts again from the start value. Yoyo: every other loop runs backwards.
enum class LoopType { Restart, Yoyo };

class Tween;
class Sequence;
using TweenPtr = std::shared_ptr<Tween>;
using SequencePtr = std::shared_ptr<Sequence>;

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;

  // Default OutQuad, as the host tweening library.
  TweenPtr SetEase(Ease ease);
  // true: real time, unaffected by the time scale.
  TweenPtr SetUpdate(bool independentUpdate);
  // Game (or real) seconds before it starts moving; the start value is read when it does.
  TweenPtr SetDelay(float seconds);
  // Total loops, -1 for endless. Inside a sequence an endless child counts as one loop.
  TweenPtr SetLoops(int loops, LoopType type = LoopType::Restart);
  // The end value is an offset from the start value.
  TweenPtr SetRelative(bool relative = true);
  // Kill(target) finds the tween by this object; when it is destroyed the tween ends.
  TweenPtr SetLink(Object* owner);
  // After the last loop; not after Kill() nor when a target was destroyed.
  TweenPtr OnComplete(std::function<void()> callback);
  // After every loop, the last included.
  TweenPtr OnStepComplete(std::function<void()> callback);

  // Ends the tween where it is; with `complete`, first jumps to its end and calls OnComplete.
  void Kill(bool complete = false);
  void Pause() { paused_ = true; }
  void Play() { paused_ = false; }
  // Running (or paused, or waiting for its delay): not completed nor killed.
  bool IsActive() const { return !killed_ && !completed_; }
  bool IsComplete() const { return completed_; }
  bool IsPlaying() const { return IsActive() && !paused_; }
  // Seconds of one loop (without delay).
  float Duration() const { return static_cast<float>(duration_); }
  int CompletedLoops() const { return completedLoops_; }
  bool isIndependentUpdate() const { return independent_; }
  bool IsLinkedTo(const Object* object) const;
  // The object the tween writes to, for Kill(target); nullptr for sequences and callbacks.
  virtual const Object* TargetObject() const { return nullptr; }

  // --- used by the manager and by sequences --------------------------------------------------
  // Moves to `time` seconds from the tween's start (delay included), firing callbacks on the way
  // when moving forwards.
  void Goto(double time);
  void Advance(double dt) { Goto(time_ + dt); }
  // Back to the start value of its first loop, as a restarting sequence needs.
  void Rewind();
  // Delay plus every loop; infinite for endless tweens.
  double FullDuration() const;
  bool inSequence = false;

 protected:
  explicit Tween(double duration) : duration_(duration < 0 ? 0 : duration) {}
  // Reads the start values; false when the target is gone (the tween then ends).
  virtual bool Capture() = 0;
  // Writes the value at eased progress `p` of loop `loop`; false when the target is gone.
  virtual bool Apply(float p, int loop) = 0;
  virtual void OnRewind() {}
  // A restarting loop begins again (sequences rewind their children).
  virtual void OnLoopRestart() {}
  virtual bool TargetAlive() const { return true; }
  bool relative_ = false;
  Ease ease_ = Ease::OutQuad;

 private:
  void Render(int loop, double fraction);
  bool EndWithoutCallbacks();
  double duration_;
  double delay_ = 0;
  double time_ = 0;
  int loops_ = 1;
  LoopType loopType_ = LoopType::Restart;
  int completedLoops_ = 0;
  bool started_ = false;
  bool completed_ = false;
  bool killed_ = false;
  bool paused_ = false;
  bool independent_ = false;
  bool hasLink_ = false;
  Ref<Object> link_;
  std::function<void()> onComplete_;
  std::function<void()> onStepComplete_;
  friend class Sequence;
};

// A tween of any value with a getter and setter, bound to a target object.
// T: float, Vector2, Vector3, Vector4 or Color (anything with + - and * float).
template <class T>
class ValueTween : public Tween {
 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(const T&)>;
  ValueTween(Object* target, Getter get, Setter set, T end, double duration)
      : Tween(duration), target_(target), get_(std::move(get)), set_(std::move(set)), end_(end) {}

 protected:
  bool TargetAlive() const override { return target_.get() != nullptr; }

 public:
  const Object* TargetObject() const override { return target_.raw(); }

 protected:
  bool Capture() override {
    if (!TargetAlive()) return false;
    start_ = get_();
    to_ = relative_ ? start_ + end_ : end_;
    return true;
  }
  bool Apply(float p, int) override {
    if (!TargetAlive()) return false;
    set_(start_ + (to_ - start_) * p);
    return true;
  }

 private:
  Ref<Object> target_;
  Getter get_;
  Setter set_;
  T end_, start_{}, to_{};
};

// Reveals `text` over the duration: the first n characters of the target text, then (with
// scrambling) random characters for the rest, or else the remainder of the starting text. With rich
// text, markup tags of the target count as no characters and appear whole; the last frame always
// shows exactly the target text. Characters are UTF-8 code points, never split.
enum class ScrambleMode { None, All, Uppercase, Lowercase, Numerals, Custom };

class Sequence : public Tween {
 public:
  Sequence();
  // After everything added so far.
  SequencePtr Append(TweenPtr tween);
  // At the same start as the last appended or joined tween.
  SequencePtr Join(TweenPtr tween);
  // At `time` seconds from the sequence's start.
  SequencePtr Insert(float time, TweenPtr tween);
  SequencePtr AppendCallback(std::function<void()> callback);
  SequencePtr AppendInterval(float seconds);
  // Kills children (at any depth) whose target or link is `target`; the sequence goes on.
  int KillChildrenOf(const Object* target, bool complete);

 protected:
  bool Capture() override { return true; }
  bool Apply(float p, int loop) override;
  void OnRewind() override;
  void OnLoopRestart() override;

 private:
  struct Child {
    double at;
    TweenPtr tween;
  };
  SequencePtr Add(double at, TweenPtr tween);
  SequencePtr Self() { return std::static_pointer_cast<Sequence>(shared_from_this()); }
  std::vector<Child> children_;
  double lastStart_ = 0;
  double position_ = 0;  // where the sequence was last rendered, seconds into one loop
};

// Factory functions and control of all tweens. All need the tween subsystem (InstallTweens).
class Tweens {
 public:
  // --- generic ------------------------------------------------------------------------------
  static TweenPtr To(Object* target, std::function<float()> get, std::function<void(const float&)> set, float end,
                     float duration);
  static TweenPtr To(Object* target, std::function<Vector3()> get, std::function<void(const Vector3&)> set,
                     Vector3 end, float duration);
  static TweenPtr To(Object* target, std::function<Color()> get, std::function<void(const Color&)> set, Color end,
                     float duration);
  // A text reveal through any getter/setter (the UI's Text has its own overload in ui_tweens.h).
  static TweenPtr Text(Object* target, std::function<std::string()> get, std::function<void(const std::string&)> set,
                       std::string end, float duration, bool richText = true,
                       ScrambleMode scramble = ScrambleMode::None, std::string scrambleChars = {});

  // --- transforms ---------------------------------------------------------------------------
  static TweenPtr Scale(Transform* t, Vector3 to, float duration);   // local scale
  static TweenPtr Scale(Transform* t, float to, float duration);     // uniform
  static TweenPtr Move(Transform* t, Vector3 to, float duration);    // world position
  static TweenPtr MoveX(Transform* t, float to, float duration);
  static TweenPtr MoveY(Transform* t, float to, float duration);
  static TweenPtr MoveZ(Transform* t, float to, float duration);
  static TweenPtr LocalMove(Transform* t, Vector3 to, float duration);  // in the parent's axes
  static TweenPtr LocalMoveX(Transform* t, float to, float duration);
  static TweenPtr LocalMoveY(Transform* t, float to, float duration);
  static TweenPtr LocalMoveZ(Transform* t, float to, float duration);
  // `jumps` hops of `height` world units while moving to world position `to`; ends exactly there.
  static TweenPtr Jump(Transform* t, Vector3 to, float height, int jumps, float duration);

  static SequencePtr NewSequence();

  // Ends every tween whose target (or link) is `target`; with `complete`, each first jumps to its
  // end and calls OnComplete. Returns how many ended.
  static int Kill(const Object* target, bool complete = false);
  static void KillAll();
  // Running tweens (not in sequences), for tests and dumps.
  static int ActiveCount();
  // Starts a tween made outside the factories (a custom Tween subclass).
  static TweenPtr Start(TweenPtr tween);
};

// Registers nothing content needs yet; kept so every module is wired the same way.
void RegisterTweenTypes();
// Installs the subsystem that steps tweens at the start of every frame. Once per Engine.
void InstallTweens(Engine& engine);

}  // namespace engine
