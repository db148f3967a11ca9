// Pointer state and the one Feed path. Events are queued with the frame they were fed in and
// applied at a frame start: by the input subsystem's BeginFrame when installed, otherwise lazily
// at the first query of a frame (so a bare engine in a test still sees fed events next frame).
#include "engine/input/input.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/core.h"
#include "engine/input/detail/input_state.h"

namespace engine {
namespace detail {

// Turns a queue of pointer events into per-frame state that the Input queries read. Feed stamps
// each event with the current frame and queues it, and ApplyFrame later folds the due ones into a
// single process-wide InputState. The queries call EnsureCurrent first, which does nothing once
// the frame has been applied. The rest parses JSON scripts and replays them through Feed from
// InputSubsystem::BeginFrame, which must feed before it applies so that scripted events count in
// the same frame.
InputState& GetInputState() {
  static InputState state;
  return state;
}

// Without an engine the frame stays 0, so events fed then remain queued: 0 is not below 0.
static int CurrentFrame() { return Engine::TryGet() ? Time::frameCount() : 0; }

// Also drops queued events and puts appliedFrame back to -1, so frame 0 can be applied again.
void InputState::Reset() { *this = InputState(); }

void InputState::ApplyFrame(int frame, bool includeFedThisFrame) {
  // Runs once per frame number; a second pass would clear down and up while the frame is still
  // being read.
  if (appliedFrame == frame) return;
  appliedFrame = frame;
  // Taken before any event is applied, so the touch delta spans all the moves of this frame.
  previous = position;
  down = up = false;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const Pending& e = pending[i];
    if (e.fedFrame < frame || (includeFedThisFrame && e.fedFrame == frame)) {
      Apply(e);
    } else {
      // Compacts in place: kept never passes i, so no unread event is overwritten and the feeding
      // order survives.
      pending[kept++] = e;
    }
  }
  pending.resize(kept);
}

void InputState::Apply(const Pending& e) {
  switch (e.type) {
    case PointerEventType::Down:
      // A second Down while held only moves the pointer; it raises no new press and keeps the
      // delta.
      if (!held) {
        down = true;
        // A press is where the finger lands: no drag delta from wherever the pointer was before.
        previous = e.position;
      }
      held = true;
      position = e.position;
      break;
    case PointerEventType::Move:
      position = e.position;
      break;
    case PointerEventType::Up:
      position = e.position;
      // An Up without a press moves the pointer but reports no release.
      if (held) up = true;
      held = false;
      break;
  }
}

void InputState::EnsureCurrent() { ApplyFrame(CurrentFrame(), false); }

}  // namespace detail

using detail::GetInputState;

bool Input::GetMouseButton(int button) {
  auto& s = GetInputState();
  s.EnsureCurrent();
  return button == 0 && s.held;
}

bool Input::GetMouseButtonDown(int button) {
  auto& s = GetInputState();
  s.EnsureCurrent();
  return button == 0 && s.down;
}

bool Input::GetMouseButtonUp(int button) {
  auto& s = GetInputState();
  s.EnsureCurrent();
  return button == 0 && s.up;
}

Vector3 Input::mousePosition() {
  auto& s = GetInputState();
  s.EnsureCurrent();
  return Vector3(s.position, 0);
}

int Input::touchCount() {
  auto& s = GetInputState();
  s.EnsureCurrent();
  // Counting the release frame lets a caller still fetch the touch and see its Ended phase.
  return (s.held || s.up) ? 1 : 0;
}

Touch Input::GetTouch(int index) {
  auto& s = GetInputState();
  s.EnsureCurrent();
  Touch t;
  if (index != 0 || !(s.held || s.up)) {
    Log::Errorf("input: GetTouch({}) with {} touches", index, (s.held || s.up) ? 1 : 0);
    return t;
  }
  t.position = s.position;
  t.deltaPosition = s.position - s.previous;
  // Ended is tested first: a Down and Up applied in one frame set both flags, and the touch then
  // reads Ended, not Began.
  if (s.up) t.phase = TouchPhase::Ended;
  else if (s.down) t.phase = TouchPhase::Began;
  else if (t.deltaPosition != Vector2(0)) t.phase = TouchPhase::Moved;
  else t.phase = TouchPhase::Stationary;
  return t;
}

void Input::Feed(PointerEventType type, Vector2 pixels) {
  GetInputState().pending.push_back({type, pixels, detail::CurrentFrame()});
}

// ---------------------------------------------------------------------------------------------
// Scripts

std::optional<std::string> ParseInputScript(const std::string& jsonText, std::vector<ScriptedPointerEvent>& out) {
  out.clear();
  nlohmann::json j = nlohmann::json::parse(jsonText, nullptr, false);
  if (j.is_discarded()) return "input script is not valid JSON";
  if (!j.is_array()) return "input script must be a JSON list of events";
  // Collected locally, so an error in a late event leaves `out` empty rather than half filled.
  std::vector<ScriptedPointerEvent> events;
  for (std::size_t i = 0; i < j.size(); ++i) {
    const auto& e = j[i];
    const std::string where = "input event " + std::to_string(i) + ": ";
    if (!e.is_object()) return where + "expected an object";
    ScriptedPointerEvent ev;
    const bool hasFrame = e.contains("frame"), hasTime = e.contains("time");
    // Equal flags mean both keys or neither are present.
    if (hasFrame == hasTime) return where + "needs exactly one of \"frame\" and \"time\"";
    if (hasFrame) {
      // Read as long long so the range check comes before narrowing to int; 3.0 is refused because
      // JSON holds it as a float.
      if (!e["frame"].is_number_integer() || e["frame"].get<long long>() < 0 || e["frame"].get<long long>() > INT32_MAX)
        return where + "\"frame\" must be a whole number >= 0";
      ev.frame = e["frame"].get<int>();
    } else {
      if (!e["time"].is_number() || e["time"].get<double>() < 0) return where + "\"time\" must be a number >= 0";
      ev.time = e["time"].get<double>();
    }
    auto type = e.find("type");
    if (type == e.end() || !type->is_string()) return where + "\"type\" must be \"down\", \"move\" or \"up\"";
    const std::string t = type->get<std::string>();
    if (t == "down") ev.type = PointerEventType::Down;
    else if (t == "move") ev.type = PointerEventType::Move;
    else if (t == "up") ev.type = PointerEventType::Up;
    else return where + "\"type\" must be \"down\", \"move\" or \"up\", got \"" + t + "\"";
    for (const char* axis : {"x", "y"}) {
      auto v = e.find(axis);
      if (v == e.end() || !v->is_number()) return where + "\"" + axis + "\" must be a number (pixels)";
    }
    ev.position = Vector2(e["x"].get<float>(), e["y"].get<float>());
    events.push_back(ev);
  }
  out = std::move(events);
  return std::nullopt;
}

class InputSubsystem : public Subsystem {
 public:
  // The state outlives any engine, so it is reset at both ends to keep held buttons and old frame
  // numbers from reaching the next one.
  InputSubsystem() { GetInputState().Reset(); }
  ~InputSubsystem() override { GetInputState().Reset(); }

  void BeginFrame() override {
    const int frame = Time::frameCount();
    const double now = Time::realtimeSinceStartupAsDouble();
    // In file order: an event waits for the ones before it, so a script reads top to bottom.
    while (next_ < script_.size()) {
      const ScriptedPointerEvent& e = script_[next_];
      // Comparing with <= lets a late frame catch up. The small tolerance absorbs rounding: a
      // clock at 0.9999999999999999 still releases an event set for 1.0.
      const bool due = e.frame ? *e.frame <= frame : *e.time <= now + 1e-9;
      // With frame 10 listed before frame 5, both are fed in frame 10.
      if (!due) break;
      Input::Feed(e.type, e.position);
      ++next_;
    }
    // Passing true takes in the events just fed, which carry this same frame number.
    GetInputState().ApplyFrame(frame, true);
  }

  // Replay restarts at the first event; events already fed from an earlier script stay queued.
  void SetScript(std::vector<ScriptedPointerEvent> events) {
    script_ = std::move(events);
    next_ = 0;
  }

 private:
  std::vector<ScriptedPointerEvent> script_;
  std::size_t next_ = 0;
};

InputSubsystem* InstallInput(Engine& engine) {
  // Returning the existing subsystem avoids a second constructor run, which would reset live
  // pointer state.
  if (auto* existing = engine.GetSubsystem<InputSubsystem>()) return existing;
  return engine.AddSubsystem(std::make_unique<InputSubsystem>());
}

void SetInputScript(Engine& engine, std::vector<ScriptedPointerEvent> events) {
  InstallInput(engine)->SetScript(std::move(events));
}

std::optional<std::string> LoadInputScript(Engine& engine, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the input script " + path;
  std::stringstream text;
  text << in.rdbuf();
  std::vector<ScriptedPointerEvent> events;
  // Parsing comes before installing, so a bad file leaves the current script running and installs
  // nothing.
  if (auto error = ParseInputScript(text.str(), events)) return path + ": " + *error;
  SetInputScript(engine, std::move(events));
  return std::nullopt;
}

}  // namespace engine
