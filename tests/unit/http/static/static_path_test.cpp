// Mapping request paths onto static-file roots: splitting and decoding, refusals of every path that
// could step out of a root, symbolic links, index files, staticPaths prefixes and the start-up checks.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "http/static/files.h"
#include "http/static/path.h"
#include "support/server_process.h"
#include "support/system.h"

namespace vesk::http {
namespace {

namespace fs = std::filesystem;
using Segments = std::vector<std::string>;

// ---- splitting ----

struct SplitCase {
  // The path as it stands in the request, before any percent-decoding.
  std::string raw;
  std::optional<Segments> segments;  // nullopt: refused
  // The bare "/" row expects false here: with no segments, its only slash does not count as a
  // trailing one.
  bool trailing_slash = false;
};

class SplitStaticPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStaticPathTest, DecodesOrRefuses) {
  const SplitCase& c = GetParam();
  auto got = SplitStaticPath(c.raw);
  // A refused path has no segments to look at, so the row ends here.
  if (!c.segments) {
    EXPECT_FALSE(got.has_value()) << c.raw;
    return;
  }
  // Fatal, because the next lines read through the optional.
  ASSERT_TRUE(got.has_value()) << c.raw;
  EXPECT_EQ(got->segments, *c.segments) << c.raw;
  EXPECT_EQ(got->trailing_slash, c.trailing_slash) << c.raw;
}

// Decoding is a single pass: %252e turns into the literal text %2e and is not decoded again into a
// dot. Dot segments are therefore judged after that pass, where %2e%2e has become two dots. Only
// whole segments of one or two dots are refused; "...", "..a" and "b.." are ordinary names, and a
// plus sign stays a plus. The raw NUL row passes its length of 4, since a string built from the
// literal alone would end at the NUL and test the valid path /a.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitStaticPathTest,
    ::testing::Values(SplitCase{"/", Segments{}}, SplitCase{"/a/b.txt", Segments{"a", "b.txt"}},
                      SplitCase{"//a//b/", Segments{"a", "b"}, true}, SplitCase{"/a%20b.txt", Segments{"a b.txt"}},
                      SplitCase{"/%41%62c", Segments{"Abc"}},
                      SplitCase{"/%252e%252e/x", Segments{"%2e%2e", "x"}},  // decoded once: a literal name
                      SplitCase{"/.../x", Segments{"...", "x"}}, SplitCase{"/..a/b..", Segments{"..a", "b.."}},
                      SplitCase{"/.hidden", Segments{".hidden"}}, SplitCase{"/a+b", Segments{"a+b"}},
                      // dot segments, raw and encoded
                      SplitCase{"/../secret.txt", std::nullopt}, SplitCase{"/a/../../secret.txt", std::nullopt},
                      SplitCase{"/a/..", std::nullopt}, SplitCase{"/%2e%2e/secret.txt", std::nullopt},
                      SplitCase{"/%2E%2e/secret.txt", std::nullopt}, SplitCase{"/.%2e/secret.txt", std::nullopt},
                      SplitCase{"/./a", std::nullopt}, SplitCase{"/a/%2e", std::nullopt},
                      // encoded slashes and backslashes, raw backslashes
                      SplitCase{"/a%2f..%2fsecret.txt", std::nullopt}, SplitCase{"/a%2F..%2Fsecret.txt", std::nullopt},
                      SplitCase{"/..%5csecret.txt", std::nullopt}, SplitCase{"/a%5Cb", std::nullopt},
                      SplitCase{"/a\\b", std::nullopt}, SplitCase{"/..\\secret.txt", std::nullopt},
                      // NUL bytes, raw and encoded
                      SplitCase{"/hello.txt%00.png", std::nullopt}, SplitCase{std::string("/a\0b", 4), std::nullopt},
                      // malformed
                      SplitCase{"/a%zz", std::nullopt}, SplitCase{"/a%2", std::nullopt}, SplitCase{"/a%", std::nullopt},
                      SplitCase{"relative/path", std::nullopt}, SplitCase{"", std::nullopt}));

// Prefixes come from the settings, not from a request, so the leading slash is optional here,
// whereas SplitStaticPath refuses a path without one.
TEST(SplitStaticPrefixTest, DropsEmptySegments) {
  EXPECT_EQ(SplitStaticPrefix("/assets/"), Segments{"assets"});
  EXPECT_EQ(SplitStaticPrefix("assets//img"), (Segments{"assets", "img"}));
  EXPECT_EQ(SplitStaticPrefix("/"), Segments{});
  EXPECT_EQ(SplitStaticPrefix(""), Segments{});
}

// A plain text prefix test would accept /srv/www2/a, which begins with /srv/www but lies in a
// sibling directory. A root counts as inside itself, which lets the root directory itself be
// served.
TEST(InsideRootTest, ComparesWholeSegments) {
  EXPECT_TRUE(InsideRoot("/srv/www", "/srv/www"));
  EXPECT_TRUE(InsideRoot("/srv/www/a", "/srv/www"));
  EXPECT_FALSE(InsideRoot("/srv/www2/a", "/srv/www"));
  EXPECT_FALSE(InsideRoot("/srv", "/srv/www"));
  EXPECT_TRUE(InsideRoot("/anything", "/"));
}

// ---- resolution against a real tree ----

// base/secret.txt                      outside every root
// base/root/hello.txt, a b.txt, sub/page.html, site/index.html, both/index.htm + index.html,
//           link-in -> hello.txt, link-out -> ../secret.txt, link-out-abs -> base/secret.txt,
//           dir-out -> base, fifo, bad-index/ (index.html -> ../secret.txt)
// base/assets/app.css, base/assets/img/logo.svg    staticPaths "/static"
// base/deep/x.css                                   staticPaths "/static/img" (searched first)
// base/extra/only-extra.txt, base/extra/hello.txt   searchPaths
class StaticTreeTest : public ::testing::Test {
 protected:
  // Runs anew for each test, so a test may add links or change the settings without affecting the
  // others.
  void SetUp() override {
    const fs::path& b = dir_.path();
    dir_.Write("secret.txt", "secret");
    dir_.Write("root/hello.txt", "hello");
    dir_.Write("root/a b.txt", "spaced");
    dir_.Write("root/sub/page.html", "<p>page</p>");
    dir_.Write("root/site/index.html", "site index");
    dir_.Write("root/both/index.htm", "htm");
    dir_.Write("root/both/index.html", "html");
    fs::create_directories(b / "root/bad-index");
    // A relative link target is read from the directory that holds the link. From root/bad-index
    // two steps up are needed to reach the base; link-out below needs one.
    fs::create_symlink("../../secret.txt", b / "root/bad-index/index.html");
    fs::create_symlink("hello.txt", b / "root/link-in");
    fs::create_symlink("../secret.txt", b / "root/link-out");
    fs::create_symlink(b / "secret.txt", b / "root/link-out-abs");
    fs::create_directory_symlink(b, b / "root/dir-out");
    // Without the fifo the row that expects it to be refused would pass merely because the file is
    // missing, so a failure here ends the test.
    ASSERT_TRUE(testing::MakeFifo(b / "root/fifo"));
    dir_.Write("assets/app.css", "body{}");
    dir_.Write("assets/img/logo.svg", "<svg/>");
    dir_.Write("deep/x.css", "deep");
    dir_.Write("extra/only-extra.txt", "extra");
    dir_.Write("extra/hello.txt", "extra hello");

    settings_.server_root = (b / "root").string();
    settings_.search_paths = {(b / "extra").string()};
    // The shorter prefix is listed first although the longer one must be searched first, so the
    // order of this list must not decide. The trailing slash of the second prefix makes no
    // difference to matching.
    settings_.static_paths = {{"/static", (b / "assets").string()}, {"/static/img/", (b / "deep").string()}};
  }

  // Takes the same two steps as a request: split, then look up. A path refused by the splitter and
  // one that finds nothing both come back as nullopt, so the tables do not tell them apart. The
  // roots are taken from settings_ on each call, so a test can change a setting between two calls.
  std::optional<StaticTarget> Resolve(std::string_view raw) {
    auto split = SplitStaticPath(raw);
    if (!split) return std::nullopt;
    return ResolveStaticTarget(StaticRootsOf(settings_), split->segments);
  }

  testing::TempDir dir_;
  ServerSettings settings_;
};

// The rows under /static/img show the fallback between prefixes: x.css is found in deep, while
// logo.svg is absent there and is then found through /static as assets/img/logo.svg. A file is
// reachable only under its prefix, so /app.css finds nothing.
TEST_F(StaticTreeTest, ResolvesInsideTheRootsOnly) {
  struct Case {
    std::string raw;
    std::optional<std::string> found;  // relative to the temporary directory; nullopt: nothing
    bool directory = false;
  };
  const std::vector<Case> cases = {
      {"/hello.txt", "root/hello.txt"},
      {"/a%20b.txt", "root/a b.txt"},
      {"/sub/page.html", "root/sub/page.html"},
      {"/sub", "root/sub", true},
      {"/", "root", true},
      {"/link-in", "root/hello.txt"},  // a link that stays inside is followed
      {"/link-out", std::nullopt},
      {"/link-out-abs", std::nullopt},
      {"/dir-out/secret.txt", std::nullopt},
      {"/dir-out", std::nullopt},
      {"/../secret.txt", std::nullopt},
      {"/%2e%2e/secret.txt", std::nullopt},
      {"/sub/..%2f..%2fsecret.txt", std::nullopt},
      {"/fifo", std::nullopt},  // only regular files and directories
      {"/missing.txt", std::nullopt},
      {"/hello.txt/more", std::nullopt},
      {"/static/app.css", "assets/app.css"},
      {"/static", "assets", true},
      {"/static/img/logo.svg", "assets/img/logo.svg"},  // the longer prefix first, then the shorter
      {"/static/img/x.css", "deep/x.css"},
      {"/staticx/app.css", std::nullopt},  // prefixes match whole segments
      {"/app.css", std::nullopt},
      {"/only-extra.txt", "extra/only-extra.txt"},  // a search path after the server root
  };
  for (const Case& c : cases) {
    auto got = Resolve(c.raw);
    if (!c.found) {
      // The message is evaluated only when the check fails, which is when got holds a value, so
      // reading its path here is valid.
      EXPECT_FALSE(got.has_value()) << c.raw << " -> " << got->path;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.raw;
    // The expected path has its links resolved: /link-in yields root/hello.txt, not root/link-in.
    // The comparison therefore relies on the temporary directory's own path being free of links.
    EXPECT_EQ(got->path, dir_.path() / *c.found) << c.raw;
    EXPECT_EQ(got->directory, c.directory) << c.raw;
  }
}

// hello.txt exists under both roots with different contents. Once the server root is gone, the
// same request must reach the copy in the search path.
TEST_F(StaticTreeTest, ServerRootOutranksSearchPaths) {
  auto got = Resolve("/hello.txt");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, dir_.path() / "root/hello.txt");
  settings_.server_root.clear();
  got = Resolve("/hello.txt");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, dir_.path() / "extra/hello.txt");
}

// The root has to be resolved before the containment check. The file's real path lies under root,
// not under root-link, so a comparison with the setting as written would refuse each file.
// Resolving the root must not loosen the check either, hence the link-out request.
TEST_F(StaticTreeTest, ARootGivenThroughALinkStillContainsItsFiles) {
  fs::create_directory_symlink(dir_.path() / "root", dir_.path() / "root-link");
  settings_.server_root = (dir_.path() / "root-link").string();
  auto got = Resolve("/hello.txt");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->path, dir_.path() / "root/hello.txt");
  EXPECT_FALSE(Resolve("/link-out").has_value());
}

// Names are tried in list order and ones that yield no file are passed over, so /both gives
// index.htm or index.html depending on the list alone. The bound is the root, not the directory
// asked for: from root/sub, ../hello.txt stays inside, while ../../secret.txt and an absolute path
// to the same file fall outside.
TEST_F(StaticTreeTest, IndexFilesInListOrderAndInsideTheRoot) {
  struct Case {
    std::string dir;
    std::vector<std::string> index_files;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"/site", {"index.html", "index.htm"}, "root/site/index.html"},
      {"/both", {"index.html", "index.htm"}, "root/both/index.html"},
      {"/both", {"index.htm", "index.html"}, "root/both/index.htm"},
      {"/both", {"", "missing.html", "index.htm"}, "root/both/index.htm"},
      {"/sub", {"index.html", "index.htm"}, std::nullopt},
      {"/sub", {"page.html"}, "root/sub/page.html"},
      {"/bad-index", {"index.html"}, std::nullopt},  // a link out of the root
      {"/sub", {"../hello.txt"}, "root/hello.txt"},  // a configured name may be a path; the root bounds it
      {"/sub", {"../../secret.txt"}, std::nullopt},
      {"/sub", {(dir_.path() / "secret.txt").string()}, std::nullopt},
      {"/", {"sub"}, std::nullopt},  // a directory is no index file
  };
  for (const Case& c : cases) {
    auto dir = Resolve(c.dir);
    // FindIndexFile is handed the dereferenced target, so the row must stop here unless a
    // directory was found.
    ASSERT_TRUE(dir.has_value() && dir->directory) << c.dir;
    auto got = FindIndexFile(*dir, c.index_files);
    if (!c.found) {
      EXPECT_FALSE(got.has_value()) << c.dir << " -> " << got->path;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.dir;
    EXPECT_EQ(got->path, dir_.path() / *c.found) << c.dir;
  }
}

// ---- start-up checks ----

TEST_F(StaticTreeTest, PrepareStoresRealAbsolutePaths) {
  // The three settings each use another spelling of an existing directory: through a link, with a
  // trailing slash, and with a ".." step in the middle. All must come out in the one real form.
  fs::create_directory_symlink(dir_.path() / "root", dir_.path() / "root-link");
  ServerSettings s;
  s.server_root = (dir_.path() / "root-link").string();
  s.search_paths = {(dir_.path() / "extra/").string()};
  s.static_paths = {{"/static", (dir_.path() / "assets/../assets").string()}};
  // The settings are rewritten in place; the checks below read the same object.
  ASSERT_EQ(PrepareStaticRoots(s), nullptr);
  EXPECT_EQ(s.server_root, (dir_.path() / "root").string());
  EXPECT_EQ(s.search_paths, std::vector<std::string>{(dir_.path() / "extra").string()});
  EXPECT_EQ(s.static_paths[0].path, (dir_.path() / "assets").string());
}

// A relative root is fixed to an absolute path during preparation, so a later change of working
// directory cannot move it.
TEST_F(StaticTreeTest, PrepareResolvesRelativePathsFromTheWorkingDirectory) {
  fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  ServerSettings s;
  s.server_root = "root";
  auto err = PrepareStaticRoots(s);
  // The working directory belongs to the whole process. It is put back before the assertions,
  // because a fatal one would leave the function and let later tests run in a directory that is
  // about to be removed.
  fs::current_path(before);
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(s.server_root, (dir_.path() / "root").string());
}

// The error text names the setting, then the path as it was configured, then the reason. A path
// below a regular file counts as not existing rather than as not a directory.
TEST_F(StaticTreeTest, PrepareNamesTheFailedSetting) {
  std::string missing = (dir_.path() / "missing").string();
  std::string file = (dir_.path() / "secret.txt").string();
  std::string root = (dir_.path() / "root").string();
  struct Case {
    ServerSettings s;
    std::string text;  // empty: no error
  };
  // Builds settings that differ from the defaults only by the given change, so each row shows just
  // what matters to it.
  auto with = [](auto change) {
    ServerSettings s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {with([&](ServerSettings& s) { s.server_root = missing; }),
       "set server root failed: path \"" + missing + "\" does not exist"},
      {with([&](ServerSettings& s) { s.server_root = file; }),
       "set server root failed: path \"" + file + "\" should be a directory"},
      {with([&](ServerSettings& s) { s.server_root = file + "/below"; }),
       "set server root failed: path \"" + file + "/below\" does not exist"},
      {with([&](ServerSettings& s) {
         // The first path is valid, so the error must come from the second: each search path is
         // checked, not just the first.
         s.search_paths = {root, missing};
       }),
       "add search path failed: path \"" + missing + "\" does not exist"},
      {with([&](ServerSettings& s) { s.search_paths = {""}; }), "add search path failed: path \"\" does not exist"},
      {with([&](ServerSettings& s) {
         // Turns the service on without any root, so that the static path is the only thing that
         // can fail.
         s.file_server_enabled = true;
         s.static_paths = {{"/p", missing}};
       }),
       "add static path \"/p\" failed: path \"" + missing + "\" does not exist"},
      // The service is off: staticPaths are unused and not checked.
      {with([&](ServerSettings& s) {
         s.static_paths = {{"/p", missing}};
       }),
       ""},
      {ServerSettings{}, ""},
  };
  // Each row is copied because the table is const and preparation writes into the settings it is
  // given.
  for (Case c : cases) {
    auto err = PrepareStaticRoots(c.s);
    if (c.text.empty()) {
      // The error's text is read only if the check fails, when err is not null.
      EXPECT_EQ(err, nullptr) << err->text();
    } else {
      ASSERT_NE(err, nullptr) << c.text;
      EXPECT_EQ(err->text(), c.text);
    }
  }
}

// The settings are reset before each step, so each of the three is shown to be enough by itself.
// Static paths alone do not switch the service on, which is why preparation skips them in that
// state.
TEST(StaticServiceOnTest, SwitchedOnByItsThreeSettings) {
  ServerSettings s;
  EXPECT_FALSE(StaticServiceOn(s));
  s.static_paths = {{"/p", "/tmp"}};
  EXPECT_FALSE(StaticServiceOn(s));
  s = {};
  s.server_root = "/tmp";
  EXPECT_TRUE(StaticServiceOn(s));
  s = {};
  s.search_paths = {"/tmp"};
  EXPECT_TRUE(StaticServiceOn(s));
  s = {};
  s.file_server_enabled = true;
  EXPECT_TRUE(StaticServiceOn(s));
}

}  // namespace
}  // namespace vesk::http
