// SharedUtils, the settings-asset lookup, the Endpoints asset and the process-state anchor.
#include "framework/shared/shared.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "framework/shared/detail/process_state.h"

namespace Tovanworks::Shared {
namespace detail {
namespace {

// The function-local static is built on first use, so a registration made during static
// initialization finds a ready list. The list belongs to the process, not to an engine, and keeps
// its entries when an engine ends.
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

// An engine subsystem whose only job is to end with the engine.
class ProcessStateAnchor : public engine::Subsystem {
 public:
  // Runs the resets in registration order while the owning engine is being destroyed.
  ~ProcessStateAnchor() override {
    for (auto reset : Resets()) reset();
  }
};

}  // namespace

void AddProcessReset(void (*reset)()) {
  auto& r = Resets();
  // Compares function addresses, so registering the same function again, as each new engine's
  // first TouchProcessState does, does not make it run twice.
  if (std::find(r.begin(), r.end(), reset) == r.end()) r.push_back(reset);
}

void TouchProcessState() {
  engine::Engine* e = engine::Engine::TryGet();
  // Without an engine there is nothing to tie to and the call does nothing. An existing anchor
  // ends the call early, which makes repeated calls cheap and keeps it to one anchor per engine.
  if (!e || e->GetSubsystem<ProcessStateAnchor>()) return;
  AddProcessReset(&SharedUtils::ResetToInitialValues);
  e->AddSubsystem(std::make_unique<ProcessStateAnchor>());
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// SharedUtils

namespace {
constexpr std::string_view kPrefixKVN = "Kelvane: ";
constexpr std::string_view kPrefixNB = "Monivex: ";

// Tests the switch before building the text, so a muted call allocates nothing.
void Line(std::string_view prefix, std::string_view message) {
  if (!SharedUtils::EnableLogs) return;
  std::string text;
  text.reserve(prefix.size() + message.size());
  text.append(prefix).append(message);
  engine::Log::Info(text);
}

bool HasFailureWord(std::string_view query, bool testFailed) {
  std::string lower(query);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  if (testFailed && has("failed")) return true;
  return has("sorry") || has("invalid") || has("mismatch");
}
}  // namespace

void SharedUtils::ShowMessage_KVN(std::string_view message) { Line(kPrefixKVN, message); }
void SharedUtils::ShowWarning_KVN(std::string_view message) { Line(kPrefixKVN, message); }
void SharedUtils::ShowError_KVN(std::string_view message) { Line(kPrefixKVN, message); }
void SharedUtils::ShowMessage_NB(std::string_view message) { Line(kPrefixNB, message); }
void SharedUtils::ShowWarning_NB(std::string_view message) { Line(kPrefixNB, message); }
void SharedUtils::ShowError_NB(std::string_view message) { Line(kPrefixNB, message); }

// The flag is inverted on the way in. With ignore set, "Request failed" is no error, but "Invalid
// request: failed" still is, through "invalid".
bool SharedUtils::HasError_KVN(std::string_view query, bool ignore) { return HasFailureWord(query, !ignore); }
bool SharedUtils::HasError_NB(std::string_view query) { return HasFailureWord(query, true); }

std::string SharedUtils::GetSavePath() {
  // Makes a relative root absolute first, so that it has a parent folder to step up to. With the
  // root "/game/resources/" the result is "/game/ProjectSettings/ProjectMeta.asset".
  const std::filesystem::path data = std::filesystem::absolute(engine::Resources::root()).lexically_normal();
  // "resources/" and "resources" name the same folder; its parent is the project's root.
  const std::filesystem::path folder = data.has_filename() ? data : data.parent_path();
  return (folder.parent_path() / "ProjectSettings" / "ProjectMeta.asset").string();
}

std::optional<ProjectMeta> SharedUtils::GetMeta() {
  const std::string path = GetSavePath();
  std::error_code ec;
  // The error_code form reports a file system error as false instead of throwing, so a path that
  // cannot be examined counts as no file and is not logged.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = engine::files::ReadText(path);
  // Parsing runs with exceptions off, so bad text comes back as a discarded value. That is tested
  // first below, which keeps it from reaching FromJson.
  const engine::Json j = text ? engine::Json::parse(*text, nullptr, false) : engine::Json();
  ProjectMeta meta;
  if (j.is_discarded() || !engine::FromJson(j, meta).ok()) {
    ShowError_KVN("Project meta file is not a JSON record: " + path);
    return std::nullopt;
  }
  return meta;
}

// Repeats the initial values given in the class declaration; change both together, or a second
// engine in the same process starts differently from the first.
void SharedUtils::ResetToInitialValues() {
  ProjectID = -1;
  Signature.clear();
  EnableLogs = false;
  TestAds = false;
  Brand = Brands::Aldmoor;
  Platform = Platforms::Google;
  Category = ProjectCategory::Action;
  GameOrientation = Orientation::Landscape;
}

// ---------------------------------------------------------------------------------------------
// Settings assets

engine::Object* LoadSettingsObject(std::string_view path, std::string_view name, const std::type_info& type,
                                   std::unique_ptr<engine::Object> (*makeFresh)()) {
  // Builds a throwaway object just to ask its type name. The name is copied into a string because
  // the object is gone at the end of this statement.
  std::string typeName = makeFresh()->TypeName();
  if (engine::Resources::Exists(path)) {
    engine::Object* o = engine::Resources::LoadObject(path, engine::RefKind::Asset, type);
    // Demands the exact type name, so an object of a derived type is turned down as well.
    if (o && std::string_view(o->TypeName()) == typeName) return o;
    if (o)
      engine::Log::Errorf("{}: resources/{} holds a {}, not a {}; using fresh settings", typeName, path, o->TypeName(),
                          typeName);
    else
      engine::Log::Errorf("{}: resources/{} could not be loaded; using fresh settings", typeName, path);
  } else {
    engine::Log::Warningf("{}: resources/{}.json not found; using fresh settings", typeName, path);
  }
  std::unique_ptr<engine::Object> fresh = makeFresh();
  fresh->SetName(std::string(name));
  // Applied before the object is published, so --set values hold even when there is no usable
  // file.
  engine::Resources::ApplyOverrides(std::string(name), *fresh);
  // The plain pointer is taken before the move, which leaves fresh empty. Resources owns the
  // object from then on, and callers must not delete the result.
  engine::Object* raw = fresh.get();
  engine::Resources::Add(std::string(path), std::move(fresh));
  return raw;
}

Endpoints& Endpoints::Instance() { return LoadSettingsAsset(cached_, kResourcePath, "Endpoints"); }

std::string Endpoints::JoinUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

// Reads the base address on each call and does not keep the joined result.
std::string Endpoints::ProductsServerUrl(std::string_view path) { return JoinUrl(Instance().ProductsServer, path); }

void RegisterSharedTypes() {
  engine::TypeRegistry::Register<Endpoints>();
  engine::Resources::RegisterNamedAsset("Endpoints", Endpoints::kResourcePath);
}

}  // namespace Tovanworks::Shared
