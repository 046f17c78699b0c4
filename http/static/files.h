// The static-file service of a server.
//
// It is on when `serverRoot` is set, when `searchPaths` holds an entry, or when `fileServerEnabled` is
// set. Its roots are searched in this order: the `staticPaths` entries whose URL prefix the request path
// starts with (longest prefix first), then `serverRoot`, then each `searchPaths` entry; the first root
// that holds the file answers. A request is served in three phases: files first (before any route), then
// the routes, then directories. Only GET and HEAD are served; other methods go to the routes.
//
// - Files phase: a regular file answers with its content; a directory with one of `indexFiles` answers
//   with that file (after a 301 to the same path with a trailing "/", so relative links work).
// - Directories phase, only when no route serves the path: with `indexFolder` on, a directory without
//   index file answers with an HTML listing.
// - Anything else, including every path that could step out of a root (dot segments, encoded slashes or
//   backslashes, NUL bytes, symbolic links leading outside), is not the service's: the routes answer,
//   and a path without route gets the server's usual 404 "Not Found". No answer names a file path.
//
// Answers carry Content-Type by extension, Last-Modified, ETag and Accept-Ranges; If-None-Match and
// If-Modified-Since give 304; one byte range of a GET gives 206 (416 when unsatisfiable). The whole
// answer is buffered like every other answer of the server, so a body may hold at most
// kStaticBodyLimit bytes: a larger file answers 413 to a whole-file request, while ranges of it up to
// that size are served.
#pragma once

#include <cstdint>
#include <vector>

#include "errors/error.h"
#include "http/request.h"
#include "http/settings.h"
#include "http/static/path.h"

namespace vesk::http {

inline constexpr std::uint64_t kStaticBodyLimit = 64ULL * 1024 * 1024;

bool StaticServiceOn(const ServerSettings& s);

// At start: every configured root must be an existing directory; each is then stored as its absolute
// real path. The error names the failed setting ("set server root failed", "add search path failed",
// "add static path ... failed"), then ": " and the reason. `staticPaths` are checked only when the
// service is on, since they are unused otherwise.
errors::ErrorPtr PrepareStaticRoots(ServerSettings& s);

// The roots in the order they are searched.
std::vector<StaticRoot> StaticRootsOf(const ServerSettings& s);

// Files phase; true when the request has been answered (the caller then finishes it).
bool ServeStaticFile(Request& r);
// Directories phase; true when the request has been answered.
bool ServeStaticDirectory(Request& r);

}  // namespace vesk::http
