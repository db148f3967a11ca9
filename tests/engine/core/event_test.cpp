// Events follow C# delegate semantics, which the system's controllers rely on.
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Handlers append to a log shared by several listeners, so its contents show both who ran and in
// what order.
struct Listener {
  std::vector<std::string>* log;
  std::string name;
  // Only HandleAndLeave dereferences this, without a check, so it must be set before that handler
  // is subscribed; Handle works with it null.
  engine::Event<>* ev = nullptr;
  void Handle() { log->push_back(name); }
  void HandleAndLeave() {
    log->push_back(name);
    // Runs while the event is still inside Invoke, so the subscriptions change in the middle of a
    // raise.
    ev->Remove(this, &Listener::HandleAndLeave);
  }
};

// Outlives a single test, so each test that reads it clears it first.
std::vector<std::string> g_free;
void FreeHandler(int v) { g_free.push_back(std::to_string(v)); }

TEST(Event, AddedTwiceRunsTwiceAndRemoveTakesOneInstance) {
  std::vector<std::string> log;
  Listener a{&log, "a"}, b{&log, "b"};
  engine::Event<> ev;
  ev.Add(&a, &Listener::Handle);
  ev.Add(&b, &Listener::Handle);
  ev.Add(&a, &Listener::Handle);
  ev.Invoke();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
  log.clear();
  ev.Remove(&a, &Listener::Handle);  // the last one added goes
  ev.Invoke();
  // Had the first instance gone instead, the log would read b, a.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  ev.Remove(&a, &Listener::Handle);
  ev.Remove(&a, &Listener::Handle);  // not subscribed any more: nothing happens
  log.clear();
  ev.Invoke();
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

// Also once every subscriber has left: nothing removed may still run.
TEST(Event, RaisingWithoutSubscribersDoesNothing) {
  engine::Event<int> ev;
  ev.Invoke(3);
  std::vector<std::string> log;
  Listener a{&log, "a"};
  engine::Event<> plain;
  plain.Add(&a, &Listener::Handle);
  plain.Remove(&a, &Listener::Handle);
  plain.Invoke();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(plain.empty());
  g_free.clear();
  int calls = 0;
  ev.Add(&FreeHandler);
  // A lambda is removed by the id returned here, a free function by passing its pointer again.
  const int id = ev.AddListener([&](int) { ++calls; });
  ev.Remove(&FreeHandler);
  ev.RemoveListener(id);
  ev.Invoke(4);
  EXPECT_TRUE(g_free.empty());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(ev.empty());
}

TEST(Event, HandlerRemovingItselfWhileRaisedStillLetsTheRestRun) {
  std::vector<std::string> log;
  engine::Event<> ev;
  Listener a{&log, "a", &ev}, b{&log, "b", &ev};
  ev.Add(&a, &Listener::HandleAndLeave);
  ev.Add(&b, &Listener::Handle);
  ev.Invoke();
  // The first raise logs a and b, this one only b.
  ev.Invoke();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
}

TEST(Event, FreeFunctionsAndListenersCanBeRemoved) {
  g_free.clear();
  engine::Event<int> ev;
  ev.Add(&FreeHandler);
  int sum = 0;
  int id = ev.AddListener([&](int v) { sum += v; });
  ev.Invoke(2);
  ev.Remove(&FreeHandler);
  ev.RemoveListener(id);
  // A handler still subscribed would show here: sum would be 7, or g_free would also hold "5".
  ev.Invoke(5);
  EXPECT_EQ(g_free, (std::vector<std::string>{"2"}));
  EXPECT_EQ(sum, 2);
}

}  // namespace
