#pragma once
// Field lists: every component, asset and plain record lists its serialised fields once,
//
//   template <class V> void Visit(V& v) { Base::Visit(v); v("speed", speed); v("target", target); }
//
// and that one list serves loading from JSON, dumping to JSON, copying when cloning, remapping
// references in clones and naming fields for `--set`. Supported field types: bool, integers,
// floats, std::string, enumerations (by name when EnumNames is specialised, else by number),
// Vector2/3/4, Quaternion (Euler degrees), Color, std::vector of any of these, Ref<T>, and plain
// records that have a Visit of their own.
//
// JSON reading: present keys replace fields, missing keys keep their value, unknown keys are
// ignored; a value of the wrong type keeps the field and is reported in ReadResult.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/enum_names.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class GameObject;
class Component;
class Transform;

class FieldVisitor {
 public:
  enum class Kind { JsonRead, JsonWrite, Collect, Copy, Remap, Names };
  explicit FieldVisitor(Kind kind) : kind_(kind) {}
  virtual ~FieldVisitor() = default;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// What kind of thing a Ref<T> points at, so a resource path is loaded the right way.
enum class RefKind { SceneObject, Asset };

template <class T>
constexpr RefKind RefKindOf() {
  if constexpr (std::is_base_of_v<Component, T> || std::is_same_v<T, GameObject>)
    return RefKind::SceneObject;
  else
    return RefKind::Asset;
}

namespace detail {
// Converts what a reference path names (a game object, component or asset) to T; defined with
// GameObject. nullptr when the object has no such part.
template <class T>
T* RefCast(Object* found);
}  // namespace detail

// Services a reader needs for references; the scene loader and Resources provide them.
class RefResolver {
 public:
  virtual ~RefResolver() = default;
  // "res:path": a resource (template or asset). nullptr if missing (already logged).
  virtual Object* LoadResource(std::string_view path, RefKind kind, const std::type_info& type) = 0;
  // "/A/B": an object inside the file being loaded, resolved after the whole file is built.
  virtual void ResolveLater(std::string path, std::function<void(Object*)> assign) = 0;
};

// Services a writer needs to turn a reference into text.
class RefNamer {
 public:
  virtual ~RefNamer() = default;
  virtual std::string Name(const Object* target) = 0;
};

struct ReadResult {
  std::vector<std::string> errors;  // "field: expected number" and the like
  bool ok() const { return errors.empty(); }
};

class JsonFieldReader;
class JsonFieldWriter;
class FieldCollector;
class FieldCopier;
class RefRemapper;
class FieldNameLister;

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept Record = requires(T& t, JsonFieldReader& r) { t.Visit(r); };

// ---------------------------------------------------------------------------------------------
// Reading
class JsonFieldReader : public FieldVisitor {
 public:
  // `lenient`: a string may stand for any value (command-line overrides: "true", "12", "[1,2]").
  JsonFieldReader(const Json& object, ReadResult& result, RefResolver* refs = nullptr, bool lenient = false)
      : FieldVisitor(Kind::JsonRead), object_(object), result_(result), refs_(refs), lenient_(lenient) {}

  template <class T>
  void operator()(const char* name, T& field) {
    if (!object_.is_object()) return;
    auto it = object_.find(name);
    if (it == object_.end()) return;
    path_.push_back(name);
    Read(*it, field);
    path_.pop_back();
  }

  template <class T>
  void Read(const Json& j, T& field) {
    if (lenient_ && j.is_string() && !IsStringLike<T>()) {
      Json parsed = Json::parse(j.get<std::string>(), nullptr, false);
      if (!parsed.is_discarded()) {
        ReadStrict(parsed, field);
        return;
      }
    }
    ReadStrict(j, field);
  }

 private:
  template <class T>
  static constexpr bool IsStringLike() {
    if constexpr (std::is_same_v<T, std::string>) return true;
    else if constexpr (std::is_enum_v<T>) return kHasEnumNames<T>;
    else if constexpr (IsRef<T>::value) return true;
    else return false;
  }

  template <class T>
  void ReadStrict(const Json& j, T& field);

  void Fail(const char* expected) {
    std::string where;
    for (const auto& p : path_) where += (where.empty() ? "" : ".") + p;
    result_.errors.push_back(where + ": expected " + expected);
  }

  template <class V>
  bool ReadVector(const Json& j, V& v, int n);

  template <class T>
  friend struct RefReadHelper;

  const Json& object_;
  ReadResult& result_;
  RefResolver* refs_;
  bool lenient_;
  std::size_t deferred_ = 0;  // in-file references handed to the resolver so far
  std::vector<std::string> path_;
};


template <class V>
bool JsonFieldReader::ReadVector(const Json& j, V& v, int n) {
  static const char* keys[] = {"x", "y", "z", "w"};
  if (j.is_array() && static_cast<int>(j.size()) == n) {
    for (int i = 0; i < n; ++i) {
      if (!j[i].is_number()) return false;
      v[i] = j[i].get<float>();
    }
    return true;
  }
  if (j.is_object()) {
    for (int i = 0; i < n; ++i) {
      auto it = j.find(keys[i]);
      if (it == j.end()) continue;  // a missing component keeps its value, like any field
      if (!it->is_number()) return false;
      v[i] = it->template get<float>();
    }
    return true;
  }
  return false;
}

template <class T>
void JsonFieldReader::ReadStrict(const Json& j, T& field) {
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) field = j.get<bool>();
    else Fail("boolean");
  } else if constexpr (std::is_integral_v<T>) {
    // Outside input may hold any number: check the range before converting.
    using L = std::numeric_limits<T>;
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(L::max())) field = static_cast<T>(u);
      else Fail("integer in range");
    } else if (j.is_number_integer()) {
      const auto i = j.get<std::int64_t>();
      if (std::cmp_greater_equal(i, L::min()) && std::cmp_less_equal(i, L::max())) field = static_cast<T>(i);
      else Fail("integer in range");
    } else if (j.is_number_float()) {
      const double d = j.get<double>();
      // Whole numbers written as 3.0 are accepted; the bounds are exact powers of two.
      const double lo = static_cast<double>(L::min()), hi = std::ldexp(1.0, L::digits);
      if (d >= lo && d < hi && std::trunc(d) == d) field = static_cast<T>(d);
      else Fail("integer");
    } else {
      Fail("integer");
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (j.is_number()) field = j.get<T>();
    else Fail("number");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) field = j.get<std::string>();
    else Fail("string");
  } else if constexpr (std::is_enum_v<T>) {
    if (j.is_number_integer()) {
      field = static_cast<T>(j.get<long long>());
    } else if (j.is_string()) {
      auto e = EnumFromString<T>(j.get<std::string>());
      if (e) field = *e;
      else Fail("member name");
    } else {
      Fail("member name or number");
    }
  } else if constexpr (std::is_same_v<T, Vector2>) {
    Vector2 v = field;
    if (ReadVector(j, v, 2)) field = v; else Fail("vector of 2 numbers");
  } else if constexpr (std::is_same_v<T, Vector3>) {
    Vector3 v = field;
    if (ReadVector(j, v, 3)) field = v; else Fail("vector of 3 numbers");
  } else if constexpr (std::is_same_v<T, Vector4>) {
    Vector4 v = field;
    if (ReadVector(j, v, 4)) field = v; else Fail("vector of 4 numbers");
  } else if constexpr (std::is_same_v<T, Quaternion>) {
    Vector3 e = ToEulerDegrees(field);
    if (ReadVector(j, e, 3)) field = EulerDegrees(e); else Fail("Euler angles in degrees");
  } else if constexpr (std::is_same_v<T, Color>) {
    if (j.is_string()) {
      // "#rrggbb" or "#rrggbbaa"
      std::string s = j.get<std::string>();
      unsigned v = 0;
      bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
      for (std::size_t i = 1; ok && i < s.size(); ++i) {
        char c = s[i];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        ok = d >= 0;
        v = v * 16 + static_cast<unsigned>(d);
      }
      if (!ok) { Fail("colour \"#rrggbb[aa]\" or [r, g, b, a]"); return; }
      if (s.size() == 7) v = (v << 8) | 0xff;
      field = Color(((v >> 24) & 255) / 255.0f, ((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f);
      return;
    }
    Vector4 c = field.ToVector();
    bool ok = false;
    if (j.is_array() && j.size() == 3) {
      Vector3 rgb(c);
      ok = ReadVector(j, rgb, 3);
      c = Vector4(rgb, 1.0f);
    } else if (j.is_array()) {
      ok = ReadVector(j, c, 4);
    }
    if (!ok && j.is_object()) {
      static const char* keys[] = {"r", "g", "b", "a"};
      ok = true;
      for (int i = 0; i < 4; ++i) {
        auto it = j.find(keys[i]);
        if (it == j.end()) continue;
        if (!it->is_number()) { ok = false; break; }
        c[i] = it->template get<float>();
      }
    }
    if (ok) field = Color(c.x, c.y, c.z, c.w); else Fail("colour");
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) { Fail("array"); return; }
    T out(j.size());
    const std::size_t errorsBefore = result_.errors.size();
    const std::size_t deferredBefore = deferred_;
    for (std::size_t i = 0; i < j.size(); ++i) {
      path_.push_back(std::to_string(i));
      Read(j[i], out[i]);
      path_.pop_back();
    }
    // A list with a bad element keeps its old value whole, like any field of the wrong type.
    // (Unless in-file references inside it are pending: they point into `out`.)
    if (result_.errors.size() != errorsBefore && deferred_ == deferredBefore) return;
    // Moving keeps the elements' addresses, which pending reference assignments hold.
    field = std::move(out);
  } else if constexpr (IsRef<T>::value) {
    using Target = typename IsRef<T>::Target;
    if (j.is_null()) { field.reset(); return; }
    if (!j.is_string()) { Fail("reference (\"res:path\", \"/Object/Path\" or null)"); return; }
    std::string s = j.get<std::string>();
    if (!refs_) { Fail("reference outside a content file"); return; }
    if (s.rfind("res:", 0) == 0) {
      Object* o = refs_->LoadResource(std::string_view(s).substr(4), RefKindOf<Target>(), typeid(Target));
      Target* t = o ? detail::RefCast<Target>(o) : nullptr;
      // Abstract bases (a Collider, a Renderer) have no type name of their own.
      if constexpr (requires { Target::kTypeName; }) {
        if (o && !t) Fail((std::string("resource of type ") + Target::kTypeName).c_str());
      } else {
        if (o && !t) Fail("resource of the field's type");
      }
      field = t;
    } else {
      T* slot = &field;
      ++deferred_;
      refs_->ResolveLater(s, [slot](Object* o) { *slot = o ? detail::RefCast<Target>(o) : nullptr; });
    }
  } else if constexpr (Record<T>) {
    if (!j.is_object()) { Fail("object"); return; }
    JsonFieldReader inner(j, result_, refs_, lenient_);
    inner.path_ = path_;
    field.Visit(inner);
    deferred_ += inner.deferred_;
  } else {
    static_assert(sizeof(T) == 0, "unsupported field type");
  }
}

// ---------------------------------------------------------------------------------------------
// Writing
class JsonFieldWriter : public FieldVisitor {
 public:
  explicit JsonFieldWriter(OrderedJson& out, RefNamer* namer = nullptr)
      : FieldVisitor(Kind::JsonWrite), out_(out), namer_(namer) {
    if (!out_.is_object()) out_ = OrderedJson::object();
  }

  template <class T>
  void operator()(const char* name, const T& field) { out_[name] = Write(field); }

  template <class T>
  OrderedJson Write(const T& field) {
    if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      return field;
    } else if constexpr (std::is_enum_v<T>) {
      if constexpr (kHasEnumNames<T>) return EnumToString(field);
      else return static_cast<long long>(field);
    } else if constexpr (std::is_same_v<T, Vector2>) {
      return {{"x", field.x}, {"y", field.y}};
    } else if constexpr (std::is_same_v<T, Vector3>) {
      return {{"x", field.x}, {"y", field.y}, {"z", field.z}};
    } else if constexpr (std::is_same_v<T, Vector4>) {
      return {{"x", field.x}, {"y", field.y}, {"z", field.z}, {"w", field.w}};
    } else if constexpr (std::is_same_v<T, Quaternion>) {
      Vector3 e = ToEulerDegrees(field);
      return OrderedJson::array({e.x, e.y, e.z});
    } else if constexpr (std::is_same_v<T, Color>) {
      return {{"r", field.r}, {"g", field.g}, {"b", field.b}, {"a", field.a}};
    } else if constexpr (IsVector<T>::value) {
      OrderedJson a = OrderedJson::array();
      for (const auto& e : field) a.push_back(Write(e));
      return a;
    } else if constexpr (IsRef<T>::value) {
      const Object* o = field.get();
      if (!o) return nullptr;
      return namer_ ? namer_->Name(o) : std::string(o->name());
    } else if constexpr (Record<T>) {
      OrderedJson o = OrderedJson::object();
      JsonFieldWriter inner(o, namer_);
      const_cast<T&>(field).Visit(inner);
      return o;
    } else {
      static_assert(sizeof(T) == 0, "unsupported field type");
    }
  }

 private:
  OrderedJson& out_;
  RefNamer* namer_;
};

// ---------------------------------------------------------------------------------------------
// Copying (clone): collect the source's field addresses, then assign them in the same order.
class FieldCollector : public FieldVisitor {
 public:
  FieldCollector() : FieldVisitor(Kind::Collect) {}
  template <class T>
  void operator()(const char*, T& field) { addresses.push_back(&field); }
  std::vector<const void*> addresses;
};

class FieldCopier : public FieldVisitor {
 public:
  explicit FieldCopier(const std::vector<const void*>& from) : FieldVisitor(Kind::Copy), from_(from) {}
  template <class T>
  void operator()(const char*, T& field) { field = *static_cast<const T*>(from_.at(next_++)); }

 private:
  const std::vector<const void*>& from_;
  std::size_t next_ = 0;
};

// Remapping (clone): a reference to an object inside the cloned hierarchy is pointed at the clone.
class RefRemapper : public FieldVisitor {
 public:
  explicit RefRemapper(const std::unordered_map<const Object*, Object*>& map)
      : FieldVisitor(Kind::Remap), map_(map) {}
  template <class T>
  void operator()(const char*, T& field) { Remap(field); }

  template <class T>
  void Remap(T& field) {
    if constexpr (IsRef<T>::value) {
      auto it = map_.find(field.get());
      if (it != map_.end()) field = static_cast<typename IsRef<T>::Target*>(it->second);
    } else if constexpr (IsVector<T>::value) {
      for (auto& e : field) Remap(e);
    } else if constexpr (Record<T> && !std::is_same_v<T, Vector3>) {
      field.Visit(*this);
    }
  }

 private:
  const std::unordered_map<const Object*, Object*>& map_;
};

class FieldNameLister : public FieldVisitor {
 public:
  FieldNameLister() : FieldVisitor(Kind::Names) {}
  template <class T>
  void operator()(const char* name, T&) { names.emplace_back(name); }
  std::vector<std::string> names;
};

namespace detail {
template <class T>
void DispatchVisit(T& obj, FieldVisitor& v) {
  switch (v.kind()) {
    case FieldVisitor::Kind::JsonRead: obj.Visit(static_cast<JsonFieldReader&>(v)); break;
    case FieldVisitor::Kind::JsonWrite: obj.Visit(static_cast<JsonFieldWriter&>(v)); break;
    case FieldVisitor::Kind::Collect: obj.Visit(static_cast<FieldCollector&>(v)); break;
    case FieldVisitor::Kind::Copy: obj.Visit(static_cast<FieldCopier&>(v)); break;
    case FieldVisitor::Kind::Remap: obj.Visit(static_cast<RefRemapper&>(v)); break;
    case FieldVisitor::Kind::Names: obj.Visit(static_cast<FieldNameLister&>(v)); break;
  }
}
}  // namespace detail

// Plain records to and from JSON through their field list.
template <Record T>
ReadResult FromJson(const Json& j, T& record) {
  ReadResult r;
  if (!j.is_object()) {
    r.errors.push_back("expected a JSON object");
    return r;
  }
  JsonFieldReader reader(j, r);
  record.Visit(reader);
  return r;
}

template <Record T>
OrderedJson ToJson(const T& record) {
  OrderedJson out = OrderedJson::object();
  JsonFieldWriter writer(out);
  const_cast<T&>(record).Visit(writer);
  return out;
}

// Field lists of objects as JSON, for tests and dumps.
ReadResult ReadFields(Object& object, const Json& j, RefResolver* refs = nullptr, bool lenient = false);
OrderedJson WriteFields(Object& object, RefNamer* namer = nullptr);
std::vector<std::string> FieldNames(Object& object);
// Copies every listed field of `from` into `to` (same concrete type).
void CopyFields(Object& from, Object& to);

}  // namespace engine
