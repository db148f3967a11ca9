#pragma once
// Multicast events with the semantics of C# delegates, which the system relies on:
// - the same handler added twice runs twice;
// - Remove takes away one instance of it (the last one added);
// - raising with no subscriber does nothing;
// - a handler may add or remove handlers (itself included) while the event is raised: the raise
//   that is under way calls the handlers that were subscribed when it began.
// Handlers are member functions (object, method), free functions, or callables added with
// AddListener, which returns an id for RemoveListener since callables cannot be compared.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Fn = std::function<void(Args...)>;

  template <class C>
  void Add(C* target, void (C::*method)(Args...)) {
    Push(Key::Of(target, method), [target, method](Args... a) { (target->*method)(a...); });
  }
  template <class C>
  void Remove(C* target, void (C::*method)(Args...)) {
    Erase(Key::Of(target, method));
  }
  void Add(void (*fn)(Args...)) { Push(Key::Of(fn), fn); }
  void Remove(void (*fn)(Args...)) { Erase(Key::Of(fn)); }

  int AddListener(Fn fn) {
    int id = nextListener_++;
    Push(Key::Listener(id), std::move(fn));
    return id;
  }
  void RemoveListener(int id) { Erase(Key::Listener(id)); }

  void Invoke(Args... args) const {
    // Hold the list as it is now; changes made by handlers build a new list.
    std::shared_ptr<const List> list = handlers_;
    if (!list) return;
    for (const Handler& h : *list) h.fn(args...);
  }
  void operator()(Args... args) const { Invoke(args...); }

  bool empty() const { return !handlers_ || handlers_->empty(); }
  std::size_t size() const { return handlers_ ? handlers_->size() : 0; }
  void Clear() { handlers_.reset(); }

 private:
  struct Key {
    const void* target = nullptr;
    std::array<unsigned char, 16> method{};
    int listener = 0;
    bool operator==(const Key&) const = default;

    template <class C, class M>
    static Key Of(C* target, M method) {
      static_assert(sizeof(M) <= 16, "member function pointer larger than expected");
      Key k;
      k.target = target;
      std::memcpy(k.method.data(), &method, sizeof(M));
      return k;
    }
    static Key Of(void (*fn)(Args...)) {
      Key k;
      std::memcpy(k.method.data(), &fn, sizeof(fn));
      return k;
    }
    static Key Listener(int id) {
      Key k;
      k.listener = id;
      return k;
    }
  };
  struct Handler {
    Key key;
    Fn fn;
  };
  using List = std::vector<Handler>;

  void Push(Key key, Fn fn) {
    auto next = handlers_ ? std::make_shared<List>(*handlers_) : std::make_shared<List>();
    next->push_back({key, std::move(fn)});
    handlers_ = std::move(next);
  }
  void Erase(const Key& key) {
    if (!handlers_) return;
    for (std::size_t i = handlers_->size(); i-- > 0;) {
      if ((*handlers_)[i].key == key) {
        auto next = std::make_shared<List>(*handlers_);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        handlers_ = std::move(next);
        return;
      }
    }
  }

  std::shared_ptr<const List> handlers_;
  int nextListener_ = 1;
};

}  // namespace engine
