#include "log/console_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/console.h"
#include "platform/process_exit.h"

namespace vesk::log {

namespace {
std::atomic<ConsoleBatch*> made_batch{nullptr};
}  // namespace

ConsoleBatch& ConsoleBatch::Instance() {
  static ConsoleBatch* batch = [] {
    auto* b = new ConsoleBatch;  // never destroyed: threads may still log while the process ends
    std::atexit([] { ConsoleBatch::Instance().Flush(); });
    platform::AtQuickExit([] { ConsoleBatch::Instance().Flush(); });
    made_batch.store(b, std::memory_order_release);
    return b;
  }();
  return *batch;
}

void ConsoleBatch::FlushIfMade() {
  if (ConsoleBatch* b = made_batch.load(std::memory_order_acquire)) b->Flush();
}

ConsoleBatch::ConsoleBatch() {
  platform::MutexLock lock(spare_mu_);
  packs_.reserve(kMaxPacks);  // keep_spares never allocates under the lock
}

ConsoleBatch::~ConsoleBatch() {
  {
    platform::MutexLock lock(mu_);
    stopping_ = true;
    sleeping_.store(false);
  }
  wake_.SignalAll();
  if (writer_.joinable()) writer_.join();
  Flush();
  platform::MutexLock lock(spare_mu_);
  for (SparePack& pack : packs_) {
    while (pack.first) delete std::exchange(pack.first, pack.first->next);
  }
}

// The kept nodes a thread holds: `texts` with their storage for TakeBuffer, `nodes` whose storage
// TakeBuffer handed out, for the thread's next Post. Nodes are alike for every batch.
struct ConsoleBatch::ThreadSpares {
  Node* texts = nullptr;
  Node* nodes = nullptr;
  // Left empty: an entry posted later in the thread's end (an exit handler logging) takes a new node.
  ~ThreadSpares() {
    for (Node** list : {&texts, &nodes}) {
      while (*list) delete std::exchange(*list, (*list)->next);
    }
  }
};

ConsoleBatch::ThreadSpares& ConsoleBatch::thread_spares() {
  thread_local ThreadSpares spares;
  return spares;
}

std::string ConsoleBatch::TakeBuffer() {
  ThreadSpares& mine = thread_spares();
  if (!mine.texts) {
    platform::MutexLock lock(spare_mu_);
    if (!packs_.empty()) {
      const SparePack pack = packs_.back();
      packs_.pop_back();
      spare_count_ -= pack.count;
      spare_bytes_ -= pack.bytes;
      mine.texts = pack.first;
    }
  }
  Node* n = mine.texts;
  if (!n) return {};
  mine.texts = n->next;
  n->next = mine.nodes;
  mine.nodes = n;
  return std::move(n->text);
}

ConsoleBatch::Node* ConsoleBatch::new_node(Node* next, Stream to, std::string text) {
  ThreadSpares& mine = thread_spares();
  Node*& list = mine.nodes ? mine.nodes : mine.texts;
  if (Node* n = list) {
    list = n->next;
    n->next = next;
    n->to = to;
    n->text = std::move(text);
    return n;
  }
  return new Node{next, to, std::move(text)};
}

void ConsoleBatch::keep_spares(Node* first) {
  // Posters only take spares, so the room read here can only grow before the packs join. The nodes
  // are made ready and linked into packs, and the rest freed, outside the lock.
  std::size_t room_count;
  std::size_t room_bytes;
  {
    platform::MutexLock lock(spare_mu_);
    room_count = kMaxSpare - spare_count_;
    room_bytes = kMaxSpareBytes - std::min(spare_bytes_, kMaxSpareBytes);
  }
  SparePack ready[kMaxPacks];
  std::size_t packs = 0;
  std::size_t count = 0;
  std::size_t bytes = 0;
  while (first && count < room_count) {
    Node* node = first;
    if (node->text.capacity() > kMaxSpareCapacity) std::string().swap(node->text);
    else node->text.clear();
    const std::size_t capacity = node->text.capacity();
    if (bytes + capacity > room_bytes) break;
    first = first->next;
    bytes += capacity;
    ++count;
    if (packs == 0 || ready[packs - 1].count == kSparesPerTake) ready[packs++] = SparePack{nullptr, node, 0, 0};
    SparePack& pack = ready[packs - 1];
    node->next = pack.first;
    pack.first = node;
    ++pack.count;
    pack.bytes += capacity;
  }
  if (packs > 0) {
    platform::MutexLock lock(spare_mu_);
    for (std::size_t i = 0; i < packs; ++i) {
      SparePack& pack = ready[i];
      // A quiet writer keeps one or two entries a batch: those fill the last pack instead of making
      // packs of their own, which would use up the room made for kMaxPacks.
      if (!packs_.empty() && packs_.back().count + pack.count <= kSparesPerTake) {
        SparePack& back = packs_.back();
        pack.last->next = back.first;
        back.first = pack.first;
        back.count += pack.count;
        back.bytes += pack.bytes;
      } else if (packs_.size() < kMaxPacks) {
        packs_.push_back(pack);
      } else {
        break;
      }
      spare_count_ += pack.count;
      spare_bytes_ += pack.bytes;
      pack.first = nullptr;
    }
  }
  // Whatever was not kept: packs that found no room, and the nodes beyond the room.
  for (std::size_t i = 0; i < packs; ++i) {
    while (ready[i].first) delete std::exchange(ready[i].first, ready[i].first->next);
  }
  while (first) delete std::exchange(first, first->next);
}

void ConsoleBatch::start_writer() {
  std::call_once(started_, [this] { writer_ = std::thread([this] { run(); }); });
}

void ConsoleBatch::Post(Stream to, std::string entry) {
  std::size_t size = entry.size();
  Node* node = new_node(newest_.load(std::memory_order_relaxed), to, std::move(entry));
  // Sequentially consistent, as is the writer's store to sleeping_ before it looks at the queue: either
  // the writer sees this entry, or this poster sees the writer asleep.
  while (!newest_.compare_exchange_weak(node->next, node, std::memory_order_seq_cst, std::memory_order_relaxed)) {
  }
  start_writer();
  if (pending_bytes_.fetch_add(size, std::memory_order_relaxed) + size > kMaxPending) {
    Flush();
    return;
  }
  if (sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(false)) {
    platform::MutexLock lock(mu_);  // the writer is inside its wait or has not yet begun it
    wake_.Signal();
  }
}

bool ConsoleBatch::Write(Stream to, std::string_view entry, std::string* error) {
  std::string earlier;
  bool ok;
  {
    platform::MutexLock lock(mu_);
    earlier = write_pending();
    // Text that other code left in the stdio buffer goes first, so the order on the stream holds.
    if (to.stdio) std::fflush(to.stdio);
    ok = platform::WriteToConsole(to.fd, entry, error);
  }
  report(earlier);
  return ok;
}

void ConsoleBatch::Flush() {
  std::string error;
  {
    platform::MutexLock lock(mu_);
    error = write_pending();
  }
  report(error);
}

std::string ConsoleBatch::write_pending() {
  Node* newest = newest_.exchange(nullptr, std::memory_order_acquire);
  Node* oldest = nullptr;
  while (newest) {
    Node* next = newest->next;
    newest->next = oldest;
    oldest = newest;
    newest = next;
  }
  std::string first_error;
  std::size_t taken = 0;
  Node* const written = oldest;
  while (oldest) {
    Stream to = oldest->to;
    batch_.clear();
    while (oldest && oldest->to.fd == to.fd) {
      batch_ += oldest->text;
      taken += oldest->text.size();
      oldest = oldest->next;
    }
    if (to.stdio) std::fflush(to.stdio);
    std::string error;
    if (!platform::WriteToConsole(to.fd, batch_, &error) && first_error.empty()) first_error = error;
  }
  pending_bytes_.fetch_sub(taken, std::memory_order_relaxed);
  keep_spares(written);
  if (batch_.capacity() > kMaxPending) std::string().swap(batch_);
  return first_error;
}

void ConsoleBatch::report(const std::string& error) {
  if (!error.empty()) ReportConsoleWriteFailure(error);
}

void ConsoleBatch::run() {
  for (;;) {
    std::string error;
    {
      platform::MutexLock lock(mu_);
      while (!stopping_ && newest_.load(std::memory_order_seq_cst) == nullptr) {
        sleeping_.store(true, std::memory_order_seq_cst);
        if (newest_.load(std::memory_order_seq_cst) != nullptr) break;
        wake_.Wait(mu_);
      }
      sleeping_.store(false);
      if (stopping_) return;
      error = write_pending();
    }
    report(error);
    // Entries that come meanwhile wait for the next write, and their posters wake no one.
    std::this_thread::sleep_for(kGatherInterval);
  }
}

}  // namespace vesk::log
