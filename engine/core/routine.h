#pragma once
// Routines: C++20 coroutines stepped by the engine once per frame, the host engine's coroutines.
//
//   engine::Routine Blink() {
//     co_await engine::WaitForSeconds(0.5f);      // game time: slowed by the time scale
//     co_await engine::WaitForSecondsRealtime(1);  // real time: not slowed
//     co_await engine::WaitUntil([&] { return ready; });
//     co_await engine::NextFrame();
//     co_await engine::EndOfFrame();               // after the frame is drawn
//     co_await *request;                           // any AsyncOperation, e.g. a web request
//     co_await StartRoutine(Other());              // another routine, until it ends
//   }
//
// Every wait lasts at least until the next frame. A routine belongs to the behaviour that started
// it and never outlives it.
#include <coroutine>
#include <functional>
#include <memory>

namespace engine {

class Behaviour;

// Something that finishes later (a scene load, a web request); routines can wait for it.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const = 0;
  virtual float progress() const { return isDone() ? 1.0f : 0.0f; }
};

namespace detail {
struct RoutineState;
}

class Routine {
 public:
  struct promise_type {
    detail::RoutineState* state = nullptr;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Routine& operator=(Routine&&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  Handle Release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Names one started routine; empty when the routine did not start. Awaitable: waits for its end.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const;
  explicit operator bool() const { return !state_.expired(); }

  bool await_ready() const { return !IsRunning(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const {}

 private:
  friend class Behaviour;
  friend class Engine;
  std::weak_ptr<detail::RoutineState> state_;
};

namespace detail {
enum class WaitKind { NextFrame, GameTime, RealTime, Until, EndOfFrame, FixedUpdate, Async, Routine };
void SetWait(Routine::Handle h, WaitKind kind, double seconds = 0, std::function<bool()> predicate = {},
             const AsyncOperation* op = nullptr, std::weak_ptr<RoutineState> inner = {});
}  // namespace detail

struct WaitForSeconds {
  explicit WaitForSeconds(float s) : seconds(s) {}
  float seconds;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::GameTime, seconds); }
  void await_resume() const {}
};

struct WaitForSecondsRealtime {
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  float seconds;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::RealTime, seconds); }
  void await_resume() const {}
};

struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) { detail::SetWait(h, detail::WaitKind::Until, 0, std::move(predicate)); }
  void await_resume() const {}
};

struct WaitWhile {
  explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) {
    detail::SetWait(h, detail::WaitKind::Until, 0, [p = std::move(predicate)] { return !p(); });
  }
  void await_resume() const {}
};

struct NextFrame {
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::NextFrame); }
  void await_resume() const {}
};

struct EndOfFrame {
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::EndOfFrame); }
  void await_resume() const {}
};

struct WaitForFixedUpdate {
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::FixedUpdate); }
  void await_resume() const {}
};

struct AsyncOperationAwaiter {
  const AsyncOperation& op;
  bool await_ready() const { return false; }
  void await_suspend(Routine::Handle h) const { detail::SetWait(h, detail::WaitKind::Async, 0, {}, &op); }
  void await_resume() const {}
};

// `co_await *operation` waits until operation.isDone(). The operation must outlive the wait
// (hold it in a local of the routine).
inline AsyncOperationAwaiter operator co_await(const AsyncOperation& op) { return {op}; }

}  // namespace engine
