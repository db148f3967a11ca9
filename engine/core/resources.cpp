/*
 * Turns resource paths into cached objects and lets named assets have fields overridden. A load
 * looks in the cache, then tries generators, then finds a file and reads it as JSON or through a
 * registered loader. Loaders, generators, factories and overrides sit in process-wide registries,
 * while cached objects and the list of loads in progress belong to the engine's internals. Types,
 * loaders and asset names have to be registered before the loads that rely on them.
 */
#include "engine/core/resources.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <typeindex>

#include "engine/core/detail/engine_internals.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {
namespace {

// Matched on the exact requested type and on the extension including its dot, case-sensitively;
// the first registered match is used.
struct LoaderEntry {
  std::type_index type;
  std::vector<std::string> extensions;
  Resources::Loader loader;
};

// Registries are process-wide: types and loaders are registered once by each module.
std::vector<LoaderEntry>& Loaders() {
  static std::vector<LoaderEntry> loaders;
  return loaders;
}
struct GeneratorEntry {
  std::type_index type;
  std::string prefix;
  Resources::Generator generate;
};
std::vector<GeneratorEntry>& Generators() {
  static std::vector<GeneratorEntry> generators;
  return generators;
}
std::map<std::string, TypeRegistry::Factory, std::less<>>& Factories() {
  static std::map<std::string, TypeRegistry::Factory, std::less<>> factories;
  return factories;
}
// The two path maps mirror each other. Overrides are keyed by asset name, not path, and each list
// keeps the order in which they were added.
struct NamedAssets {
  std::map<std::string, std::string> pathByName;
  std::map<std::string, std::string> nameByPath;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> overrides;
};
NamedAssets& Named() {
  static NamedAssets named;
  return named;
}

// Gives cache keys and file lookups one form: "/ui/Box" and "ui/Box" are the same resource.
// Without a leading slash, joining to the root also stays relative; an absolute path would replace
// the root.
std::string Normalise(std::string_view path) {
  std::string p(path);
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  return p;
}

// Asset files may refer to other resources but not to objects inside themselves.
class AssetRefs : public RefResolver {
 public:
  explicit AssetRefs(std::string source) : source_(std::move(source)) {}
  Object* LoadResource(std::string_view path, RefKind kind, const std::type_info& type) override {
    return Resources::LoadObject(path, kind, type);
  }
  // Answers at once with null, since no later pass over an asset would resolve the reference.
  void ResolveLater(std::string path, std::function<void(Object*)> assign) override {
    Log::Warningf("{}: reference '{}': an asset can only refer to resources (\"res:path\")", source_, path);
    assign(nullptr);
  }

 private:
  std::string source_;
};

}  // namespace

const std::filesystem::path& Resources::root() { return Engine::Get().resourcesPath(); }

std::optional<std::filesystem::path> Resources::Locate(std::string_view path) {
  namespace fs = std::filesystem;
  const std::string rel = Normalise(path);
  // Any ".." is refused, even inside a longer name such as "a..b".
  if (rel.empty() || rel.find("..") != std::string::npos) return std::nullopt;
  fs::path base = root() / rel;
  std::error_code ec;
  // The suffix is appended, not swapped for an extension, so "ui/v1.2" looks for "ui/v1.2.json".
  if (fs::path json = fs::path(base.string() + ".json"); fs::is_regular_file(json, ec)) return json;
  fs::path dir = base.parent_path();
  const std::string stem = base.filename().string();
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  // Directory order is unspecified, so a stem shared by several non-JSON files can yield any of
  // them.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec) && entry.path().stem().string() == stem) return entry.path();
  }
  // Reached when the path already carries its extension: "tex/Box.png" never equals the stem "Box"
  // above.
  if (fs::is_regular_file(base, ec)) return base;
  return std::nullopt;
}

bool Resources::Exists(std::string_view path) { return Locate(path).has_value(); }

std::optional<std::string> Resources::ReadText(std::string_view path) {
  auto file = Locate(path);
  if (!file) return std::nullopt;
  return files::ReadText(*file);
}

// Returns a pointer the cache keeps, or null after a failure. A cache hit is returned without
// comparing its type to the requested one; Load does that cast. Failures are not cached, so a
// later call tries again.
Object* Resources::LoadObject(std::string_view pathView, RefKind kind, const std::type_info& type) {
  Engine::Internals& in = Engine::Get().internals();
  const std::string path = Normalise(pathView);

  // Templates and assets have separate caches, so one path can hold an entry in each.
  if (kind == RefKind::SceneObject) {
    if (auto it = in.templates.find(path); it != in.templates.end()) return it->second;
  } else {
    if (auto it = in.assets.find(path); it != in.assets.end()) return it->second.get();
  }
  // The list holds the paths now being loaded. If A refers to B and B back to A, the second
  // request for A stops here instead of recursing without end.
  if (std::find(in.loading.begin(), in.loading.end(), path) != in.loading.end()) {
    Log::Errorf("resources: '{}' refers to itself while loading", path);
    return nullptr;
  }
  // The first generator matching type and prefix decides: when it returns null, no file is tried.
  if (kind != RefKind::SceneObject) {
    for (const GeneratorEntry& g : Generators()) {
      if (g.type != std::type_index(type) || !path.starts_with(g.prefix)) continue;
      // The generator logs a name it cannot make.
      Object* made = g.generate(std::string_view(path).substr(g.prefix.size()));
      assert(!made || in.assets.contains(path));
      return made;
    }
  }
  auto file = Locate(path);
  if (!file) {
    Log::Errorf("resources: '{}' not found under {}", path, root().string());
    return nullptr;
  }
  in.loading.push_back(path);
  // Pops on every return below. Nested loads push and pop in pairs, so the last entry is this
  // call's own path again.
  struct PopGuard {
    std::vector<std::string>& v;
    ~PopGuard() { v.pop_back(); }
  } guard{in.loading};

  const std::string ext = file->extension().string();
  if (ext == ".json") {
    auto text = files::ReadText(*file);
    // With exceptions off, malformed text gives a discarded value, which is not an object;
    // unreadable and malformed files therefore share the error below.
    nlohmann::json j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!j.is_object()) {
      Log::Errorf("resources: '{}' is not a valid JSON object", file->string());
      return nullptr;
    }
    if (kind == RefKind::SceneObject) {
      GameObject* go = SceneLoader::BuildTemplate(j, *Engine::Get().templateStore(), "template '" + path + "'");
      if (!go) return nullptr;
      in.templates[path] = go;
      return go;
    }
    auto tn = j.find("asset");
    if (tn == j.end() || !tn->is_string()) {
      Log::Errorf("resources: '{}' has no \"asset\": \"TypeName\"", file->string());
      return nullptr;
    }
    // Create gives null for an unregistered name and the cast of null is null, so this one check
    // also covers registered types that are not assets.
    std::unique_ptr<Object> made = TypeRegistry::Create(tn->get<std::string>());
    auto* asset = dynamic_cast<Asset*>(made.get());
    if (!asset) {
      Log::Errorf("resources: '{}': unknown asset type '{}'", file->string(), tn->get<std::string>());
      return nullptr;
    }
    asset->resourcePath_ = path;
    asset->SetName(file->stem().string());
    AssetRefs refs("asset '" + path + "'");
    // Field errors are only warnings; the asset is still cached with whatever could be read.
    ReadResult r = ReadFields(*asset, j, &refs);
    for (const auto& e : r.errors) Log::Warningf("asset '{}': {}", path, e);
    // Runs after the file's own fields so that the overrides win.
    if (auto name = Named().nameByPath.find(path); name != Named().nameByPath.end()) ApplyOverrides(name->second, *asset);
    Object* raw = made.get();
    // Cached only once complete: a reference back to this path during reading meets the loading
    // check, not a half-read asset.
    in.assets[path] = std::move(made);
    return raw;
  }

  for (const LoaderEntry& l : Loaders()) {
    if (l.type != std::type_index(type)) continue;
    if (std::find(l.extensions.begin(), l.extensions.end(), ext) == l.extensions.end()) continue;
    std::unique_ptr<Object> made = l.loader(*file);
    if (!made) {
      Log::Errorf("resources: '{}' could not be read", file->string());
      return nullptr;
    }
    if (auto* a = dynamic_cast<Asset*>(made.get())) a->resourcePath_ = path;
    made->SetName(file->stem().string());
    Object* raw = made.get();
    in.assets[path] = std::move(made);
    return raw;
  }
  Log::Errorf("resources: no loader for '{}' as the requested type", file->string());
  return nullptr;
}

void Resources::RegisterLoader(const std::type_info& type, std::vector<std::string> extensions, Loader loader) {
  Loaders().push_back({std::type_index(type), std::move(extensions), std::move(loader)});
}

void Resources::RegisterGenerator(const std::type_info& type, std::string prefix, Generator generate) {
  Generators().push_back({std::type_index(type), std::move(prefix), std::move(generate)});
}

// Stores under the normalised key that LoadObject looks up, replacing an entry already there.
void Resources::Add(std::string path, std::unique_ptr<Object> asset) {
  if (auto* a = dynamic_cast<Asset*>(asset.get())) a->resourcePath_ = path;
  Engine::Get().internals().assets[Normalise(path)] = std::move(asset);
}

// Must run before the asset loads, because the load finds its overrides through nameByPath.
void Resources::RegisterNamedAsset(const std::string& name, const std::string& path) {
  Named().pathByName[name] = Normalise(path);
  Named().nameByPath[Normalise(path)] = name;
}

// Only records the value; an asset already cached keeps its fields until ApplyOverrides runs on
// it.
void Resources::AddOverride(const std::string& asset, const std::string& field, const std::string& value) {
  Named().overrides[asset].emplace_back(field, value);
}

// Values already applied to cached assets stay.
void Resources::ClearOverrides() { Named().overrides.clear(); }

namespace {
// Splits at dots: "A.B" gives {"A", "B"}, and a name without a dot gives itself as the one part.
std::vector<std::string> FieldPath(const std::string& field) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = field.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(field.substr(start, dot - start));
  parts.push_back(field.substr(start));
  return parts;
}

// "Record.Field" reaches a field of a record field: the patch nests one object per step, and the
// record's other fields keep their values.
nlohmann::json OverridePatch(const std::string& field, const std::string& value) {
  // Built from the innermost part outwards: "A.B" with value 5 goes from "5" to {"B": "5"} to
  // {"A": {"B": "5"}}.
  nlohmann::json patch = value;
  const std::vector<std::string> parts = FieldPath(field);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) patch = nlohmann::json{{*it, std::move(patch)}};
  return patch;
}

// Walks the asset's written-out JSON, so a field exists here only if WriteFields emits it.
bool HasField(Object& asset, const std::string& field) {
  const OrderedJson fields = WriteFields(asset);
  const OrderedJson* at = &fields;
  for (const std::string& part : FieldPath(field)) {
    if (!at->is_object() || !at->contains(part)) return false;
    at = &(*at)[part];
  }
  return true;
}
}  // namespace

// Applied in the order added, so the last value for a field wins. A bad value is logged and the
// rest still apply.
void Resources::ApplyOverrides(const std::string& name, Object& asset) {
  auto it = Named().overrides.find(name);
  if (it == Named().overrides.end()) return;
  for (const auto& [field, value] : it->second) {
    const nlohmann::json patch = OverridePatch(field, value);
    ReadResult r = ReadFields(asset, patch, nullptr, true);
    for (const auto& e : r.errors) Log::Errorf("--set {}.{}: {}", name, field, e);
  }
}

std::optional<std::string> Resources::ValidateOverrides() {
  // Names are copied first because the loop erases and reinserts map entries, which would
  // invalidate an iterator over the map.
  std::vector<std::string> assets;
  for (const auto& [name, list] : Named().overrides) assets.push_back(name);
  for (const std::string& name : assets) {
    auto path = Named().pathByName.find(name);
    if (path == Named().pathByName.end()) return "--set: unknown asset '" + name + "'";
    // Loaded without its overrides, so a bad value is reported once, here, and not also logged by
    // the load; they are applied once they have all been checked.
    auto list = std::move(Named().overrides[name]);
    Named().overrides.erase(name);
    // The general Asset type is enough for JSON files, whose type comes from their "asset" field.
    Object* asset = LoadObject(path->second, RefKind::Asset, typeid(Asset));
    // Put back before any of the returns below, so a failed check does not lose the list.
    Named().overrides[name] = list;
    if (!asset) return "--set: asset '" + name + "' could not be loaded";
    for (const auto& [field, value] : list) {
      if (!HasField(*asset, field)) return "--set: asset '" + name + "' has no field '" + field + "'";
      const nlohmann::json patch = OverridePatch(field, value);
      // The trial read goes into a fresh object, leaving the cached asset untouched if the value
      // is bad.
      std::unique_ptr<Object> scratch = asset->NewOfSameType();
      ReadResult r = ReadFields(*scratch, patch, nullptr, true);
      if (!r.ok()) {
        const std::string& e = r.errors.front();  // "Field: expected number"
        const auto at = e.find("expected ");
        // 9 is the length of "expected ", so "Field: expected number" leaves "number".
        const std::string type = at == std::string::npos ? e : e.substr(at + 9);
        return "--set " + name + "." + field + "=" + value + ": field '" + field + "' of asset '" + name +
               "' expects " + type;
      }
    }
    ApplyOverrides(name, *asset);
  }
  return std::nullopt;
}

// Registering a name again replaces its factory.
void TypeRegistry::Register(std::string name, Factory factory) { Factories()[std::move(name)] = std::move(factory); }

std::unique_ptr<Object> TypeRegistry::Create(std::string_view name) {
  auto it = Factories().find(name);
  if (it == Factories().end()) return nullptr;
  return it->second();
}

bool TypeRegistry::Has(std::string_view name) { return Factories().find(name) != Factories().end(); }

}  // namespace engine
