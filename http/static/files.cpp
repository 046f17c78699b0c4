#include "http/static/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "http/response/response_writer.h"
#include "http/static/conditional.h"
#include "http/static/content_type.h"
#include "http/static/listing.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "text/url.h"

namespace vesk::http {

namespace fs = std::filesystem;

namespace {

// The configured directory as an absolute real path, or the reason it cannot be a root.
errors::ErrorPtr resolve_root(std::string& dir) {
  platform::FileStatus st;
  if (dir.empty() || !platform::StatusOfPath(platform::PathFromText(dir), st)) {
    if (dir.empty() || errno == ENOENT || errno == ENOTDIR) {
      return errors::New(fmt::format("path \"{}\" does not exist", dir));
    }
    return errors::New(fmt::format("path \"{}\" cannot be read: {}", dir, std::strerror(errno)));
  }
  if (st.kind != platform::FileKind::kDirectory) {
    return errors::New(fmt::format("path \"{}\" should be a directory", dir));
  }
  auto real = platform::RealPath(platform::PathFromText(dir));
  if (!real) return errors::New(fmt::format("path \"{}\" cannot be resolved: {}", dir, std::strerror(errno)));
  dir = platform::PathText(*real);
  return nullptr;
}

bool get_or_head(const Request& r) { return r.method() == "GET" || r.method() == "HEAD"; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) platform::CloseFile(fd);
  }
};

// Reads `length` bytes from `offset`; false on a read error or a file that shrank meanwhile.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    long long n = platform::ReadAt(fd, out.data() + done, length - done, offset + done);
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// A directory named without its trailing "/": send the client to the form that relative links need.
// The target is rebuilt from the checked segments, so it can never become "//host".
void redirect_to_directory(Request& r, const StaticRequestPath& p) {
  std::string location;
  for (const std::string& seg : p.segments) location += "/" + text::EscapePathSegment(seg);
  location += "/";
  if (!r.raw_query().empty()) {
    location += '?';
    location += r.raw_query();
  }
  r.response_headers().Set("Location", std::move(location));
  r.set_status(301);
}

// True when the open file still lies inside `root`: a directory of the path may have been swapped for
// a link between resolving the path and opening it. Without /proc (some minimal containers) the check
// made before opening is all there is.
bool opened_inside(int fd, const fs::path& root) {
  platform::OpenFilePath opened = platform::PathOfOpenFile(fd);
  if (!opened.known) return true;
  return !opened.path.empty() && InsideRoot(opened.path, root);
}

// Answers with the file at `real` (a real path inside the real path `root`); `type_name` is the name
// whose extension gives the content type. False when the file cannot be opened as a regular file.
bool answer_file(Request& r, const fs::path& real, const fs::path& root, std::string_view type_name) {
  // Opening a pipe put in place meanwhile does not block; its status then refuses it.
  Fd file{platform::OpenForReadingNoLink(real)};
  if (file.fd < 0) return false;
  platform::FileStatus st;
  bool regular = platform::StatusOfFile(file.fd, st) && st.kind == platform::FileKind::kRegular;
  if (!regular || !opened_inside(file.fd, root)) return false;
  std::uint64_t size = st.size;
  FileValidators v{MakeEntityTag(st.mtime_ns, size), static_cast<std::time_t>(st.mtime_seconds)};

  ResponseHeaders& h = r.response_headers();
  h.Set("Accept-Ranges", "bytes");
  h.Set("Last-Modified", FormatHttpDate(v.mtime));
  h.Set("ETag", v.etag);
  if (NotModified({r.header_value("If-None-Match"), r.header_value("If-Modified-Since")}, v)) {
    r.set_status(304);
    return true;
  }
  // Ranges are defined for GET only.
  RangeDecision range;
  if (r.method() == "GET") range = DecideRange(r.header_value("Range"), r.header_value("If-Range"), v, size);
  if (range.outcome == RangeOutcome::Unsatisfiable) {
    h.Set("Content-Range", ContentRange(range, size));
    r.set_status(416);
    return true;
  }
  std::uint64_t first = 0, length = size;
  int status = 200;
  if (range.outcome == RangeOutcome::Partial) {
    first = range.first;
    length = range.length;
    status = 206;
  }
  if (length > kStaticBodyLimit) {
    r.set_status(413);
    return true;
  }
  std::string body;
  if (!read_at(file.fd, first, length, body)) {
    h.Del("Accept-Ranges");
    h.Del("Last-Modified");
    h.Del("ETag");
    r.set_status(500);
    return true;
  }
  std::string type(ContentTypeForFile(type_name));
  if (type.empty()) {
    std::string head;
    if (first == 0) head = body.substr(0, 512);
    else if (!read_at(file.fd, 0, std::min<std::uint64_t>(size, 512), head)) head.clear();
    type = DetectContentType(head);
  }
  h.Set("Content-Type", std::move(type));
  if (status == 206) h.Set("Content-Range", ContentRange(range, size));
  r.set_status(status);
  r.Write(body);
  return true;
}

// The request's path and the root entry it names, when the service may answer it at all.
struct Located {
  StaticRequestPath path;
  StaticTarget target;
};

std::optional<Located> locate(Request& r) {
  const ServerSettings& s = r.settings();
  if (!StaticServiceOn(s) || !get_or_head(r)) return std::nullopt;
  auto path = SplitStaticPath(r.raw_path());
  if (!path) return std::nullopt;
  auto target = ResolveStaticTarget(StaticRootsOf(s), path->segments);
  if (!target) return std::nullopt;
  return Located{std::move(*path), std::move(*target)};
}

}  // namespace

bool StaticServiceOn(const ServerSettings& s) {
  return s.file_server_enabled || !s.server_root.empty() || !s.search_paths.empty();
}

errors::ErrorPtr PrepareStaticRoots(ServerSettings& s) {
  if (!s.server_root.empty()) {
    if (auto err = resolve_root(s.server_root)) return errors::Wrap(err, "set server root failed");
  }
  for (std::string& dir : s.search_paths) {
    if (auto err = resolve_root(dir)) return errors::Wrap(err, "add search path failed");
  }
  if (!StaticServiceOn(s)) return nullptr;
  for (StaticPath& sp : s.static_paths) {
    if (auto err = resolve_root(sp.path)) {
      return errors::Wrap(err, fmt::format("add static path \"{}\" failed", sp.prefix));
    }
  }
  return nullptr;
}

std::vector<StaticRoot> StaticRootsOf(const ServerSettings& s) {
  std::vector<StaticRoot> roots;
  for (const StaticPath& sp : s.static_paths) roots.push_back({SplitStaticPrefix(sp.prefix), sp.path});
  std::stable_sort(roots.begin(), roots.end(),
                   [](const StaticRoot& a, const StaticRoot& b) { return a.prefix.size() > b.prefix.size(); });
  if (!s.server_root.empty()) roots.push_back({{}, s.server_root});
  for (const std::string& dir : s.search_paths) roots.push_back({{}, dir});
  return roots;
}

bool ServeStaticFile(Request& r) {
  auto found = locate(r);
  if (!found) return false;
  const StaticRequestPath& path = found->path;
  if (!found->target.directory) {
    // "/file.txt/" names a directory, and there is none.
    if (path.trailing_slash) return false;
    return answer_file(r, found->target.path, found->target.root,
                       path.segments.empty() ? std::string() : path.segments.back());
  }
  auto index = FindIndexFile(found->target, r.settings().index_files);
  if (!index) return false;
  if (!path.trailing_slash && !path.segments.empty()) {
    redirect_to_directory(r, path);
    return true;
  }
  return answer_file(r, index->path, found->target.root, index->name);
}

bool ServeStaticDirectory(Request& r) {
  if (!r.settings().index_folder) return false;
  auto found = locate(r);
  if (!found || !found->target.directory) return false;
  const StaticRequestPath& path = found->path;
  if (!path.trailing_slash && !path.segments.empty()) {
    redirect_to_directory(r, path);
    return true;
  }
  std::string title = "/";
  for (const std::string& seg : path.segments) title += seg + "/";
  std::string page =
      RenderListing(title, ReadListingEntries(found->target.path, found->target.root), path.segments.empty());
  r.response_headers().Set("Content-Type", "text/html; charset=utf-8");
  r.set_status(200);
  r.Write(page);
  return true;
}

}  // namespace vesk::http
