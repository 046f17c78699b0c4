/*
 * Fixes the search directories at construction and loads the configuration file lazily. Get and
 * MustGet go through Tree, which holds mu_ while it checks the cache and calls load_locked. The
 * watcher's callback runs Drop, which takes the same mutex and empties the cache, so the next Tree
 * call loads again. A failed load leaves the cache empty, so a later call tries anew.
 */
#include "config/store.h"

#include <algorithm>
#include <filesystem>

#include "args/settings.h"
#include "config/load.h"
#include "config/run_mode.h"
#include "config/search.h"

namespace vesk::config {
namespace {

std::string running_executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string working_dir_or_current(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

StoreOptions StoreOptions::FromProcess() {
  StoreOptions o;
  // An empty setting counts as unset, so the default name stays.
  if (auto name = args::Setting("vesk.config.file"); name && !name->empty()) o.file_name = *name;
  if (auto dir = args::Setting("vesk.config.path"); dir && !dir->empty()) o.directory = *dir;
  o.working_dir = working_dir_or_current({});
#ifdef VESK_ENTRY_SOURCE_DIR
  if (CurrentRunMode() == RunMode::Develop) o.source_dir = VESK_ENTRY_SOURCE_DIR;
#endif
  o.executable_dir = running_executable_dir();
  return o;
}

Store::Store(StoreOptions options) : options_(std::move(options)) {
  if (options_.file_name.empty()) options_.file_name = std::string(kDefaultFileName);
  // An empty working directory is replaced once here, so a later change of the process's directory
  // does not move the search.
  options_.working_dir = working_dir_or_current(options_.working_dir);
  config::SearchDirs found =
      FindSearchDirs(options_.directory, options_.working_dir, options_.source_dir, options_.executable_dir);
  search_dirs_ = std::move(found.dirs);
  search_error_ = std::move(found.error);
}

Store::~Store() { watcher_.Stop(); }

// Takes no lock: it reads only fields set in the constructor, so load_locked can call it while mu_
// is held.
std::optional<std::string> Store::FilePath() const {
  if (search_error_) return std::nullopt;
  return FindConfigFile(options_.file_name, search_dirs_, options_.working_dir);
}

errors::ErrorPtr Store::load_locked() {
  if (search_error_) return search_error_;
  auto path = FilePath();
  if (!path) return nullptr;  // no file: nothing to cache, a file made later is found then
  // The watch comes before the read, so that a change during the read still drops what was read.
  if (options_.watch && std::find(watched_.begin(), watched_.end(), *path) == watched_.end()) {
    auto err = watcher_.Watch(*path, [this](const std::string&) { Drop(); });
    if (err) return errors::Wrap(err, "load config file \"" + *path + "\" failed");
    // Recorded only after Watch succeeded, so a failed watch is tried again on the next load,
    // while a reload of a watched path adds no second watch.
    watched_.push_back(*path);
  }
  json::Value tree;
  if (auto err = LoadFile(*path, tree)) return err;
  cached_ = std::make_shared<const json::Value>(std::move(tree));
  return nullptr;
}

std::pair<TreePtr, errors::ErrorPtr> Store::Tree() {
  // Handed out when there is no file, but not stored in cached_, so each later call searches again
  // and Cached() stays false.
  static const TreePtr kEmpty = std::make_shared<const json::Value>(json::Object{});
  platform::MutexLock lock(mu_);
  if (cached_) return {cached_, nullptr};
  if (auto err = load_locked()) return {nullptr, err};
  return {cached_ ? cached_ : kEmpty, nullptr};
}

std::pair<std::optional<json::Value>, errors::ErrorPtr> Store::Get(std::string_view path) {
  auto [tree, err] = Tree();
  if (err) return {std::nullopt, err};
  const json::Value* v = tree->at_path(path);
  if (!v) return {std::nullopt, nullptr};
  // The value is copied out, because the local `tree` may hold the last reference once Drop has
  // run.
  return {*v, nullptr};
}

std::optional<json::Value> Store::MustGet(std::string_view path) {
  auto [value, err] = Get(path);
  if (err) throw errors::Fault(err);
  return value;
}

void Store::Drop() {
  platform::MutexLock lock(mu_);
  cached_.reset();
}

bool Store::Cached() const {
  platform::MutexLock lock(mu_);
  return cached_ != nullptr;
}

Store& Default() {
  // The settings are read once, at the first call; later changes to them do not reach this store.
  static Store store(StoreOptions::FromProcess());
  return store;
}

}  // namespace vesk::config
