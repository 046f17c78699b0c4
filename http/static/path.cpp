/*
 * Takes a request path to a file in two stages: the text is first split into decoded segments,
 * then the segments are looked up on disk root by root. The text stage refuses segments that could
 * name another place; the disk stage resolves links and compares real paths, which catches what
 * the text cannot show. A directory found this way can then be searched for an index file under
 * the same containment check. No state is kept between calls.
 */
#include "http/static/path.h"

#include <cstdlib>
#include <memory>

#include "platform/file_read.h"
#include "platform/paths.h"
#include "text/url.h"

namespace vesk::http {

namespace fs = std::filesystem;

namespace {

// Decodes one segment; false for a broken escape or a decoded form that could name another place.
bool decode_segment(std::string_view raw, std::string& out) {
  if (!text::PercentDecode(raw, out)) return false;
  // Checked after decoding, so "%2e%2e" is refused just like "..".
  if (out == "." || out == "..") return false;
  // The explicit length 3 keeps the NUL in the searched set; a view built from the bare literal
  // would stop before it.
  return out.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Compares whole segments: prefix {"assets"} fits {"assets", "a.css"} but not {"assets2"}. An
// empty prefix fits every path.
bool has_prefix(const std::vector<std::string>& segments, const std::vector<std::string>& prefix) {
  if (prefix.size() > segments.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (segments[i] != prefix[i]) return false;
  }
  return true;
}

enum class Kind { Missing, File, Directory };

// A failed status also counts as Missing, so callers simply move on to their next candidate.
Kind kind_of(const fs::path& p) {
  platform::FileStatus st;
  if (!platform::StatusOfPath(p, st)) return Kind::Missing;
  if (st.kind == platform::FileKind::kRegular) return Kind::File;
  if (st.kind == platform::FileKind::kDirectory) return Kind::Directory;
  return Kind::Missing;  // devices, sockets and pipes are never served
}

}  // namespace

// Empty segments are dropped: "/a//b/" gives {"a", "b"} with trailing_slash set, while "/" gives
// no segments and leaves it unset.
std::optional<StaticRequestPath> SplitStaticPath(std::string_view raw_path) {
  if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
  if (raw_path.find('\\') != std::string_view::npos) return std::nullopt;
  if (raw_path.find('\0') != std::string_view::npos) return std::nullopt;
  StaticRequestPath out;
  out.trailing_slash = raw_path.size() > 1 && raw_path.back() == '/';
  std::string_view rest = raw_path;
  std::string decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!seg.empty()) {
      if (!decode_segment(seg, decoded)) return std::nullopt;
      out.segments.push_back(decoded);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Nothing is decoded here: a prefix is compared with decoded segments, so it must be written as
// "/my docs", not "/my%20docs".
std::vector<std::string> SplitStaticPrefix(std::string_view prefix) {
  std::vector<std::string> out;
  while (!prefix.empty()) {
    auto slash = prefix.find('/');
    std::string_view seg = prefix.substr(0, slash);
    if (!seg.empty()) out.emplace_back(seg);
    if (slash == std::string_view::npos) break;
    prefix.remove_prefix(slash + 1);
  }
  return out;
}

bool InsideRoot(const fs::path& p, const fs::path& root) {
  const fs::path::string_type& s = p.native();
  const fs::path::string_type& r = root.native();
  constexpr fs::path::value_type kSeparator = fs::path::preferred_separator;
  if (s.size() < r.size() || s.compare(0, r.size(), r) != 0) return false;
  // Only the file system's root ("/", or a drive's "C:\") ends in a separator; all below it is inside.
  if (!r.empty() && r.back() == kSeparator) return true;
  // The character after the common part decides: with root "/srv/www", "/srv/www/a" is inside and
  // "/srv/www2" is not.
  return s.size() == r.size() || s[r.size()] == kSeparator;
}

std::optional<StaticTarget> ResolveStaticTarget(const std::vector<StaticRoot>& roots,
                                                const std::vector<std::string>& segments) {
  for (const StaticRoot& root : roots) {
    if (!has_prefix(segments, root.prefix)) continue;
    // Resolved on each call, so a root that has since disappeared is skipped and the later ones
    // still get their turn.
    auto real_root = platform::RealPath(root.dir);
    if (!real_root) continue;
    fs::path candidate = *real_root;
    // The prefix is not part of the disk path: {"assets", "css", "a.css"} under prefix {"assets"}
    // looks for css/a.css in the root. Segments must hold no slash, since `/=` with an absolute
    // path would discard the root.
    for (std::size_t i = root.prefix.size(); i < segments.size(); ++i) candidate /= segments[i];
    auto real = platform::RealPath(candidate);
    if (!real || !InsideRoot(*real, *real_root)) continue;
    Kind k = kind_of(*real);
    if (k == Kind::Missing) continue;
    // A directory counts as a find too, so one in an earlier root hides a file of the same path in
    // a later root.
    return StaticTarget{*real, *real_root, k == Kind::Directory};
  }
  return std::nullopt;
}

std::optional<StaticIndex> FindIndexFile(const StaticTarget& dir, const std::vector<std::string>& index_files) {
  for (const std::string& name : index_files) {
    if (name.empty()) continue;
    auto real = platform::RealPath(dir.path / name);
    // A directory that bears an index name is passed over. The configured name is returned beside
    // the real path because a link's target may have another extension.
    if (real && InsideRoot(*real, dir.root) && kind_of(*real) == Kind::File) return StaticIndex{*real, name};
  }
  return std::nullopt;
}

}  // namespace vesk::http
