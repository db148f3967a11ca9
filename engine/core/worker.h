#pragma once
// engine/core/worker: one long-lived helper thread that runs jobs in the order they are given.
//
//   static engine::Worker files;                       // the thread starts here, once
//   std::future<std::string> done = files.Run([=] { return Commit(path); });
//
// Why not a thread per job: a new thread sets up its thread-local storage under the dynamic
// loader's lock, so while another thread loads a large library (FFmpeg and its hundred
// dependencies take tens of ms) creating one waits for that load. The threads the frame loop
// hands work to are therefore made ahead of time and kept. Jobs must not touch game state: they
// get what they need by value and give results back through their futures, which the main thread
// reads. Queued jobs still run when the worker is destroyed (at exit), before its thread joins.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs this worker's jobs from now on only in processor time no other thread wants (Linux's
  // idle scheduling class), for work no frame waits for. A niceness is not enough: a niced thread
  // woken after a sleep still preempts the frame's threads for milliseconds, and the scheduler
  // places a waking renderer thread beside it rather than in its place; a core running only idle
  // work counts as free. Where the class is refused, the lowest niceness instead.
  void RunInIdleTime() {
    Run([] {
      const sched_param none{};
      if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    });
  }

  template <class F>
  auto Run(F job) -> std::future<decltype(job())> {
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.emplace_back([task] { (*task)(); });
    }
    wake_.notify_one();
    return result;
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace engine
