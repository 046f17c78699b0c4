/*
 * Names, finds, compresses and removes the backups of a log file, keeping no state but the
 * directory itself. RenameToBackup moves the live file to the free name that BackupName finds, and
 * ListBackups later recognises such files purely by parsing their names, so both must agree on the
 * stem, stamp, counter and extension layout. MaintainBackups builds on that list: it compresses
 * first, lists again, then removes by count and by age.
 */
#include "log/rotation.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "log/time_layout.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace vesk::log {
namespace {

constexpr std::size_t kStampDigits = 20;  // YYYYMMDDHHMMSS + microseconds
constexpr int kMaxCounter = 10000;

struct NameParts {
  std::string stem;
  std::string ext;  // with its dot, or empty
};

// Splits at the last dot: "error-20240102.log" gives "error-20240102" and ".log". A name without a
// dot, or with its only dot in front, is all stem.
NameParts split_name(const std::string& filename) {
  std::size_t dot = filename.rfind('.');
  if (dot == std::string::npos || dot == 0) return {filename, ""};
  return {filename.substr(0, dot), filename.substr(dot)};
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TimePoint to_time_point(fs::file_time_type t) {
  return std::chrono::time_point_cast<TimePoint::duration>(std::chrono::file_clock::to_sys(t));
}

// "<stamp>" or "<stamp>_<n>" as a sortable key: the counter is padded so that _10 follows _9.
std::string sort_key(std::string_view stamp_part) {
  // Keys are compared as text, where "_10" would sort before "_9"; padded they are "_00009" and
  // "_00010". A stamp without a counter gets "_00000" and so comes before its numbered siblings.
  std::size_t under = stamp_part.find('_');
  if (under == std::string_view::npos) return std::string(stamp_part) + "_00000";
  return fmt::format("{}_{:0>5}", stamp_part.substr(0, under), stamp_part.substr(under + 1));
}

}  // namespace

RotationPolicy RotationPolicy::From(const Settings& s) {
  RotationPolicy p;
  p.size = s.rotate_size;
  p.expire_ns = s.rotate_expire_ns;
  p.backup_limit = s.rotate_backup_limit;
  p.backup_expire_ns = s.rotate_backup_expire_ns;
  // Out-of-range levels are pulled in rather than refused: 12 becomes 9, and -1 becomes 0, which
  // means no compression.
  p.compress_level = std::clamp(s.rotate_backup_compress, 0, 9);
  p.check_interval_ns = s.rotate_check_interval_ns > 0 ? s.rotate_check_interval_ns : 3600 * kSecondNs;
  return p;
}

std::string BackupName(const std::string& path, TimePoint now) {
  fs::path p = platform::PathFromText(path);
  NameParts parts = split_name(platform::PathText(p.filename()));
  LocalTime lt = ToLocalTime(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  // For times before 1970 the remainder is negative and would print a minus sign into the stamp;
  // -1 becomes 999999.
  if (micros < 0) micros += 1000000;
  std::string stamp = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:06}", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                                  lt.second, micros);
  std::error_code ec;
  for (int n = 0; n < kMaxCounter; ++n) {
    std::string name = parts.stem + "." + stamp + (n ? fmt::format("_{}", n) : "") + parts.ext;
    fs::path candidate = p.parent_path() / platform::PathFromText(name);
    // The compressed form counts as taken too. Otherwise a name whose backup is already a ".gz"
    // could be given out again, and compressing the new backup would write to the old one's file.
    if (!fs::exists(candidate, ec) && !fs::exists(fs::path(candidate) += ".gz", ec)) {
      return platform::PathText(candidate);
    }
  }
  // With every counter taken the result is empty, which RenameToBackup turns into its error.
  return {};
}

std::string RenameToBackup(const std::string& path, TimePoint now, std::string* error) {
  std::string backup = BackupName(path, now);
  if (backup.empty()) {
    if (error) *error = "no free backup name for " + path;
    return {};
  }
  std::error_code ec;
  fs::rename(platform::PathFromText(path), platform::PathFromText(backup), ec);
  if (ec) {
    if (error) *error = fmt::format("rotating {} to {} failed: {}", path, backup, ec.message());
    return {};
  }
  return backup;
}

std::vector<BackupFile> ListBackups(const std::string& path) {
  fs::path p = platform::PathFromText(path);
  NameParts parts = split_name(platform::PathText(p.filename()));
  std::vector<BackupFile> out;
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be opened as a directory.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::PathText(it->path().filename());
    bool compressed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    std::string_view rest(name);
    if (compressed) rest.remove_suffix(3);
    std::string prefix = parts.stem + ".";
    // The length test makes sure that prefix, stamp and extension do not overlap and that the
    // slices below stay in range. It also drops the live file itself, which has no stamp.
    if (rest.size() < prefix.size() + kStampDigits + parts.ext.size() || rest.substr(0, prefix.size()) != prefix)
      continue;
    if (rest.substr(rest.size() - parts.ext.size()) != parts.ext) continue;
    // For "app.log", the name "app.20240102030405000006_2.log.gz" loses ".gz", "app." and ".log",
    // leaving 20 digits and the counter "_2"; its sort key ends in "_00002".
    std::string_view stamp = rest.substr(prefix.size(), rest.size() - prefix.size() - parts.ext.size());
    std::string_view digits = stamp.substr(0, kStampDigits);
    std::string_view counter = stamp.substr(kStampDigits);
    if (!all_digits(digits) || !(counter.empty() || (counter[0] == '_' && all_digits(counter.substr(1))))) continue;
    std::error_code tec;
    auto mtime = fs::last_write_time(it->path(), tec);
    // A file that vanished since the directory was read is left out, not reported.
    if (tec) continue;
    out.push_back({platform::PathText(it->path()), sort_key(stamp), to_time_point(mtime), compressed});
  }
  std::sort(out.begin(), out.end(), [](const BackupFile& a, const BackupFile& b) { return a.stamp < b.stamp; });
  return out;
}

bool CompressFile(const std::string& path, int level, std::string* error) {
  std::string target = path + ".gz";
  std::FILE* in = platform::OpenStream(platform::PathFromText(path), "rb");
  if (!in) {
    if (error) *error = "cannot open " + path + " for compression";
    return false;
  }
  std::string mode = fmt::format("wb{}", std::clamp(level, 1, 9));
  // A backup is a log file too: it gets a log file's mode, not zlib's 0666.
  int fd = platform::OpenForWriting(target, platform::kLogFileMode);
  // Once gzdopen succeeds, gzclose also closes the descriptor; when it fails the descriptor is
  // still ours and is closed by hand below.
  gzFile out = fd < 0 ? nullptr : gzdopen(fd, mode.c_str());
  if (!out) {
    if (fd >= 0) platform::CloseFile(fd);
    std::fclose(in);
    if (error) *error = "cannot create " + target;
    return false;
  }
  bool ok = true;
  char buf[64 * 1024];
  while (ok) {
    std::size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n == 0) {
      // A zero read means either end of file or a read error, and only ferror tells them apart.
      ok = !std::ferror(in);
      break;
    }
    if (gzwrite(out, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) ok = false;
  }
  std::fclose(in);
  // gzclose flushes the last compressed data, so a full disk may show only here. Its result must
  // be known before the original is removed.
  if (gzclose(out) != Z_OK) ok = false;
  std::error_code ec;
  if (!ok) {
    // A partial ".gz" left behind would be listed as a backup.
    fs::remove(platform::PathFromText(target), ec);
    if (error) *error = "compressing " + path + " failed";
    return false;
  }
  fs::remove(platform::PathFromText(path), ec);
  return true;
}

void MaintainBackups(const std::string& path, const RotationPolicy& policy, TimePoint now,
                     std::vector<std::string>& errors) {
  if (policy.compress_level > 0) {
    for (const BackupFile& b : ListBackups(path)) {
      std::string err;
      if (!b.compressed && !CompressFile(b.path, policy.compress_level, &err)) errors.push_back(err);
    }
  }
  // Listed again because compression has changed the names on disk.
  std::vector<BackupFile> backups = ListBackups(path);
  std::error_code ec;
  std::size_t removed = 0;
  if (policy.backup_limit > 0 && backups.size() > static_cast<std::size_t>(policy.backup_limit)) {
    // The list is oldest first, so the surplus is at the front: with 7 backups and a limit of 5,
    // indexes 0 and 1 go.
    removed = backups.size() - static_cast<std::size_t>(policy.backup_limit);
    for (std::size_t i = 0; i < removed; ++i) {
      // remove returns false without an error code when the file is already gone, which is not a
      // failure here.
      if (!fs::remove(platform::PathFromText(backups[i].path), ec) && ec) {
        errors.push_back("removing " + backups[i].path + ": " + ec.message());
      }
    }
  }
  if (policy.backup_expire_ns > 0) {
    auto limit = now - std::chrono::nanoseconds(policy.backup_expire_ns);
    // Starts after the entries handled by the limit, so none is removed or reported twice.
    for (std::size_t i = removed; i < backups.size(); ++i) {
      if (backups[i].modified < limit && !fs::remove(platform::PathFromText(backups[i].path), ec) && ec) {
        errors.push_back("removing " + backups[i].path + ": " + ec.message());
      }
    }
  }
}

}  // namespace vesk::log
