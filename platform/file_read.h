// Reading files by path: what a path names (kind, size, modification time), reading at offsets
// without a shared file position, and C library streams for paths that may hold any character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace vesk::platform {

enum class FileKind { kRegular, kDirectory, kOther };  // other: devices, sockets, pipes

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;  // since 1970, in whole seconds
  std::int64_t mtime_ns = 0;       // the same moment in nanoseconds
};

// What `path` names, links followed. False with errno set (ENOENT, ENOTDIR, EACCES, ...) when nothing
// is there or it cannot be examined.
bool StatusOfPath(const std::filesystem::path& path, FileStatus& out);

// What the open descriptor `fd` refers to. False when it cannot be examined.
bool StatusOfFile(int fd, FileStatus& out);

// Opens `path` for reading. A symbolic link in its last place is refused, and opening never waits (a
// pipe put there is opened at once, for StatusOfFile to refuse). The descriptor (close it with
// CloseFile), or -1.
int OpenForReadingNoLink(const std::filesystem::path& path);

// Reads up to `size` bytes from `offset` of `fd`. The count read, 0 at the end of the file, -1 on failure.
long long ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

// std::fopen for a path: nullptr with errno set when it fails.
std::FILE* OpenStream(const std::filesystem::path& path, const char* mode);

}  // namespace vesk::platform
