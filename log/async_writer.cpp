#include "log/async_writer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "log/console_batch.h"
#include "platform/process.h"
#include "platform/process_exit.h"

namespace vesk::log {

struct AsyncWriter::Worker {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Job> queue;
  std::uint64_t posted = 0;
  std::uint64_t done = 0;
  int pid = platform::ProcessId();
  std::thread::id thread_id;

  Worker() {
    // The thread lives as long as the process; the worker is never destroyed.
    std::thread t([this] { run(); });
    thread_id = t.get_id();
    t.detach();
  }

  void run() {
    std::unique_lock lock(mu);
    while (true) {
      changed.wait(lock, [this] { return !queue.empty(); });
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      ++done;
      changed.notify_all();
    }
  }
};

namespace {
std::mutex& instance_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
}  // namespace

AsyncWriter& AsyncWriter::Instance() {
  static AsyncWriter* writer = [] {
    auto* w = new AsyncWriter;
    // The program ends through quick_exit after an orderly shutdown; normal exits flush too.
    // Entries its jobs posted to the console follow, whichever exit handler runs first.
    std::atexit([] {
      AsyncWriter::Instance().Flush();
      ConsoleBatch::FlushIfMade();
    });
    platform::AtQuickExit([] {
      AsyncWriter::Instance().Flush();
      ConsoleBatch::FlushIfMade();
    });
    return w;
  }();
  return *writer;
}

AsyncWriter::Worker& AsyncWriter::worker() {
  std::lock_guard lock(instance_mutex());
  // A forked child has no worker thread: it gets a fresh worker (the parent's is left as it was).
  if (!worker_ || worker_->pid != platform::ProcessId()) worker_ = new Worker;
  return *worker_;
}

void AsyncWriter::Post(Job job) {
  Worker& w = worker();
  if (std::this_thread::get_id() == w.thread_id) {
    job();  // a job that logs again runs its write at once rather than waiting on itself
    return;
  }
  std::unique_lock lock(w.mu);
  w.changed.wait(lock, [&] { return w.queue.size() < kCapacity; });
  w.queue.push_back(std::move(job));
  ++w.posted;
  w.changed.notify_all();
}

void AsyncWriter::Flush() {
  Worker& w = worker();
  if (std::this_thread::get_id() == w.thread_id) return;
  std::unique_lock lock(w.mu);
  std::uint64_t target = w.posted;
  w.changed.wait(lock, [&] { return w.done >= target; });
}

void FlushAll() {
  AsyncWriter::Instance().Flush();
  ConsoleBatch::FlushIfMade();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace vesk::log
