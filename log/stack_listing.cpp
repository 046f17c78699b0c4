/*
 * Turns captured return addresses into function, file and line, sorts them by component and prints
 * them as numbered text. Resolve and ResolveShared ask a process-wide cache first, hand the misses
 * to one symbolizer thread, then classify and store the results on the calling thread. The cache
 * and the job queue each have their own mutex, and neither is held during a look-up. CallFrames
 * gives the frames that FindCaller and CallListing expect: FindCaller picks the caller,
 * CallListing filters and formats.
 */
#include "log/stack_listing.h"

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "args/settings.h"
#include "log/frame_name.h"
#include "text/ascii.h"

#ifndef VESK_SOURCE_ROOT
#define VESK_SOURCE_ROOT ""
#endif

namespace vesk::log {
namespace {

// substr cuts its count to the length of the text, so a text shorter than the prefix just compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The qualified name of a demangled function without its return type, template arguments and
// parameters: "void std::_Construct<int>(int*)" gives "std::_Construct".
std::string_view qualified_name(std::string_view function) {
  std::size_t end = 0;
  while (end < function.size()) {
    char c = function[end];
    if (c == '<') break;
    if (c == '(') {
      // Skips the 21 characters of this marker, so that "vesk::(anonymous namespace)::f(int)" is
      // cut at the parameter list and not at the first parenthesis.
      if (function.substr(end, 21) == "(anonymous namespace)") {
        end += 21;
        continue;
      }
      break;
    }
    ++end;
  }
  std::string_view head = function.substr(0, end);
  // The return type ends at the last space outside "(anonymous namespace)".
  std::size_t start = 0;
  // A space counts only at depth 0. In "void std::_Construct" the last such space is at index 4,
  // so the name starts at 5; the space inside "(anonymous namespace)" is at depth 1 and is passed
  // over.
  int depth = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '(') ++depth;
    else if (head[i] == ')') --depth;
    else if (head[i] == ' ' && depth == 0) start = i + 1;
  }
  return head.substr(start);
}

Component classify_by_name(std::string_view full_name) {
  std::string_view function = qualified_name(full_name);
  if (function.empty()) return Component::Runtime;
  struct Prefix {
    std::string_view prefix;
    Component component;
  };
  // The first match wins, so longer prefixes must stand before shorter ones: "vesk::http::Serve"
  // has to meet "vesk::http::" before "vesk::", or it would count as Own.
  static constexpr Prefix kPrefixes[] = {
      {"vesk::log::", Component::Logging},
      {"vesk::http::", Component::Http},
      {"vesk::config::", Component::Config},
      {"vesk::cli::", Component::Cli},
      {"vesk::args::", Component::Cli},
      {"vesk::", Component::Own},
      {"boost::stacktrace::", Component::Logging},
      {"std::", Component::Runtime},
      {"__gnu_cxx::", Component::Runtime},
      {"__cxxabiv1::", Component::Runtime},
      {"__", Component::Runtime},
      {"_start", Component::Runtime},
      {"_Unwind", Component::Runtime},
      {"start_thread", Component::Runtime},
      {"clone", Component::Runtime},
  };
  for (const auto& p : kPrefixes) {
    if (starts_with(function, p.prefix)) return p.component;
  }
  // Anything else without debug information is third-party code.
  return Component::Library;
}

// Cache of resolved frames by address; resolving is the expensive part of a listing. Entries are shared
// and never change, so a listing reads them without copying and without holding the lock.
class ResolveCache {
 public:
  using Entry = std::shared_ptr<const ResolvedFrame>;
  // Looks up every address under one lock; a null entry for each address not resolved yet.
  void find_all(const std::uintptr_t* addresses, std::size_t n, Entry* out) {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < n; ++i) {
      auto it = frames_.find(addresses[i]);
      // A miss leaves out[i] untouched, so callers must pass in null entries, as find and
      // ResolveShared do.
      if (it != frames_.end()) out[i] = it->second;
    }
  }
  Entry find(std::uintptr_t address) {
    Entry e;
    find_all(&address, 1, &e);
    return e;
  }
  void put(const Entry& f) {
    std::lock_guard lock(mu_);
    // A full cache is emptied as a whole before the insert, so it never exceeds kCapacity. Entries
    // already handed out stay alive through their shared pointers.
    if (frames_.size() >= kCapacity) frames_.clear();
    // When two threads miss the same address and both resolve it, emplace keeps the entry that
    // came first.
    frames_.emplace(f->address, f);
  }

 private:
  static constexpr std::size_t kCapacity = 65536;
  std::mutex mu_;
  std::unordered_map<std::uintptr_t, Entry> frames_;
};

ResolveCache& cache() {
  static ResolveCache* c = new ResolveCache;  // outlives every logging call at exit
  return *c;
}

// Symbol look-ups run on one thread of their own: the debug-information reader keeps one state per
// thread, and building it costs far more than any look-up, so every other thread would pay it again.
class Symbolizer {
 public:
  static Symbolizer& Instance() {
    static Symbolizer* s = new Symbolizer;  // its thread runs until the process ends
    return *s;
  }
  void Run(const std::function<void()>& job) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      job();
      return;
    }
    // The packaged task catches an exception thrown by the job and done.get() throws it again in
    // the caller, so the symbolizer's loop goes on.
    std::packaged_task<void()> task(job);
    std::future<void> done = task.get_future();
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    // Waiting here is what lets jobs capture the caller's local variables by reference.
    done.get();
  }

 private:
  Symbolizer() : thread_([this] { Loop(); }) { thread_.detach(); }
  void Loop() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mu_);
        // The condition also covers a job queued before this wait began, whose notification nobody
        // heard.
        cv_.wait(lock, [&] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so other threads can queue jobs during a slow look-up. Jobs run one
      // at a time, in the order they were queued.
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<void()>> queue_;
  // Must stay the last member: the constructor's initializer starts the thread, and Loop uses the
  // mutex, the condition variable and the queue at once.
  std::thread thread_;
};

// Meant for the symbolizer thread. The component keeps its default here; callers set it with
// ClassifyFrame afterwards. `raw` must not be 0, because 1 is subtracted from it.
ResolvedFrame resolve_uncached(std::uintptr_t raw) {
  ResolvedFrame r;
  // The captured address, not the one reduced by 1, since the cache is keyed by it.
  r.address = raw;
  // A captured frame is a return address; the call itself is the instruction before it.
  boost::stacktrace::frame call(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(raw - 1));
  r.function = OwnFunctionName(call.name());
  r.file = call.source_file();
  r.line = r.file.empty() ? 0 : call.source_line();
  return r;
}

}  // namespace

StackMode CurrentStackMode() {
  static const std::string env_name = args::EnvName(kStackModeSetting);
  auto v = args::Setting(kStackModeSetting, env_name);
  return v && text::EqualsIgnoringCase(*v, "detail") ? StackMode::Detail : StackMode::Brief;
}

std::string_view SourceRoot() { return VESK_SOURCE_ROOT; }

// A known file decides alone; the function name counts only without one. With root "/src/", the
// file "/src/http/server.cpp" leaves "http/server.cpp" and gives Http. A root without its trailing
// '/' would leave "/http/server.cpp", which matches no directory and ends as Own.
Component ClassifyFrame(std::string_view file, std::string_view function, std::string_view source_root) {
  if (file.empty()) return classify_by_name(function);
  if (!source_root.empty() && starts_with(file, source_root)) {
    std::string_view rel = file.substr(source_root.size());
    if (starts_with(rel, "log/")) return Component::Logging;
    if (starts_with(rel, "http/")) return Component::Http;
    if (starts_with(rel, "config/")) return Component::Config;
    if (starts_with(rel, "cli/") || starts_with(rel, "args/")) return Component::Cli;
    return Component::Own;
  }
  // The capture library's frames count as logging, so CallFrames drops them along with the
  // logger's own innermost frames.
  if (contains(file, "/boost/stacktrace/")) return Component::Logging;
  if (contains(file, "/c++/") || contains(file, "libstdc++") || contains(file, "libgcc") ||
      contains(file, "/sysdeps/") || contains(file, "/csu/") || contains(file, "glibc") ||
      contains(file, "/libsanitizer/") || contains(file, "compiler-rt"))
    return Component::Runtime;
  return Component::Library;
}

ResolvedFrame Resolve(const boost::stacktrace::frame& f) {
  auto raw = reinterpret_cast<std::uintptr_t>(f.address());
  ResolvedFrame r;
  r.address = raw;
  // A null address gives a frame with the default Runtime component, which no listing shows, and
  // it is not cached.
  if (raw == 0) return r;
  if (auto known = cache().find(raw)) return *known;
  Symbolizer::Instance().Run([&] { r = resolve_uncached(raw); });
  // Has to follow the look-up, which overwrites the whole of `r`, component included.
  r.component = ClassifyFrame(r.file, r.function, SourceRoot());
  cache().put(std::make_shared<const ResolvedFrame>(r));
  return r;
}

std::vector<SharedFrame> ResolveShared(const Stack& stack) {
  std::size_t n = std::min(stack.size(), kMaxFrames);
  std::vector<std::uintptr_t> addresses(n);
  for (std::size_t i = 0; i < n; ++i) addresses[i] = reinterpret_cast<std::uintptr_t>(stack[i].address());
  std::vector<SharedFrame> out(n);
  cache().find_all(addresses.data(), n, out.data());
  // Indexes into `out`, not addresses. With addresses A, B, A and only B cached it holds 0 and 2:
  // A is resolved twice, and each place gets an entry of its own.
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i]) continue;
    if (addresses[i] == 0) {
      out[i] = std::make_shared<const ResolvedFrame>();  // no address: nothing to resolve, nothing to keep
    } else {
      missing.push_back(i);
    }
  }
  if (!missing.empty()) {
    // One trip to the symbolizer for every frame not seen before.
    std::vector<ResolvedFrame> resolved(missing.size());
    Symbolizer::Instance().Run([&] {
      for (std::size_t k = 0; k < missing.size(); ++k) resolved[k] = resolve_uncached(addresses[missing[k]]);
    });
    for (std::size_t k = 0; k < missing.size(); ++k) {
      resolved[k].component = ClassifyFrame(resolved[k].file, resolved[k].function, SourceRoot());
      auto entry = std::make_shared<const ResolvedFrame>(std::move(resolved[k]));
      cache().put(entry);
      // Comes after put, because the move leaves `entry` null.
      out[missing[k]] = std::move(entry);
    }
  }
  return out;
}

std::vector<ResolvedFrame> ResolveAll(const Stack& stack) {
  std::vector<ResolvedFrame> out;
  std::vector<SharedFrame> shared = ResolveShared(stack);
  out.reserve(shared.size());
  for (const SharedFrame& f : shared) out.push_back(*f);
  return out;
}

void WarmUpSymbolizer() {
  std::thread([] {
    // Run blocks until its job is done, hence the extra thread. The added 1 cancels the
    // subtraction in resolve_uncached, so the look-up hits the function's first byte. The result
    // is dropped; only the reader's state on the symbolizer thread matters.
    Symbolizer::Instance().Run([] { resolve_uncached(reinterpret_cast<std::uintptr_t>(&WarmUpSymbolizer) + 1); });
  }).detach();
}

bool ShownInListing(const ResolvedFrame& f, const ListingOptions& opts) {
  if (f.component == Component::Logging || f.component == Component::Runtime) return false;
  // An empty filter is contained in every path and would hide all frames, so it is tested first.
  if (!opts.filter.empty() && contains(f.file, opts.filter)) return false;
  if (opts.mode == StackMode::Brief && f.component != Component::Own) return false;
  return true;
}

std::string FormatListing(const std::vector<ResolvedFrame>& frames) {
  std::string out;
  int n = 0;
  for (const auto& f : frames) {
    ++n;
    // The padding lines the names up: "9.  " and "10. " are both four characters wide.
    out += fmt::format("{}.{}{}\n    {}:{}\n", n, n < 10 ? "  " : " ", f.function.empty() ? "??" : f.function,
                       f.file.empty() ? "??" : f.file, f.line);
  }
  return out;
}

std::vector<ResolvedFrame> CallFrames(const Stack& stack, int skip) {
  std::vector<ResolvedFrame> frames = ResolveAll(stack);
  std::size_t first = 0;
  while (first < frames.size() &&
         (frames[first].component == Component::Logging || frames[first].component == Component::Runtime))
    ++first;
  // Counted from the first frame outside logging and runtime: for Logging, Logging, Own, Own and a
  // skip of 1, `first` goes from 2 to 3 and one frame is left. Zero or a negative skip drops
  // nothing more, and a skip past the end gives an empty list.
  if (skip > 0) first += static_cast<std::size_t>(skip);
  if (first >= frames.size()) return {};
  return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.end()};
}

// The result points into `frames`, so it is valid only while that vector lives unchanged. Own, Cli
// and Library frames can all be the caller.
const ResolvedFrame* FindCaller(const std::vector<ResolvedFrame>& frames) {
  for (const auto& f : frames) {
    switch (f.component) {
      case Component::Logging:
      case Component::Http:
      case Component::Config:
      case Component::Runtime: continue;
      default: return &f;
    }
  }
  return nullptr;
}

// Filters before formatting, so the numbers run on without gaps where frames were hidden.
std::string CallListing(const std::vector<ResolvedFrame>& frames, const ListingOptions& opts) {
  std::vector<ResolvedFrame> shown;
  for (const auto& f : frames) {
    if (ShownInListing(f, opts)) shown.push_back(f);
  }
  return FormatListing(shown);
}

}  // namespace vesk::log
