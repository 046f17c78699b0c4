// inotify-based file watching. Each file is watched through its directory, filtered by name, so that a
// file replaced by rename (as editors and deploy tools do) keeps being watched; the file itself is
// watched too, so that a symbolic link's target reports its own writes.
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

constexpr std::uint32_t kDirectoryEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string errno_text(int err) { return std::strerror(err); }

struct Registration {
  std::string path;   // as given to Watch
  std::string name;   // file name inside the watched directory; empty for a watch on the file itself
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
          // Events were lost: every watched file may have changed.
          for (auto& [wd, regs] : by_watch)
            for (auto& r : regs) due.emplace_back(r.callback, r.path);
          continue;
        }
        auto it = by_watch.find(ev->wd);
        if (it == by_watch.end()) continue;
        bool whole_watch = (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        for (auto& r : it->second) {
          if (whole_watch || r.name.empty() || r.name == name) due.emplace_back(r.callback, r.path);
        }
        // The kernel dropped this watch (its directory or file is gone).
        if (ev->mask & IN_IGNORED) by_watch.erase(it);
      }
    }
    for (auto& [cb, path] : due) (*cb)(path);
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
  if (auto err = impl_->add(dir, kDirectoryEvents | IN_ONLYDIR, {path, abs.filename().string(), cb})) return err;
  // The file itself, through any symbolic link; a missing file is covered by the directory watch.
  fs::path real = fs::canonical(abs, ec);
  if (!ec && fs::is_regular_file(real, ec)) {
    if (auto err = impl_->add(real.string(), kFileEvents, {path, {}, cb})) return err;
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
