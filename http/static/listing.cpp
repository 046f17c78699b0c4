/*
 * Lists a directory in two steps that share nothing but a vector of entries: one step reads the
 * disk, the other turns the entries into a page without touching the disk again. Entries are
 * judged by their real path but shown under the name they have in the directory. Names stay raw in
 * the entries and are escaped only while the page is written, once for the link and once for the
 * visible text.
 */
#include "http/static/listing.h"

#include <algorithm>

#include <fmt/format.h>

#include "http/static/conditional.h"
#include "http/static/path.h"
#include "platform/file_read.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "text/url.h"

namespace vesk::http {

namespace fs = std::filesystem;

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // A single pass over the input, so the "&" of an added reference is not escaped again: `a<&`
      // becomes `a&lt;&amp;`.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<ListingEntry> ReadListingEntries(const fs::path& dir, const fs::path& root) {
  std::vector<ListingEntry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // A directory that cannot be opened gives an empty list, and a failing step ends the loop with
  // the entries read so far; neither is reported to the caller.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    auto real = platform::RealPath(p);
    if (!real || !InsideRoot(*real, root)) continue;
    platform::FileStatus st;
    if (!platform::StatusOfPath(*real, st)) continue;
    if (st.kind == platform::FileKind::kOther) continue;
    ListingEntry e;
    // The name is the link's own, while kind, size and time come from its target: a link to a
    // directory inside the root is listed as a directory.
    e.name = platform::PathText(p.filename());
    e.directory = st.kind == platform::FileKind::kDirectory;
    e.size = e.directory ? 0 : st.size;
    e.mtime = static_cast<std::time_t>(st.mtime_seconds);
    out.push_back(std::move(e));
  }
  // Compares bytes, so "Zeta" comes before "alpha", and directories are mixed in with files.
  std::sort(out.begin(), out.end(), [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
  return out;
}

std::string RenderListing(std::string_view url_path, const std::vector<ListingEntry>& entries, bool at_top) {
  std::string title = HtmlEscape(url_path);
  std::string out = fmt::format(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of {0}</title>\n</head>\n"
      "<body>\n<h1>Index of {0}</h1>\n<table>\n<tr><th>Name</th><th>Size</th><th>Last modified</th></tr>\n",
      title);
  if (!at_top) out += "<tr><td><a href=\"../\">../</a></td><td>-</td><td></td></tr>\n";
  for (const ListingEntry& e : entries) {
    std::string slash = e.directory ? "/" : "";
    // The slash is added after escaping so that it stays a separator: directory "docs" gives the
    // link "./docs/" and the text "docs/".
    out += fmt::format("<tr><td><a href=\"./{}{}\">{}{}</a></td><td>{}</td><td>{}</td></tr>\n",
                       text::EscapePathSegment(e.name), slash, HtmlEscape(e.name), slash,
                       e.directory ? std::string("-") : std::to_string(e.size), FormatHttpDate(e.mtime));
  }
  out += "</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace vesk::http
