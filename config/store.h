// The configuration store: finds the one optional configuration file, parses it on first use, caches
// the tree under the file's base name and drops the cache whenever the file changes on disk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "json/value.h"
#include "platform/file_watch.h"
#include "platform/mutex.h"

namespace vesk::config {

// A parsed tree. Shared, so that a reader keeps its tree while a file change drops it from the cache.
using TreePtr = std::shared_ptr<const json::Value>;

struct StoreOptions {
  std::string file_name = "config";      // base name, or a name with an extension, or a path
  std::optional<std::string> directory;  // the only directory to search, when set
  std::string working_dir;               // empty: the process's working directory
  std::string source_dir;                // searched after the working directory when non-empty
  std::string executable_dir;            // searched last when non-empty
  bool watch = true;                     // watch a loaded file for changes

  // From the process-wide settings `vesk.config.file`, `vesk.config.path` and `vesk.mode`; the source
  // directory only in develop mode; the executable's directory from the running program.
  static StoreOptions FromProcess();
};

class Store {
 public:
  explicit Store(StoreOptions options);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The configured directory is missing or no directory. Every load then fails with this error.
  const errors::ErrorPtr& SetupError() const { return search_error_; }
  const std::vector<std::string>& SearchDirs() const { return search_dirs_; }
  const std::string& FileName() const { return options_.file_name; }

  // The file that a load would read now, if any.
  std::optional<std::string> FilePath() const;
  // A configuration file can be found.
  bool Available() const { return FilePath().has_value(); }

  // The whole tree (an empty map when there is no file), or the load error. Failures are not cached.
  std::pair<TreePtr, errors::ErrorPtr> Tree();
  // The value at a dotted path (exact keys, decimal list indexes); nullopt when absent.
  std::pair<std::optional<json::Value>, errors::ErrorPtr> Get(std::string_view path);
  // As Get; a load error is thrown as errors::Fault, ending the caller.
  std::optional<json::Value> MustGet(std::string_view path);

  // Forgets the cached tree; the next access loads the file again. The file watch calls this.
  void Drop();
  // A tree is cached (for tests).
  bool Cached() const;

 private:
  errors::ErrorPtr load_locked() REQUIRES(mu_);

  StoreOptions options_;
  std::vector<std::string> search_dirs_;
  errors::ErrorPtr search_error_;

  mutable platform::Mutex mu_;
  // One store serves one base name, so the cache under that name is a single slot.
  TreePtr cached_ GUARDED_BY(mu_);
  std::vector<std::string> watched_ GUARDED_BY(mu_);  // files with a watch set up

  // Declared last: destroyed first, so no watch callback runs into a half-destroyed store.
  platform::FileWatcher watcher_;
};

// The process's store, created on first use with StoreOptions::FromProcess().
Store& Default();

}  // namespace vesk::config
