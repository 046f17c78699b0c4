// Windows file watching through directory change notifications. A notification says only that something
// in the directory changed, so every file watched in that directory gets its callback; a spurious call
// costs a reload at most.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_watch.h"
#include "platform/path_text.h"

namespace vesk::platform {
namespace {

// One watched file. The callable sits behind a shared pointer so that the copy run() takes of a
// directory's list shares it and can call it after the lock is released.
struct Registration {
  std::string path;
  std::shared_ptr<FileWatcher::Callback> callback;
};

// One notification handle serves all the files watched in a directory. INVALID_HANDLE_VALUE marks
// an entry that Watch has just inserted and not yet opened.
struct Directory {
  HANDLE change = INVALID_HANDLE_VALUE;
  std::vector<Registration> files;
};

}  // namespace

struct FileWatcher::Impl {
  std::mutex mu;
  HANDLE wake = nullptr;  // set to rebuild the wait list or to stop
  bool stopped = false;
  std::thread thread;
  std::map<std::wstring, Directory> dirs;

  // Closes the handles without taking the lock, so the thread must have ended: ~FileWatcher joins
  // it through Stop before impl_ is destroyed.
  ~Impl() {
    for (auto& [name, d] : dirs) {
      if (d.change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(d.change);
    }
    if (wake) CloseHandle(wake);
  }

  void run() {
    while (true) {
      std::vector<HANDLE> handles;
      std::vector<std::wstring> names;
      {
        std::lock_guard lock(mu);
        if (stopped) return;
        // The wake event comes first, so names[i] belongs to handles[i + 1]. When several handles
        // are signalled the wait reports the lowest, so a stop goes before pending changes.
        handles.push_back(wake);
        for (auto& [name, d] : dirs) {
          if (handles.size() >= MAXIMUM_WAIT_OBJECTS) break;
          handles.push_back(d.change);
          names.push_back(name);
        }
      }
      DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
      if (r == WAIT_FAILED) return;
      if (r == WAIT_OBJECT_0) continue;  // stop or a new directory: re-read the list
      // Undoes the shift by one that the wake event causes: a result of WAIT_OBJECT_0 + 2 gives
      // index 1, the second directory.
      std::size_t index = r - WAIT_OBJECT_0 - 1;
      if (index >= names.size()) continue;
      std::vector<Registration> due;
      {
        std::lock_guard lock(mu);
        auto it = dirs.find(names[index]);
        if (it == dirs.end()) continue;
        // Copied so that the callbacks run without the lock; a callback may then call Watch
        // without deadlock.
        due = it->second.files;
        // Armed again before the callbacks run, so a change made while they work ends the next
        // wait instead of being lost.
        FindNextChangeNotification(it->second.change);
      }
      for (auto& reg : due) (*reg.callback)(reg.path);
    }
  }
};

FileWatcher::FileWatcher() : impl_(std::make_unique<Impl>()) {}

FileWatcher::~FileWatcher() { Stop(); }

errors::ErrorPtr FileWatcher::Watch(const std::string& path, Callback on_change) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path abs = fs::absolute(PathFromText(path), ec);
  if (ec) return errors::New("watching \"" + path + "\" failed: " + ec.message());
  // Normalised so that "a/../b/x" and "b/x" find the same directory entry and share its handle.
  std::wstring dir = abs.lexically_normal().parent_path().wstring();

  std::lock_guard lock(impl_->mu);
  if (impl_->stopped) return errors::New("watching \"" + path + "\" failed: the file watcher is stopped");
  if (!impl_->wake) {
    // An auto-reset event: the wait it ends clears it, and a signal set while the thread is busy
    // stays until its next wait.
    impl_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!impl_->wake) return errors::New("watching \"" + path + "\" failed: CreateEvent failed");
  }
  Directory& d = impl_->dirs[dir];
  if (d.change == INVALID_HANDLE_VALUE) {
    d.change = FindFirstChangeNotificationW(
        dir.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (d.change == INVALID_HANDLE_VALUE) {
      impl_->dirs.erase(dir);
      return errors::New("watching \"" + path + "\" failed: FindFirstChangeNotification error " +
                         std::to_string(GetLastError()));
    }
  }
  d.files.push_back({path, std::make_shared<Callback>(std::move(on_change))});
  // The thread starts with the first successful Watch. The bare pointer stays valid because the
  // destructor joins the thread before Impl goes.
  if (!impl_->thread.joinable()) impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  SetEvent(impl_->wake);
  return nullptr;
}

void FileWatcher::Stop() {
  std::thread t;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopped = true;
    if (impl_->wake) SetEvent(impl_->wake);
    // Moved out under the lock but joined after it, since run() needs the same lock to see
    // `stopped`.
    t = std::move(impl_->thread);
  }
  if (t.joinable()) t.join();
}

}  // namespace vesk::platform

#endif  // _WIN32
