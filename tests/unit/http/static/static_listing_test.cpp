// The directory listing page: escaping of names and links, the entries it reads and leaves out.
#include <filesystem>

#include <gtest/gtest.h>

#include "http/static/listing.h"
#include "support/server_process.h"
#include "support/system.h"

namespace vesk::http {
namespace {

namespace fs = std::filesystem;

// Each character is escaped once: the ampersand of a produced &lt; must not be escaped again. Both
// kinds of quote are replaced by numeric references, so the result also fits inside a quoted
// attribute.
TEST(HtmlEscapeTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.txt", "plain.txt"}, {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b", "a&amp;b"},         {"\"q\"", "&#34;q&#34;"},
      {"it's", "it&#39;s"},       {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HtmlEscape(in), out) << in;
}

// One name appears in two encodings: <sub>& is percent-encoded in the link and HTML-escaped in the
// visible text. A directory gets a slash in both places and a dash instead of its size.
TEST(RenderListingTest, ExactPage) {
  std::vector<ListingEntry> entries = {
      {"a b.txt", false, 12, 784111777},
      {"<sub>&", true, 0, 0},
  };
  // The last argument says whether this is the top directory; false puts the ../ row before the
  // entries.
  std::string page = RenderListing("/dir <x>/", entries, false);
  EXPECT_EQ(page,
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of /dir &lt;x&gt;/</title>\n"
            "</head>\n<body>\n<h1>Index of /dir &lt;x&gt;/</h1>\n<table>\n"
            "<tr><th>Name</th><th>Size</th><th>Last modified</th></tr>\n"
            "<tr><td><a href=\"../\">../</a></td><td>-</td><td></td></tr>\n"
            "<tr><td><a href=\"./a%20b.txt\">a b.txt</a></td><td>12</td>"
            "<td>Sun, 06 Nov 1994 08:49:37 GMT</td></tr>\n"
            "<tr><td><a href=\"./%3Csub%3E%26/\">&lt;sub&gt;&amp;/</a></td><td>-</td>"
            "<td>Thu, 01 Jan 1970 00:00:00 GMT</td></tr>\n"
            "</table>\n</body>\n</html>\n");
}

TEST(RenderListingTest, NoParentLinkAtTheTop) {
  std::string page = RenderListing("/", {}, true);
  EXPECT_EQ(page.find("../"), std::string::npos);
  EXPECT_NE(page.find("<title>Index of /</title>"), std::string::npos);
}

// Links are followed: link-in is listed under its own name with the 2 bytes of b.txt. Links that
// leave the root or lead nowhere, and the fifo, are dropped, so the page offers nothing that a
// request would then be refused.
TEST(ReadListingEntriesTest, SortedAndLeavesOutWhatCannotBeServed) {
  testing::TempDir dir;
  const fs::path& b = dir.path();
  dir.Write("secret.txt", "secret");
  dir.Write("root/b.txt", "bb");
  dir.Write("root/a.txt", "a");
  dir.Write("root/sub/x", "");
  fs::create_symlink("b.txt", b / "root/link-in");
  fs::create_symlink("../secret.txt", b / "root/link-out");
  fs::create_symlink("missing", b / "root/dangling");
  fs::create_directory_symlink(b, b / "root/dir-out");
  ASSERT_TRUE(testing::MakeFifo(b / "root/fifo"));

  // The directory to read and the root that bounds its links, here the same one.
  auto entries = ReadListingEntries(b / "root", b / "root");
  std::vector<std::string> names;
  // Each entry becomes name:size, with a slash for directories, so one comparison checks order,
  // kind and size together.
  for (const auto& e : entries) names.push_back(e.name + (e.directory ? "/" : "") + ":" + std::to_string(e.size));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt:1", "b.txt:2", "link-in:2", "sub/:0"}));
}

}  // namespace
}  // namespace vesk::http
