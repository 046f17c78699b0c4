/*
 * Appends entries through one shared state per path, which holds the open handle, the known size
 * and the latest policy. Append rotates by size itself and queues the path; the maintenance thread
 * then handles its backups, closes idle handles and runs the timed checks. The pool lock guards
 * the map and the queue, a file lock guards one state, and where both are held the pool lock comes
 * first.
 */
#include "log/file_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "log/debug.h"
#include "platform/console.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace vesk::log {

FilePool::FilePool(Clock clock) : clock_(std::move(clock)) {}

FilePool::~FilePool() {
  {
    // Set under the lock so the maintenance thread cannot miss it between testing its condition
    // and going to sleep. The lock is released before the join, since that thread needs it to wake
    // up and leave.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (maintenance_.joinable()) maintenance_.join();
  for (auto& [path, st] : files_) {
    std::lock_guard lock(st->mu);
    close_locked(*st);
  }
}

const std::shared_ptr<FilePool>& FilePool::Instance() {
  // Never destroyed: loggers may write while the process is ending.
  static auto* pool = new std::shared_ptr<FilePool>(std::make_shared<FilePool>());
  return *pool;
}

std::shared_ptr<FilePool::FileState> FilePool::state_for(const std::string& path) {
  std::lock_guard lock(mu_);
  auto& st = files_[path];
  if (!st) st = std::make_shared<FileState>();
  return st;
}

bool FilePool::open_locked(const std::string& path, FileState& st, std::string* error) {
  int fd = platform::OpenForAppend(path, platform::kLogFileMode);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(platform::PathFromText(path).parent_path(), ec);
    fd = platform::OpenForAppend(path, platform::kLogFileMode);
  }
  if (fd < 0) {
    if (error) *error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  platform::FileStatus info;
  // Bytes already in the file count towards the size limit after a reopen.
  st.size = platform::StatusOfFile(fd, info) ? static_cast<std::int64_t>(info.size) : 0;
  st.fd = fd;
  return true;
}

void FilePool::close_locked(FileState& st) {
  if (st.fd >= 0) platform::CloseFile(st.fd);
  st.fd = -1;
  st.size = 0;
}

void FilePool::rotate_locked(const std::string& path, FileState& st, TimePoint now) {
  // Closed first so that the next Append opens the path anew instead of writing on into the
  // backup.
  close_locked(st);
  std::string error;
  if (RenameToBackup(path, now, &error).empty()) report(error);
}

bool FilePool::Append(const std::string& path, std::string_view entry, const RotationPolicy& policy,
                      std::string* error) {
  std::shared_ptr<FileState> st = state_for(path);
  bool rotated = false;
  {
    std::lock_guard lock(st->mu);
    // Taken under the lock, so backups are named in the order they were rotated.
    TimePoint now = clock_();
    st->policy = policy;
    st->has_policy = true;
    if (st->fd < 0 && !open_locked(path, *st, error)) return false;
    st->last_used = now;
    if (!platform::WriteAll(st->fd, entry, error)) {
      if (error) *error = "write " + path + ": " + *error;
      // The next entry then starts from a fresh open and a size read from the file, as a failed
      // write may have stored part of this one.
      close_locked(*st);
      return false;
    }
    st->size += static_cast<std::int64_t>(entry.size());
    // With a limit of 100, an entry of 20 bytes on a file of 90 is written whole and the file of
    // 110 is then rotated; exactly 100 stays.
    if (policy.size > 0 && st->size > policy.size) {
      rotate_locked(path, *st, now);
      rotated = true;
    }
  }
  // The pool lock is taken only after the file lock is released: CloseIdle nests them the other
  // way round, so nesting them here could deadlock.
  if (rotated && policy.needs_checks()) {
    std::lock_guard lock(mu_);
    rotated_.push_back(path);
    wake_.notify_all();
  }
  return true;
}

void FilePool::CloseIdle(TimePoint now) {
  std::lock_guard lock(mu_);
  for (auto it = files_.begin(); it != files_.end();) {
    FileState& st = *it->second;
    // Decided inside the file lock but acted on outside it, because erasing can destroy the mutex.
    // A count of 1 cannot rise meanwhile, as new references are copied from the map under the pool
    // lock held here.
    bool drop = false;
    {
      std::lock_guard file_lock(st.mu);
      if (st.fd >= 0 && now - st.last_used >= kIdleHandleLimit) close_locked(st);
      // A closed file without periodic checks can be forgotten when no writer holds its state.
      drop = st.fd < 0 && !st.policy.needs_checks() && it->second.use_count() == 1;
    }
    it = drop ? files_.erase(it) : std::next(it);
  }
}

void FilePool::CloseAll() {
  std::lock_guard lock(mu_);
  for (auto& [path, st] : files_) {
    std::lock_guard file_lock(st->mu);
    close_locked(*st);
  }
}

void FilePool::RunChecks(TimePoint now, bool force) {
  // The copied pointers keep the states alive while the checks run without the pool lock.
  std::vector<std::pair<std::string, std::shared_ptr<FileState>>> due;
  {
    std::lock_guard lock(mu_);
    for (auto& [path, st] : files_) due.emplace_back(path, st);
  }
  for (auto& [path, st] : due) {
    RotationPolicy policy;
    {
      std::lock_guard file_lock(st->mu);
      if (!st->has_policy || !st->policy.needs_checks()) continue;
      if (!force && now - st->last_check < std::chrono::nanoseconds(st->policy.check_interval_ns)) continue;
      st->last_check = now;
      policy = st->policy;
      if (policy.expire_ns > 0) {
        std::error_code ec;
        auto mtime = std::filesystem::last_write_time(platform::PathFromText(path), ec);
        // Age counts from the last write, and an empty or unreadable file is not rotated.
        auto size = ec ? 0 : std::filesystem::file_size(platform::PathFromText(path), ec);
        if (!ec && size > 0) {
          auto modified = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::file_clock::to_sys(mtime));
          if (now - modified >= std::chrono::nanoseconds(policy.expire_ns)) rotate_locked(path, *st, now);
        }
      }
    }
    // Backups are no longer written to, so they are handled outside the file's lock.
    maintain_backups(path, policy, now);
  }
}

void FilePool::maintain_backups(const std::string& path, const RotationPolicy& policy, TimePoint now) {
  std::vector<std::string> errors;
  {
    std::lock_guard lock(backups_mu_);
    MaintainBackups(path, policy, now, errors);
  }
  for (const auto& e : errors) report(e);
}

std::size_t FilePool::OpenHandles() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [path, st] : files_) {
    std::lock_guard file_lock(st->mu);
    if (st->fd >= 0) ++n;
  }
  return n;
}

void FilePool::StartMaintenance(std::chrono::milliseconds period) {
  std::lock_guard lock(mu_);
  if (maintenance_.joinable() || stopping_) return;
  maintenance_ = std::thread([this, period] { maintenance_loop(period); });
}

void FilePool::maintenance_loop(std::chrono::milliseconds period) {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    wake_.wait_for(lock, period, [this] { return stopping_ || !rotated_.empty(); });
    if (stopping_) break;
    std::vector<std::string> rotated = std::move(rotated_);
    // A moved-from vector has no guaranteed content; left non-empty, it would end the next wait at
    // once.
    rotated_.clear();
    std::sort(rotated.begin(), rotated.end());
    rotated.erase(std::unique(rotated.begin(), rotated.end()), rotated.end());
    // state_for, CloseIdle and RunChecks lock this same non-recursive mutex themselves.
    lock.unlock();
    TimePoint now = clock_();
    // Fresh backups are compressed and counted at once; the rest waits for each file's interval.
    for (const std::string& path : rotated) {
      RotationPolicy policy;
      {
        std::shared_ptr<FileState> st = state_for(path);
        std::lock_guard file_lock(st->mu);
        policy = st->policy;
      }
      maintain_backups(path, policy, now);
    }
    CloseIdle(now);
    RunChecks(now);
    lock.lock();
  }
}

void FilePool::report(const std::string& message) { Internal(nullptr, "log file: " + message); }

}  // namespace vesk::log
