// Rotation of log files: a rotated file is renamed to a backup named after the moment of rotation,
// "<stem>.<YYYYMMDDHHMMSSffffff><ext>" in local time (a "_N" counter added when that name is taken),
// and may later be compressed to "<backup>.gz" and removed by count or age.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/clock.h"
#include "log/settings.h"

namespace vesk::log {

struct RotationPolicy {
  std::int64_t size = 0;              // rotate once the file is larger than this; 0: never
  std::int64_t expire_ns = 0;         // rotate a file not written to for this long; 0: never
  int backup_limit = 0;               // keep at most this many backups; 0: no limit
  std::int64_t backup_expire_ns = 0;  // remove backups not written to for this long; 0: never
  int compress_level = 0;             // gzip level of backups (1-9); 0: uncompressed
  std::int64_t check_interval_ns = 3600 * kSecondNs;

  static RotationPolicy From(const Settings& s);
  // Whether any periodic check has work to do.
  bool needs_checks() const { return expire_ns > 0 || backup_limit > 0 || backup_expire_ns > 0 || compress_level > 0; }
  bool operator==(const RotationPolicy&) const = default;
};

struct BackupFile {
  std::string path;
  std::string stamp;  // the rotation moment digits, "_N" counter included, for ordering
  TimePoint modified;
  bool compressed = false;
};

// A free backup name for `path` at `now`.
std::string BackupName(const std::string& path, TimePoint now);

// Renames `path` to a backup; returns the backup's name, or "" with `error` set.
std::string RenameToBackup(const std::string& path, TimePoint now, std::string* error);

// The backups of `path` in its directory, oldest first.
std::vector<BackupFile> ListBackups(const std::string& path);

// Compresses `path` to `path` + ".gz" with gzip at `level` and removes the original when done.
bool CompressFile(const std::string& path, int level, std::string* error);

// Compresses uncompressed backups, then removes backups beyond the limit and past their age.
// Failures are appended to `errors`.
void MaintainBackups(const std::string& path, const RotationPolicy& policy, TimePoint now,
                     std::vector<std::string>& errors);

}  // namespace vesk::log
