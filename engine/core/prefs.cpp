#include "engine/core/prefs.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/detail/engine_internals.h"
#include "engine/core/files.h"
#include "engine/core/json_parse.h"
#include "engine/core/log.h"

namespace engine {
namespace {

std::filesystem::path PrefsPath() { return std::filesystem::path(Engine::Get().dataPath()) / "prefs.json"; }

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
  // Entries are two levels deep; the bound keeps a hostile file from the recursive writer.
  std::string error;
  std::optional<nlohmann::json> j = ParseJson(read.text, {}, &error);
  if (j && j->is_object()) return std::move(*j);
  if (j) error = "not a JSON object";
  Log::Warningf("prefs: {}: {}; starting with no preferences", path.string(), error);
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
