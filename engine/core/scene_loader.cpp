// Builds object hierarchies from scene and template files (format: docs/scene-format.md).
#include <unordered_map>

#include "engine/core/detail/engine_internals.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace engine {

using nlohmann::json;

// Reference handling for one file: resources load at once, paths inside the file wait until every
// object of the file exists.
class SceneLoader::FileRefs : public RefResolver {
 public:
  explicit FileRefs(std::string source) : source_(std::move(source)) {}

  Object* LoadResource(std::string_view path, RefKind kind, const std::type_info& type) override {
    return Resources::LoadObject(path, kind, type);
  }
  void ResolveLater(std::string path, std::function<void(Object*)> assign) override {
    pending_.push_back({std::move(path), std::move(assign)});
  }

  // Records `root` and its whole subtree by path: a root "Car" with a child "Wheel" gives "/Car"
  // and "/Car/Wheel". try_emplace keeps an existing entry, so when two siblings share a name the
  // path means the earlier one. Run it once the objects have their final names.
  void Index(GameObject* root, const std::string& prefix) {
    std::string path = prefix + "/" + root->name();
    paths_.try_emplace(path, root);
    for (Transform* c : root->transform()->children()) Index(c->gameObject(), path);
  }

  void ResolveAll() {
    for (auto& p : pending_) {
      // The leading slash is optional in a reference: "Car/Wheel" is looked up as "/Car/Wheel".
      std::string key = p.path.empty() || p.path[0] != '/' ? "/" + p.path : p.path;
      auto it = paths_.find(key);
      if (it == paths_.end()) {
        Log::Warningf("{}: reference '{}' names no object in the file", source_, p.path);
        p.assign(nullptr);
      } else {
        p.assign(it->second);
      }
    }
    pending_.clear();
  }

  const std::string& source() const { return source_; }

 private:
  struct Pending {
    std::string path;
    std::function<void(Object*)> assign;
  };
  std::string source_;
  std::vector<Pending> pending_;
  std::unordered_map<std::string, GameObject*> paths_;
};

namespace {
// Writes `out` only when all three entries are numbers, so a malformed array leaves the caller's
// value as it was. Integers are accepted as well as fractions.
bool ReadVec3(const json& j, Vector3& out) {
  if (j.is_array() && j.size() == 3 && j[0].is_number() && j[1].is_number() && j[2].is_number()) {
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    return true;
  }
  return false;
}

}  // namespace

void SceneLoader::ReadComponentFields(Component& c, const json& fields, FileRefs& refs, const std::string& where) {
  ReadResult r = ReadFields(c, fields, &refs);
  for (const auto& e : r.errors) Log::Warningf("{}: {}.{}", refs.source(), where, e);
}

// The order of the blocks matters: components first because one may replace the transform, then
// the transform keys, then overrides, which can also reach components added just before, and
// children last, built recursively through BuildObject under the final transform. A tag, layer or
// active value of the wrong type is skipped without a message.
void SceneLoader::ApplyObjectKeys(const json& j, GameObject* go, FileRefs& refs) {
  const std::string where = go->name();
  if (auto it = j.find("tag"); it != j.end() && it->is_string()) go->SetTag(it->get<std::string>());
  if (auto it = j.find("layer"); it != j.end() && it->is_number_integer()) go->SetLayer(it->get<int>());
  if (auto it = j.find("active"); it != j.end() && it->is_boolean()) go->activeSelf_ = it->get<bool>();

  // A component entry whose type is a Transform replaces the object's transform (RectTransform).
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) {
      Log::Warningf("{}: '{}': \"components\" must be an array", refs.source(), where);
    } else {
      for (const json& cj : *it) {
        // find() on a JSON value that is not an object returns end() instead of throwing, so it
        // may run ahead of the is_object() test below.
        auto tn = cj.find("component");
        if (!cj.is_object() || tn == cj.end() || !tn->is_string()) {
          Log::Warningf("{}: '{}': a component entry needs \"component\": \"TypeName\"", refs.source(), where);
          continue;
        }
        const std::string type = tn->get<std::string>();
        std::unique_ptr<Object> made = TypeRegistry::Create(type);
        auto* comp = dynamic_cast<Component*>(made.get());
        // Null when Create gave nothing or made something that is not a component; in the second
        // case `made` still owns the object and frees it.
        if (!comp) {
          Log::Errorf("{}: '{}': unknown component type '{}'", refs.source(), where, type);
          continue;
        }
        made.release();
        std::unique_ptr<Component> owned(comp);
        if (auto* t = dynamic_cast<Transform*>(comp)) {
          std::unique_ptr<Transform> nt(static_cast<Transform*>(owned.release()));
          // A transform is handed to ReplaceTransform instead of being appended to the list, and
          // its fields are then read through go->transform(), the one now in place.
          go->ReplaceTransform(std::move(nt));
          ReadComponentFields(*go->transform(), cj, refs, where + "." + type);
          (void)t;
          continue;
        }
        owned->gameObject_ = go;
        Component* raw = owned.get();
        go->components_.push_back(std::move(owned));
        ReadComponentFields(*raw, cj, refs, where + "." + type);
      }
    }
  }
  // Transform keys come after a replaced transform, so they apply to the final one.
  Transform* t = go->transform();
  Vector3 v;
  if (auto it = j.find("position"); it != j.end()) {
    if (ReadVec3(*it, v)) t->localPosition_ = v;
    else Log::Warningf("{}: '{}': \"position\" must be [x, y, z]", refs.source(), where);
  }
  if (auto it = j.find("rotation"); it != j.end()) {
    if (ReadVec3(*it, v)) t->localRotation_ = EulerDegrees(v);
    else Log::Warningf("{}: '{}': \"rotation\" must be Euler degrees [x, y, z]", refs.source(), where);
  }
  if (auto it = j.find("scale"); it != j.end()) {
    // A single number scales evenly: 2 becomes (2, 2, 2).
    if (it->is_number()) t->localScale_ = Vector3(it->get<float>());
    else if (ReadVec3(*it, v)) t->localScale_ = v;
    else Log::Warningf("{}: '{}': \"scale\" must be [x, y, z] or a number", refs.source(), where);
  }
  // The keys above write the fields directly, bypassing the setters, so this one call marks the
  // cached world matrix stale for all three.
  t->Invalidate();

  // Field overrides on components a template brought: {"TypeName": {fields}}.
  if (auto it = j.find("override"); it != j.end() && it->is_object()) {
    for (auto& [type, fields] : it->items()) {
      Component* target = nullptr;
      // Takes the first component whose type name matches, so with two of the same type only the
      // earlier one is reached.
      for (auto& c : go->components_)
        if (type == c->TypeName()) {
          target = c.get();
          break;
        }
      if (!target) {
        Log::Warningf("{}: '{}': override for '{}', which the object does not have", refs.source(), where, type);
        continue;
      }
      ReadComponentFields(*target, fields, refs, where + "." + type);
    }
  }

  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) {
      Log::Warningf("{}: '{}': \"children\" must be an array", refs.source(), where);
    } else {
      // A child that cannot be built yields nullptr, which is ignored here, so its siblings still
      // load. On a template instance these children come after the ones the clone brought.
      for (const json& cj : *it) BuildObject(cj, *go->scene(), go->transform(), refs);
    }
  }
}

// One object entry of a file, built under `parent` (nullptr: a root of `scene`).
GameObject* SceneLoader::BuildObject(const json& j, Scene& scene, Transform* parent, FileRefs& refs) {
  if (!j.is_object()) {
    Log::Warningf("{}: an object entry must be a JSON object", refs.source());
    return nullptr;
  }
  GameObject* go = nullptr;
  if (auto tpl = j.find("template"); tpl != j.end()) {
    GameObject* original = tpl->is_string() ? Resources::Load<GameObject>(tpl->get<std::string>()) : nullptr;
    if (!original) {
      Log::Errorf("{}: template '{}' could not be loaded", refs.source(), tpl->dump());
      // Returning here drops the entry together with its other keys and its children; BuildScene
      // carries on with the next root.
      return nullptr;
    }
    std::unordered_map<const Object*, Object*> map;
    go = SceneLoader::CloneTree(*original, scene, parent, map);
  } else {
    auto owned = std::make_unique<GameObject>();
    go = scene.Adopt(std::move(owned));
    if (parent) {
      go->transform_->parent_ = parent;
      parent->children_.push_back(go->transform_);
    } else {
      scene.AddRoot(go);
    }
  }
  // Named before ApplyObjectKeys, whose messages quote the name. Without a "name" key a template
  // instance keeps the name copied from the template.
  if (auto it = j.find("name"); it != j.end() && it->is_string()) go->SetName(it->get<std::string>());
  ApplyObjectKeys(j, go, refs);
  return go;
}

namespace {

// Loading, activating and destroying walk a hierarchy recursively; a file nested deeper than any
// real content would end the program on the stack. Checked without recursion before building.
bool NestedTooDeep(std::vector<std::pair<const json*, int>> open, const std::string& source) {
  while (!open.empty()) {
    const auto [j, depth] = open.back();
    open.pop_back();
    // Roots start at depth 1, so exactly kMaxDepth levels still pass.
    if (depth > SceneLoader::kMaxDepth) {
      Log::Errorf("{}: objects are nested more than {} levels deep; not loaded", source, SceneLoader::kMaxDepth);
      return true;
    }
    if (!j->is_object()) continue;
    auto it = j->find("children");
    if (it == j->end() || !it->is_array()) continue;
    for (const json& c : *it) open.push_back({&c, depth + 1});
  }
  return false;
}

}  // namespace

// Returns false only before anything is built: no "objects" array, or nesting too deep. A single
// entry that fails later is left out and the result is still true.
bool SceneLoader::BuildScene(const json& file, Scene& scene, const std::string& source) {
  FileRefs refs(source);
  auto it = file.find("objects");
  if (it == file.end() || !it->is_array()) {
    Log::Errorf("{}: needs \"objects\": [ ... ]", source);
    return false;
  }
  std::vector<std::pair<const json*, int>> roots;
  for (const json& j : *it) roots.push_back({&j, 1});
  if (NestedTooDeep(std::move(roots), source)) return false;
  std::vector<GameObject*> built;
  for (const json& j : *it)
    if (GameObject* go = BuildObject(j, scene, nullptr, refs)) built.push_back(go);
  // Indexing waits until all roots exist, so an early object may refer to a later one. Roots go in
  // file order, which decides which object keeps a shared path.
  for (GameObject* go : built) refs.Index(go, "");
  refs.ResolveAll();
  return true;
}

// Builds the single object of a template file as a root of `store`. It has its own FileRefs, so
// its paths resolve among its own objects and never mix with those of a file that uses the
// template.
GameObject* SceneLoader::BuildTemplate(const json& file, Scene& store, const std::string& source) {
  FileRefs refs(source);
  const json* root = nullptr;
  if (auto it = file.find("object"); it != file.end()) root = &*it;
  if (!root) {
    // The doubled braces are the format string's escape for literal ones.
    Log::Errorf("{}: a template needs \"object\": {{ ... }}", source);
    return nullptr;
  }
  if (NestedTooDeep({{root, 1}}, source)) return nullptr;
  GameObject* go = BuildObject(*root, store, nullptr, refs);
  if (!go) return nullptr;
  refs.Index(go, "");
  refs.ResolveAll();
  return go;
}

// Copies one object and, recursively, its children, recording each original and its copy in `map`.
// References are not remapped here; CloneTree does that once the whole tree is copied.
GameObject* SceneLoader::CloneInto(const GameObject& src, Scene& scene, Transform* parent,
                             std::unordered_map<const Object*, Object*>& map) {
  auto owned = std::make_unique<GameObject>();
  GameObject* go = scene.Adopt(std::move(owned));
  go->SetName(src.name());
  go->tag_ = src.tag_;
  go->layer_ = src.layer_;
  go->activeSelf_ = src.activeSelf_;
  // A derived transform such as RectTransform must be in place before the fields are copied and
  // the map entry is made, or both would go to the plain transform that gets replaced.
  if (std::string_view(src.transform()->TypeName()) != Transform::kTypeName) {
    std::unique_ptr<Object> t = src.transform()->NewOfSameType();
    go->ReplaceTransform(std::unique_ptr<Transform>(static_cast<Transform*>(t.release())));
  }
  CopyFields(*src.transform(), *go->transform());
  map[&src] = go;
  map[src.transform()] = go->transform();
  // Index 0 is the transform, already copied above. Components waiting to be destroyed are left
  // out and get no map entry.
  for (std::size_t i = 1; i < src.components_.size(); ++i) {
    const Component* sc = src.components_[i].get();
    if (sc->pendingDestroy_) continue;
    std::unique_ptr<Object> made = sc->NewOfSameType();
    auto* c = static_cast<Component*>(made.release());
    std::unique_ptr<Component> owned_c(c);
    CopyFields(const_cast<Component&>(*sc), *c);
    c->gameObject_ = go;
    go->components_.push_back(std::move(owned_c));
    map[sc] = c;
  }
  if (parent) {
    go->transform_->parent_ = parent;
    parent->children_.push_back(go->transform_);
  } else {
    scene.AddRoot(go);
  }
  go->transform_->Invalidate();
  for (Transform* child : src.transform()->children()) {
    if (child->gameObject()->pendingDestroy_) continue;
    CloneInto(*child->gameObject(), scene, go->transform(), map);
  }
  return go;
}

GameObject* SceneLoader::CloneTree(const GameObject& original, Scene& scene, Transform* parent,
                                   std::unordered_map<const Object*, Object*>& map) {
  GameObject* root = CloneInto(original, scene, parent, map);
  RefRemapper remap(map);
  // This is a second pass because a component may refer to an object cloned after it, so the map
  // has to be complete first. The map also holds GameObjects; the cast picks out the components,
  // transforms included. Entries the caller left in the map would be visited too, so pass it in
  // empty.
  for (auto& [from, to] : map) {
    (void)from;
    if (dynamic_cast<Component*>(to)) to->AcceptFields(remap);
  }
  return root;
}

}  // namespace engine
