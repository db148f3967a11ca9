#include "engine/core/prefs.h"

#include <filesystem>

#include "engine/core/detail/engine_internals.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {
namespace {

std::filesystem::path PrefsPath() { return std::filesystem::path(Engine::Get().dataPath()) / "prefs.json"; }

nlohmann::json& Store() {
  auto& slot = Engine::Get().internals().prefs;
  if (!slot) {
    slot = nlohmann::json::object();
    if (auto text = files::ReadText(PrefsPath())) {
      nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
      if (j.is_object())
        slot = std::move(j);
      else
        Log::Warningf("prefs: {} is not valid JSON; starting with no preferences", PrefsPath().string());
    }
  }
  return *slot;
}

void Persist() {
  auto result = files::WriteAtomically(PrefsPath(), Store().dump(2));
  if (!result.ok) Log::Errorf("prefs: {}", result.error);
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
    return v->is_number() ? v->get<T>() : fallback;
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
