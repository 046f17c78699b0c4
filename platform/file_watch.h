// Change notification for single files. Each watched file gets a callback that runs on the watcher's
// own thread whenever the file is written, replaced, renamed or removed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "errors/error.h"

namespace vesk::platform {

class FileWatcher {
 public:
  // Gets the path of the watched file as it was given to Watch.
  using Callback = std::function<void(const std::string& path)>;

  FileWatcher();
  // Stops the watcher thread and waits for it; no callback runs after the destructor returns.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts watching `path` (the thread starts with the first watch). A file may be watched more than
  // once; every callback registered for it runs. A callback may not call Stop or destroy the watcher.
  errors::ErrorPtr Watch(const std::string& path, Callback on_change);

  // Ends the thread; later Watch calls fail. Safe to call more than once.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::platform
