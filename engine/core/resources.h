#pragma once
// Resources: content loaded by path relative to the resources directory, without extension
// ("templates/Box", "Tovanworks/Kelvane/KVNSettings"). JSON files are templates (an object
// hierarchy, cloned with Instantiate) or assets ({"asset": "Type", fields...}); other files are
// turned into assets by loaders that modules register per type (textures, clips, ...).
// Everything loaded stays cached for the life of the engine.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/fields.h"
#include "engine/core/game_object.h"

namespace engine {

// Base of data assets (materials, settings, configuration): objects with a field list that live
// outside scenes.
class Asset : public Object {
 public:
  // The resource path it was loaded from; empty for assets made at run time.
  const std::string& resourcePath() const { return resourcePath_; }
  template <class V>
  void Visit(V&) {}

 private:
  friend class Resources;
  std::string resourcePath_;
};

class Resources {
 public:
  // A template or asset of type T; nullptr with a logged error when missing or of another type.
  // For component types, the component on the template's root object.
  template <class T>
  static T* Load(std::string_view path) {
    Object* o = LoadObject(path, RefKindOf<T>(), typeid(T));
    return o ? detail::RefCast<T>(o) : nullptr;
  }
  static Object* LoadObject(std::string_view path, RefKind kind, const std::type_info& type);
  static bool Exists(std::string_view path);
  // The file for a resource path, trying "<path>.json" and then any extension.
  static std::optional<std::filesystem::path> Locate(std::string_view path);
  static std::optional<std::string> ReadText(std::string_view path);
  static const std::filesystem::path& root();

  using Loader = std::function<std::unique_ptr<Object>(const std::filesystem::path& file)>;
  // Files of these extensions (".png") become assets of type T through `loader`.
  template <class T>
  static void RegisterLoader(std::vector<std::string> extensions, Loader loader) {
    RegisterLoader(typeid(T), std::move(extensions), std::move(loader));
  }
  static void RegisterLoader(const std::type_info& type, std::vector<std::string> extensions, Loader loader);
  // Assets made on first request: a path under `prefix` ("builtin/") of type T that is not cached
  // yet goes to `generate` with the rest of the path ("plane64"), which must Add the asset under
  // the whole path and return it, or return nullptr for a name it cannot make. Lets a module
  // offer many generated assets without building them all at start.
  using Generator = std::function<Object*(std::string_view name)>;
  template <class T>
  static void RegisterGenerator(std::string prefix, Generator generate) {
    RegisterGenerator(typeid(T), std::move(prefix), std::move(generate));
  }
  static void RegisterGenerator(const std::type_info& type, std::string prefix, Generator generate);
  // Assets made at run time can be cached under a path so references to it resolve.
  static void Add(std::string path, std::unique_ptr<Object> asset);

  // Command-line field overrides ("--set Asset.Field=VALUE"), applied when that asset loads.
  // An asset name is the file stem of a JSON asset registered with RegisterNamedAsset. A dotted
  // field ("SocialMedia_Google.Youtube") sets one field of a record field. Overrides last for the
  // process (ClearOverrides drops them, for tests).
  static void RegisterNamedAsset(const std::string& name, const std::string& path);
  static void AddOverride(const std::string& asset, const std::string& field, const std::string& value);
  static void ClearOverrides();
  // Loads every overridden asset and checks its fields exist; returns the first problem.
  static std::optional<std::string> ValidateOverrides();
  // Applies the overrides registered for `name` to an asset (done by Load for named assets).
  static void ApplyOverrides(const std::string& name, Object& asset);
};

// The type registry: content files name component and asset types; modules register theirs.
class TypeRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Object>()>;
  template <class T>
  static void Register() {
    Register(T::kTypeName, [] { return std::make_unique<T>(); });
  }
  static void Register(std::string name, Factory factory);
  static std::unique_ptr<Object> Create(std::string_view name);
  static bool Has(std::string_view name);
};

}  // namespace engine
