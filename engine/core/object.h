#pragma once
// Object: the base of everything the engine owns by identity (game objects, components, assets),
// and Ref<T>, the reference that reads as empty once its target is destroyed.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class FieldVisitor;

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int GetInstanceID() const { return id_; }

  // Name of the concrete type as it appears in content files ("BoxBeh", "Material").
  virtual const char* TypeName() const = 0;
  // A default-constructed object of the same concrete type (for cloning and loading).
  virtual std::unique_ptr<Object> NewOfSameType() const = 0;
  // Runs the type's field list through a visitor (loading, dumping, copying, remapping).
  virtual void AcceptFields(FieldVisitor& visitor) = 0;

  // Shared with every Ref<T> to this object; holds nullptr once the object is gone.
  const std::shared_ptr<Object*>& LifeCell() const { return cell_; }

 private:
  std::string name_;
  int id_;
  std::shared_ptr<Object*> cell_;
};

// A reference to an engine object that never dangles: after the target is destroyed it reads as
// empty (nullptr), like the host engine's destroyed objects comparing equal to null.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target) {
    if (target) cell_ = static_cast<const Object*>(target)->LifeCell();
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const { return cell_ && *cell_ ? ptr_ : nullptr; }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { cell_.reset(); ptr_ = nullptr; }

  // The raw target even when destroyed; only for identity comparisons while remapping.
  T* raw() const { return ptr_; }

 private:
  std::shared_ptr<Object*> cell_;
  T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const Ref<T>& a, const Ref<U>& b) { return a.get() == b.get(); }
template <class T>
bool operator==(const Ref<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <class T, class U>
bool operator==(const Ref<T>& a, const U* b) { return a.get() == b; }

// Declares the type-erased members of a concrete engine object. Place it in the class body;
// the class must be default-constructible and define `template <class V> void Visit(V& v)`
// listing its serialised fields (calling its base's Visit first).
#define ENGINE_OBJECT(Type)                                                               \
 public:                                                                                  \
  static constexpr const char* kTypeName = #Type;                                        \
  const char* TypeName() const override { return kTypeName; }                            \
  std::unique_ptr<::engine::Object> NewOfSameType() const override {                     \
    return std::make_unique<Type>();                                                     \
  }                                                                                       \
  void AcceptFields(::engine::FieldVisitor& visitor) override {                          \
    ::engine::detail::DispatchVisit(*this, visitor);                                     \
  }                                                                                       \
                                                                                          \
 private:

}  // namespace engine
