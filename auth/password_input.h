// Reading a password typed by a person or piped in by a script.
#pragma once

#include "auth/secret.h"
#include "errors/error.h"

namespace vesk::auth {

// Reads the first line of `fd` (without its line feed) into `out`. When `fd` is a terminal, writes
// `prompt` to standard error and turns echo off while the line is typed (echo comes back even when the
// process is interrupted meanwhile). An empty line, or no input at all, is an error.
errors::ErrorPtr ReadPasswordLine(int fd, const char* prompt, Secret& out);

}  // namespace vesk::auth
