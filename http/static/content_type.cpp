/*
 * Maps a file name to a media type by lower-casing the text after its last dot and searching a
 * constant table for it. The lookup depends on the table's order, which is checked while
 * compiling. Results are views of string literals, so they stay valid for the whole run.
 */
#include "http/static/content_type.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "text/ascii.h"

namespace vesk::http {

namespace {

// Sorted by extension for the binary search below.
constexpr std::array<std::pair<std::string_view, std::string_view>, 47> kTypes{{
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"eot", "application/vnd.ms-fontobject"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"m4a", "audio/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"rss", "application/rss+xml"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml; charset=utf-8"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
}};

// A misplaced new entry stops the build instead of making lookups miss. So does an array size set
// too high, since the empty pairs filling the end sort before "zip".
static_assert(std::is_sorted(kTypes.begin(), kTypes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::string_view ContentTypeForFile(std::string_view file_name) {
  auto slash = file_name.find_last_of('/');
  // Directories go first, so the dot in "v1.2/readme" is not taken for an extension.
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.rfind('.');
  // No extension, or a dot file such as ".profile" whose whole name is the "extension".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return {};
  // Table keys are lower case, so "PNG" must be lowered to match. Only the last extension counts:
  // "a.tar.gz" looks up "gz".
  const std::string ext = text::LowerAscii(file_name.substr(dot + 1));
  auto it = std::lower_bound(kTypes.begin(), kTypes.end(), ext,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
  // lower_bound gives the first key not below ext, which need not be equal: "jpe" lands on "jpeg"
  // and must be refused.
  if (it == kTypes.end() || it->first != ext) return {};
  return it->second;
}

}  // namespace vesk::http
