// inotify-based file watching. Each file is watched through its directory, filtered by name, so that a
// file replaced by rename (as editors and deploy tools do) or made anew keeps being watched; the file
// itself is watched for its writes (through a symbolic link, the target's).
//
// The directory watch asks only for names coming and going: writes to other files there (a console log
// redirected next to the configuration file) would otherwise wake the thread for every line. Writes to
// the watched file reach it through the watch on the file, which is renewed whenever the name gets a
// new file.
#ifndef _WIN32

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_watch.h"

namespace vesk::platform {
namespace {

constexpr std::uint32_t kDirectoryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Events by which a name in the directory comes to stand for another file.
constexpr std::uint32_t kNewFileEvents = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string errno_text(int err) { return std::strerror(err); }

struct Registration {
  std::string path;      // as given to Watch
  std::string name;      // file name inside the watched directory; empty for a watch on the file itself
  std::string absolute;  // the normalised absolute path (directory registrations only)
  std::shared_ptr<FileWatcher::Callback> callback;
};

}  // namespace

struct FileWatcher::Impl {
  std::mutex mu;
  int inotify_fd = -1;
  int stop_fd = -1;
  bool stopped = false;
  std::thread thread;
  // inotify watch descriptor -> the registrations it serves.
  std::map<int, std::vector<Registration>> by_watch;

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  errors::ErrorPtr open_descriptors() {
    if (inotify_fd >= 0) return nullptr;
    inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) return errors::New("file watcher: inotify_init1 failed: " + errno_text(errno));
    stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd < 0) {
      int err = errno;
      ::close(inotify_fd);
      inotify_fd = -1;
      return errors::New("file watcher: eventfd failed: " + errno_text(err));
    }
    return nullptr;
  }

  void run() {
    alignas(struct inotify_event) std::array<char, 16 * 1024> buf{};
    while (true) {
      std::array<pollfd, 2> fds{pollfd{inotify_fd, POLLIN, 0}, pollfd{stop_fd, POLLIN, 0}};
      int n = ::poll(fds.data(), fds.size(), -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      ssize_t len = ::read(inotify_fd, buf.data(), buf.size());
      if (len <= 0) continue;
      dispatch(buf.data(), static_cast<std::size_t>(len));
    }
  }

  void dispatch(const char* data, std::size_t len) {
    std::vector<std::pair<std::shared_ptr<Callback>, std::string>> due;
    {
      std::lock_guard lock(mu);
      for (std::size_t off = 0; off + sizeof(inotify_event) <= len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
        off += sizeof(inotify_event) + ev->len;
        std::string name = ev->len > 0 ? std::string(ev->name) : std::string();
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: every watched file may have changed, or have been replaced.
          std::vector<Registration> renew;
          for (auto& [wd, regs] : by_watch)
            for (auto& r : regs) {
              due.emplace_back(r.callback, r.path);
              if (!r.name.empty()) renew.push_back(r);
            }
          for (const auto& r : renew) watch_file_of(r);
          continue;
        }
        auto it = by_watch.find(ev->wd);
        if (it == by_watch.end()) continue;
        bool whole_watch = (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        std::vector<Registration> renew;
        for (auto& r : it->second) {
          if (whole_watch || r.name.empty() || r.name == name) due.emplace_back(r.callback, r.path);
          if (!r.name.empty() && r.name == name && (ev->mask & kNewFileEvents)) renew.push_back(r);
        }
        // The kernel dropped this watch (its directory or file is gone).
        if (ev->mask & IN_IGNORED) by_watch.erase(it);
        // Before any callback runs, so that a write after the callback's reload is seen.
        for (const auto& r : renew) watch_file_of(r);
      }
    }
    for (auto& [cb, path] : due) (*cb)(path);
  }

  // Watches the file a directory registration's name stands for now, through any symbolic link; nothing
  // when there is no regular file under the name. Callers hold `mu`.
  void watch_file_of(const Registration& dir_reg) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(dir_reg.absolute, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) return;
    int wd = ::inotify_add_watch(inotify_fd, real.c_str(), kFileEvents);
    if (wd < 0) return;  // gone again: its removal is reported through the directory
    std::vector<Registration>& regs = by_watch[wd];
    for (const auto& r : regs) {
      if (r.name.empty() && r.callback == dir_reg.callback) return;  // this file is watched for it already
    }
    regs.push_back({dir_reg.path, {}, {}, dir_reg.callback});
  }

  errors::ErrorPtr add(const std::string& target, std::uint32_t mask, Registration reg) {
    int wd = ::inotify_add_watch(inotify_fd, target.c_str(), mask);
    if (wd < 0) {
      return errors::New("watching \"" + reg.path + "\" failed: inotify_add_watch \"" + target +
                         "\": " + errno_text(errno));
    }
    by_watch[wd].push_back(std::move(reg));
    return nullptr;
  }
};

FileWatcher::FileWatcher() : impl_(std::make_unique<Impl>()) {}

FileWatcher::~FileWatcher() { Stop(); }

errors::ErrorPtr FileWatcher::Watch(const std::string& path, Callback on_change) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return errors::New("watching \"" + path + "\" failed: " + ec.message());
  abs = abs.lexically_normal();
  auto cb = std::make_shared<Callback>(std::move(on_change));

  std::lock_guard lock(impl_->mu);
  if (impl_->stopped) return errors::New("watching \"" + path + "\" failed: the file watcher is stopped");
  if (auto err = impl_->open_descriptors()) return err;
  std::string dir = abs.parent_path().string();
  if (dir.empty()) dir = "/";
  if (auto err = impl_->add(dir, kDirectoryEvents | IN_ONLYDIR, {path, abs.filename().string(), abs.string(), cb}))
    return err;
  // The file itself, through any symbolic link; a missing file is covered by the directory watch.
  fs::path real = fs::canonical(abs, ec);
  if (!ec && fs::is_regular_file(real, ec)) {
    if (auto err = impl_->add(real.string(), kFileEvents, {path, {}, {}, cb})) return err;
  }
  if (!impl_->thread.joinable()) impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  return nullptr;
}

void FileWatcher::Stop() {
  std::thread t;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopped = true;
    if (impl_->stop_fd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t w = ::write(impl_->stop_fd, &one, sizeof one);
    }
    t = std::move(impl_->thread);
  }
  if (t.joinable()) t.join();
}

}  // namespace vesk::platform

#endif  // _WIN32
