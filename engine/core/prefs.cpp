#include "engine/core/prefs.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/detail/engine_internals.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {
namespace {

std::filesystem::path PrefsPath() { return std::filesystem::path(Engine::Get().dataPath()) / "prefs.json"; }

// Entries are two levels deep; the bound only keeps a hostile file from reaching the recursive
// writer (which would overflow the stack on the next change).
constexpr int kMaxDepth = 256;

// The DOM parser, refusing nesting deeper than kMaxDepth.
class BoundedDom {
 public:
  using json = nlohmann::json;
  explicit BoundedDom(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  template <class E>
  bool parse_error(std::size_t pos, const std::string& token, const E& ex) {
    return dom_.parse_error(pos, token, ex);
  }
  bool tooDeep() const { return depth_ > kMaxDepth; }

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
};

nlohmann::json Load() {
  Engine::Internals& in = Engine::Get().internals();
  const std::filesystem::path path = PrefsPath();
  files::RemoveStaleTemporaries(path);
  files::ReadResult read = files::ReadFile(path, files::kDataFileLimit);
  if (read.status == files::ReadStatus::Missing) return nlohmann::json::object();
  if (!read.ok()) {
    // It may hold the player's choices (consent); keep it for a run that can read it.
    in.prefsHeld = true;
    Log::Errorf("prefs: {}; starting with no preferences, and this run does not write them", read.error);
    return nlohmann::json::object();
  }
  nlohmann::json j;
  BoundedDom dom(j);
  const bool parsed = nlohmann::json::sax_parse(read.text, &dom, nlohmann::json::input_format_t::json, true);
  if (dom.tooDeep()) {
    Log::Warningf("prefs: {} nests deeper than {} levels; starting with no preferences", path.string(), kMaxDepth);
  } else if (!parsed || !j.is_object()) {
    Log::Warningf("prefs: {} is not a JSON object; starting with no preferences", path.string());
  } else {
    return j;
  }
  return nlohmann::json::object();
}

nlohmann::json& Store() {
  auto& slot = Engine::Get().internals().prefs;
  if (!slot) slot = Load();
  return *slot;
}

void Persist() {
  Store();
  if (Engine::Get().internals().prefsHeld) return;  // said once, at load
  auto result = files::WriteAtomically(PrefsPath(), Store().dump(2));
  if (!result.ok) Log::Errorf("prefs: {}", result.error);
}

// A number outside the type's range has no value of the type (converting it is undefined).
template <class T>
bool InRange(const nlohmann::json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= std::numeric_limits<T>::lowest() && i <= std::numeric_limits<T>::max();
  }
  const double d = v.get<double>();
  if constexpr (std::is_integral_v<T>) {
    // Truncation toward zero must land in range.
    return d > static_cast<double>(std::numeric_limits<T>::min()) - 1 &&
           d < static_cast<double>(std::numeric_limits<T>::max()) + 1;
  } else {
    return std::fabs(d) <= static_cast<double>(std::numeric_limits<T>::max());
  }
}

// Stored as {"type": value} so an int and a float under one key stay distinct, as on devices.
template <class T>
T Get(const std::string& key, const char* type, T fallback) {
  const nlohmann::json& s = Store();
  auto it = s.find(key);
  if (it == s.end() || !it->is_object()) return fallback;
  auto v = it->find(type);
  if (v == it->end()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return v->is_string() ? v->get<std::string>() : fallback;
  } else {
    if (!v->is_number()) return fallback;
    if (!InRange<T>(*v)) {
      Log::Warningf("prefs: {}: \"{}\" holds {}, outside the range of {}; using the default", PrefsPath().string(), key,
                    v->dump(), type);
      return fallback;
    }
    return v->get<T>();
  }
}

template <class T>
void Set(const std::string& key, const char* type, const T& value) {
  nlohmann::json entry = nlohmann::json::object();
  entry[type] = value;
  Store()[key] = std::move(entry);
  Persist();
}

}  // namespace

int Prefs::GetInt(const std::string& key, int fallback) { return Get<int>(key, "int", fallback); }
float Prefs::GetFloat(const std::string& key, float fallback) { return Get<float>(key, "float", fallback); }
std::string Prefs::GetString(const std::string& key, const std::string& fallback) {
  return Get<std::string>(key, "string", fallback);
}
void Prefs::SetInt(const std::string& key, int value) { Set(key, "int", value); }
void Prefs::SetFloat(const std::string& key, float value) { Set(key, "float", value); }
void Prefs::SetString(const std::string& key, const std::string& value) { Set(key, "string", value); }
bool Prefs::HasKey(const std::string& key) { return Store().contains(key); }
void Prefs::DeleteKey(const std::string& key) {
  if (Store().erase(key) > 0) Persist();
}
void Prefs::DeleteAll() {
  Store() = nlohmann::json::object();
  Persist();
}
void Prefs::Save() { Persist(); }

}  // namespace engine
