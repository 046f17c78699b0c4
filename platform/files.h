// Creating files with the permission bits they need. The process's umask still takes bits away, so a
// file is never created wider than asked; an existing file keeps the bits it has. Paths given as text
// are UTF-8 (platform/path_text.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace vesk::platform {

// Owner read and write only: user databases and their side files.
inline constexpr unsigned kPrivateFileMode = 0600;
// Owner read and write, group read: log files.
inline constexpr unsigned kLogFileMode = 0640;

// Opens `path` for appending, creating it with `mode` when missing. Every write lands at the end of
// the file, also when another process appends to it meanwhile. The descriptor, or -1 with `error`.
int OpenForAppend(const std::string& path, unsigned mode, std::string* error = nullptr);

// Opens `path` for writing from its start (emptied), creating it with `mode` when missing. The
// descriptor, or -1 with `error`.
int OpenForWriting(const std::string& path, unsigned mode, std::string* error = nullptr);

// Creates an empty `path` with `mode` unless something already has that name. False, with `error`, when
// there was nothing and the file could not be made.
bool CreateIfMissing(const std::string& path, unsigned mode, std::string* error = nullptr);

// Creates `path` as a new file and opens it as a binary stream for writing; fails with errno EEXIST
// when something already has that name (fopen's "wbx"). nullptr with errno set on failure.
std::FILE* CreateNewStream(const std::filesystem::path& path);

// Whether the process may create files in, or write to, `path` (access(W_OK)).
bool CanWrite(const std::filesystem::path& path);

// Closes a descriptor from the functions above.
void CloseFile(int fd);

}  // namespace vesk::platform
