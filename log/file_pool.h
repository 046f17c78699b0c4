// Log files: one pooled append handle per file path, closed after a minute without use; writes to one
// path serialised by that path's lock; size rotation right after the entry that crossed the limit;
// periodic rotation checks (age, backups, compression) on a maintenance thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/clock.h"
#include "log/rotation.h"

namespace vesk::log {

inline constexpr std::chrono::seconds kIdleHandleLimit{60};

class FilePool {
 public:
  explicit FilePool(Clock clock = SystemClock());
  ~FilePool();
  FilePool(const FilePool&) = delete;
  FilePool& operator=(const FilePool&) = delete;

  // The process-wide pool; its maintenance thread starts with the first file.
  static const std::shared_ptr<FilePool>& Instance();

  // Appends one whole entry to `path` (created with mode 0640, less what the umask takes, and missing
  // parent directories when needed). When the policy's size is positive and the file is now larger, it is rotated.
  bool Append(const std::string& path, std::string_view entry, const RotationPolicy& policy, std::string* error);

  // Closes the handles not used since `now` - kIdleHandleLimit.
  void CloseIdle(TimePoint now);
  // Closes every handle: the next entry of each file opens it by its name again, so a file that a log
  // rotator has renamed is left to it and a new one is made.
  void CloseAll();

  // Runs the periodic rotation checks of every known file whose check interval has passed (all of
  // them with `force`): rotation by age, then backup compression and removal.
  void RunChecks(TimePoint now, bool force = false);

  std::size_t OpenHandles() const;

  // Starts the thread that closes idle handles and runs the checks (at most one per pool).
  void StartMaintenance(std::chrono::milliseconds period = std::chrono::seconds(5));

 private:
  struct FileState {
    std::mutex mu;  // the lock of this file path
    int fd = -1;
    std::int64_t size = 0;
    TimePoint last_used{};
    TimePoint last_check{};
    RotationPolicy policy;
    bool has_policy = false;
  };

  std::shared_ptr<FileState> state_for(const std::string& path);
  bool open_locked(const std::string& path, FileState& st, std::string* error);
  void close_locked(FileState& st);
  void rotate_locked(const std::string& path, FileState& st, TimePoint now);
  void maintain_backups(const std::string& path, const RotationPolicy& policy, TimePoint now);
  void maintenance_loop(std::chrono::milliseconds period);
  void report(const std::string& message);

  Clock clock_;
  mutable std::mutex mu_;
  std::mutex backups_mu_;  // one backup pass at a time, so a backup is never compressed twice at once
  std::map<std::string, std::shared_ptr<FileState>> files_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::string> rotated_;  // paths whose backups want handling soon
  std::thread maintenance_;
};

}  // namespace vesk::log
