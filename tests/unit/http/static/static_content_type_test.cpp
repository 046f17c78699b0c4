// Content types of static files by extension.
#include <gtest/gtest.h>

#include "http/static/content_type.h"

namespace vesk::http {
namespace {

// Only the part after the last dot of the last path segment counts: archive.tar.gz is typed by gz,
// and the dot in dir.d/file belongs to the directory, so that file has no extension. The text/
// types carry a charset, while JSON and SVG are expected without one, so a charset added to every
// type alike would fail here.
TEST(ContentTypeForFileTest, ByExtensionInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTM", "text/html; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"App.Js", "text/javascript; charset=utf-8"},
      {"module.mjs", "text/javascript; charset=utf-8"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"data.csv", "text/csv; charset=utf-8"},
      {"feed.xml", "text/xml; charset=utf-8"},
      {"readme.md", "text/markdown; charset=utf-8"},
      {"data.json", "application/json"},
      {"logo.svg", "image/svg+xml"},
      {"photo.JPG", "image/jpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"icon.png", "image/png"},
      {"anim.gif", "image/gif"},
      {"pic.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"font.woff2", "font/woff2"},
      {"font.woff", "font/woff"},
      {"doc.pdf", "application/pdf"},
      {"code.wasm", "application/wasm"},
      {"archive.tar.gz", "application/gzip"},
      {"archive.zip", "application/zip"},
      {"clip.mp4", "video/mp4"},
      {"song.mp3", "audio/mpeg"},
      {"dir/sub/file.css", "text/css; charset=utf-8"},
      // unknown or missing extensions: the caller derives the type from the content
      {"binary.exe", ""},
      {"Makefile", ""},
      {".profile", ""},
      {"trailing.", ""},
      {"dir.d/file", ""},
      {"", ""},
  };
  // The name is compared with the exact type string, parameters included, and is printed on
  // failure to identify the row.
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeForFile(name), type) << name;
}

}  // namespace
}  // namespace vesk::http
