// The static-file service through a real server on 127.0.0.1: files before routes, routes before
// directories, refusals of paths that leave the root, content types, HEAD, 304, ranges and listings.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "http/static/files.h"
#include "platform/file_read.h"
#include "platform/time.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using http::Request;
using Headers = std::vector<std::pair<std::string, std::string>>;

// base/secret.txt                 outside the root
// base/root/hello.txt, style.css, digits.txt, data.bin, shadowed.txt (also a route),
//           indexed/index.html, listed/{one.txt,two/}, routed/ (also a route), esc/<odd names>,
//           link-out -> ../secret.txt, dir-out -> base, big.bin (sparse, over the body limit)
// base/assets/app.js              staticPaths "/assets"
void MakeTree(const TempDir& dir) {
  const fs::path& b = dir.path();
  dir.Write("secret.txt", "secret");
  dir.Write("root/hello.txt", "hello\n");
  dir.Write("root/style.css", "body{color:red}");
  dir.Write("root/digits.txt", "0123456789");
  // The explicit length 4 keeps the final zero byte. Built from the literal alone, the string
  // would stop after three bytes.
  dir.Write("root/data.bin", std::string("\x01\x02\x03\x00", 4));
  dir.Write("root/shadowed.txt", "from the file");
  dir.Write("root/indexed/index.html", "<p>index</p>");
  dir.Write("root/listed/one.txt", "1");
  // These two directories hold no file, so writing files does not create them. listed/two must
  // appear as an entry in a listing, and routed must be a directory without an index file, so that
  // its route can answer.
  fs::create_directories(b / "root/listed/two");
  fs::create_directories(b / "root/routed");
  dir.Write("root/esc/<b>&\"'.txt", "odd");
  dir.Write("root/esc/a b#?%.txt", "spaced");
  // A relative link is resolved from the directory it lies in, here root/, so it reaches
  // base/secret.txt. The second link leads to base itself, which makes the same file reachable as
  // dir-out/secret.txt.
  fs::create_symlink("../secret.txt", b / "root/link-out");
  fs::create_directory_symlink(b, b / "root/dir-out");
  dir.Write("assets/app.js", "let x = 1;");
  { std::ofstream big(b / "root/big.bin", std::ios::binary); }
  // Growing a file needs it to exist and be closed, hence the stream in its own block before. The
  // added bytes read as zeros, which is what the range row for big.bin expects. The size is the
  // limit plus one, the smallest that is over it.
  fs::resize_file(b / "root/big.bin", http::kStaticBodyLimit + 1);
}

// The tree and both servers are static and shared by the tests of a suite, so a test must not
// change them. googletest treats each instantiation of the table below as a suite of its own, so
// set-up and tear-down run again for each and the pointers are replaced.
class StaticFilesTest : public ::testing::Test {
 protected:
  // Needs dir_ to be set and its tree written, since the paths are taken from it. The two servers
  // differ only in index_folder, so a difference between their answers comes from that setting.
  static http::Server* MakeServer(bool index_folder) {
    auto* server = new http::Server("default");
    http::InstallStandardFeatures(*server);
    http::InstallStandardFeatures(*server);
    http::ServerSettings& s = server->settings();
    // Port 0 lets the system choose a free port, so both servers can run side by side. The chosen
    // port is read back from ports() after the start.
    s.address = "127.0.0.1:0";
    s.dump_router_map = false;
    s.server_root = (dir_->path() / "root").string();
    s.index_folder = index_folder;
    // The assets directory lies next to root, not in it, so /assets/app.js can only be found
    // through this mapping.
    s.static_paths = {{"/assets", (dir_->path() / "assets").string()}};
    server->Group("/", [](http::RouteGroup& g) {
      // The four paths cover the possible overlaps with the tree: a file, a directory without an
      // index file, a directory with one, and nothing at all. The handlers all write the same
      // text, which no file contains, so the body tells whether a route or a file answered.
      for (std::string path : {"/shadowed.txt", "/routed", "/indexed", "/only-route"}) {
        g.BindFunc("GET", path, "probe" + path, [](Request& r) -> asio::awaitable<void> {
          r.Write("from the route");
          co_return;
        });
      }
    });
    // Start returns null on success. An ASSERT cannot be used here because it returns without a
    // value, and this function must return the server.
    EXPECT_EQ(server->Start(), nullptr);
    return server;
  }

  // The order matters: MakeServer reads dir_, and a start fails when the root directory does not
  // exist yet.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    MakeTree(*dir_);
    listing_ = MakeServer(true);
    plain_ = MakeServer(false);
  }

  // Both servers are stopped before the tree they serve from is removed.
  static void TearDownTestSuite() {
    for (http::Server* s : {listing_, plain_}) {
      s->Shutdown("interrupt");
      s->Wait();
    }
    // The servers stay allocated: their threads may still be finishing connections.
    delete dir_;
  }

  // The port of the server with listings. A test of the other server has to ask plain_ itself.
  static int port() { return listing_->ports().front(); }

  static inline TempDir* dir_ = nullptr;
  static inline http::Server* listing_ = nullptr;
  static inline http::Server* plain_ = nullptr;
};

// One row of the tables below: a request and the answer it must get. The rows are filled by
// position, so a new field belongs at the end or every row has to change.
struct Case {
  std::string method;
  std::string target;
  Headers headers;
  int status;
  std::string body;
  std::string content_type;  // empty: not checked
};

class StaticFilesTableTest : public StaticFilesTest, public ::testing::WithParamInterface<Case> {};

// The raw answer is added to the failure messages because the rows share this one body, and the
// text shows what the server really sent.
TEST_P(StaticFilesTableTest, Answers) {
  const Case& c = GetParam();
  HttpResponse r = HttpRequest(port(), c.method, c.target, c.headers);
  EXPECT_EQ(r.status, c.status) << r.raw;
  EXPECT_EQ(r.body, c.body) << r.raw;
  if (!c.content_type.empty()) {
    EXPECT_EQ(r.Header("Content-Type"), c.content_type) << r.raw;
  }
  // Static answers go through the finishing step like every other answer.
  auto trace = r.Header("Trace-Id");
  // This has to be an ASSERT: the next line dereferences the optional.
  ASSERT_TRUE(trace.has_value()) << r.raw;
  EXPECT_EQ(trace->size(), 32u);
  EXPECT_EQ(r.Header("Server"), "vesk");
  // The temporary directory's path must not appear in headers or body, error answers included.
  EXPECT_EQ(r.raw.find(dir_->path().string()), std::string::npos) << "an answer names a file path: " << r.raw;
}

// Error bodies such as "Not Found" carry this type too, so the 404 rows check it just as the rows
// for .txt files do.
const std::string kText = "text/plain; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";

// %68 is "h", so an escaped name finds the same file, a doubled slash counts as one, and the query
// plays no part in the lookup. In the esc row, %23, %3F and %25 stand for "#", "?" and "%": they
// belong to the name and must not start a fragment or query. A slash after a file name makes it
// 404, and so does a method that neither the file service nor a route takes.
INSTANTIATE_TEST_SUITE_P(
    Files, StaticFilesTableTest,
    ::testing::Values(Case{"GET", "/hello.txt", {}, 200, "hello\n", kText},
                      Case{"GET", "/style.css", {}, 200, "body{color:red}", "text/css; charset=utf-8"},
                      Case{"GET", "/data.bin", {}, 200, std::string("\x01\x02\x03\x00", 4), "application/octet-stream"},
                      Case{"GET", "/assets/app.js", {}, 200, "let x = 1;", "text/javascript; charset=utf-8"},
                      Case{"GET", "/%68ello.txt", {}, 200, "hello\n", kText},
                      Case{"GET", "//hello.txt", {}, 200, "hello\n", kText},
                      Case{"GET", "/hello.txt?v=2", {}, 200, "hello\n", kText},
                      Case{"GET", "/esc/a%20b%23%3F%25.txt", {}, 200, "spaced", kText},
                      Case{"GET", "/esc/%3Cb%3E%26%22%27.txt", {}, 200, "odd", kText},
                      Case{"GET", "/missing.txt", {}, 404, "Not Found", kText},
                      Case{"GET", "/hello.txt/", {}, 404, "Not Found", kText},
                      Case{"POST", "/hello.txt", {}, 404, "Not Found", kText},
                      Case{"PUT", "/hello.txt", {}, 404, "Not Found", kText},
                      Case{"DELETE", "/hello.txt", {}, 404, "Not Found", kText}));

// /indexed has a route as well, yet the index file wins. /routed is a directory without one, so
// its route answers, with or without the closing slash. The route rows leave the content type
// unchecked.
INSTANTIATE_TEST_SUITE_P(Order, StaticFilesTableTest,
                         ::testing::Values(
                             // files first: a file outranks the route at the same path
                             Case{"GET", "/shadowed.txt", {}, 200, "from the file", kText},
                             // a directory with an index file is a file too
                             Case{"GET", "/indexed/", {}, 200, "<p>index</p>", kHtml},
                             // then routes, before a directory without index file
                             Case{"GET", "/routed", {}, 200, "from the route", ""},
                             Case{"GET", "/routed/", {}, 200, "from the route", ""},
                             Case{"GET", "/only-route", {}, 200, "from the route", ""}));

// secret.txt does exist one level above the root, so a row that resolves to it would get 200 if
// the path were followed: /listed/../../secret.txt goes down one level and up two. The rows vary
// the spelling: plain dots, dots as %2e, slashes as %2f, a backslash as %5c, a zero byte, links
// that lead out, and an escape that is not hexadecimal. All get the same answer as a missing file.
INSTANTIATE_TEST_SUITE_P(OutsideTheRoot, StaticFilesTableTest,
                         ::testing::Values(Case{"GET", "/../secret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/listed/../../secret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/%2e%2e/secret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/%2E%2E/secret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/listed/..%2f..%2fsecret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/listed%2f..%2f..%2fsecret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/..%5csecret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/hello.txt%00.png", {}, 404, "Not Found", kText},
                                           Case{"GET", "/link-out", {}, 404, "Not Found", kText},
                                           Case{"GET", "/dir-out/secret.txt", {}, 404, "Not Found", kText},
                                           Case{"GET", "/dir-out/", {}, 404, "Not Found", kText},
                                           Case{"GET", "/%zz", {}, 404, "Not Found", kText}));

INSTANTIATE_TEST_SUITE_P(
    Ranges, StaticFilesTableTest,
    ::testing::Values(
        Case{"GET", "/digits.txt", {{"Range", "bytes=2-4"}}, 206, "234", kText},
        Case{"GET", "/digits.txt", {{"Range", "bytes=-3"}}, 206, "789", kText},
        Case{"GET", "/digits.txt", {{"Range", "bytes=8-"}}, 206, "89", kText},
        Case{"GET", "/digits.txt", {{"Range", "bytes=0-1,4-5"}}, 200, "0123456789", kText},
        Case{"GET", "/digits.txt", {{"Range", "bytes=10-"}}, 416, "Requested Range Not Satisfiable", kText},
        Case{"GET", "/digits.txt", {{"Range", "bytes=0-1"}, {"If-Range", "\"stale\""}}, 200, "0123456789", kText},
        Case{"GET", "/big.bin", {}, 413, "Request Entity Too Large", kText},
        Case{"GET", "/big.bin", {{"Range", "bytes=0-3"}}, 206, std::string(4, '\0'), "application/octet-stream"}));

// The expected date is worked out from the file's own status on disk, so the test does not depend
// on when the tree was written.
TEST_F(StaticFilesTest, FileAnswerCarriesValidators) {
  HttpResponse r = HttpRequest(port(), "GET", "/hello.txt");
  ASSERT_EQ(r.status, 200);
  platform::FileStatus st;
  ASSERT_TRUE(platform::StatusOfPath(dir_->path() / "root/hello.txt", st));
  char date[64];
  std::tm tm = platform::UtcCalendar(static_cast<std::time_t>(st.mtime_seconds));
  // HTTP dates are always in GMT, hence the UTC calendar. The text is 29 characters long, so the
  // buffer has room to spare.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  EXPECT_EQ(r.Header("Last-Modified"), date);
  EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(r.Header("Content-Length"), "6");
  auto etag = r.Header("ETag");
  ASSERT_TRUE(etag.has_value());
  // A tag that begins with the quote is a strong one, as a weak one would begin with W/. If-Range
  // needs a strong tag to match.
  EXPECT_EQ(etag->front(), '"');
  EXPECT_EQ(etag->back(), '"');
}

// Content-Range gives first and last position, both included, and then the full size: 2-4/10 is
// three bytes of ten. A refused range has no positions, so a star takes their place and only the
// size is told.
TEST_F(StaticFilesTest, RangeAnswersNameTheirBytes) {
  HttpResponse partial = HttpRequest(port(), "GET", "/digits.txt", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(partial.Header("Content-Range"), "bytes 2-4/10");
  EXPECT_EQ(partial.Header("Content-Length"), "3");
  HttpResponse refused = HttpRequest(port(), "GET", "/digits.txt", {{"Range", "bytes=10-"}});
  EXPECT_EQ(refused.Header("Content-Range"), "bytes */10");
  HttpResponse etag_match = HttpRequest(port(), "GET", "/digits.txt");
  // The counterpart of the "stale" row in the table: with the file's current tag the range is
  // honoured, so 206 and two bytes come back.
  HttpResponse kept =
      HttpRequest(port(), "GET", "/digits.txt", {{"Range", "bytes=0-1"}, {"If-Range", *etag_match.Header("ETag")}});
  EXPECT_EQ(kept.status, 206);
  EXPECT_EQ(kept.body, "01");
}

// The length is that of the body GET would send, 15 bytes for body{color:red}, though none follow.
// Tag and date are compared with a real GET, so the two methods cannot drift apart.
TEST_F(StaticFilesTest, HeadSendsTheHeadersOfGetWithoutBody) {
  HttpResponse get = HttpRequest(port(), "GET", "/style.css");
  HttpResponse head = HttpRequest(port(), "HEAD", "/style.css");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("Content-Length"), "15");
  EXPECT_EQ(head.Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(head.Header("ETag"), get.Header("ETag"));
  EXPECT_EQ(head.Header("Last-Modified"), get.Header("Last-Modified"));
  // Ranges are for GET only.
  HttpResponse head_range = HttpRequest(port(), "HEAD", "/digits.txt", {{"Range", "bytes=0-1"}});
  EXPECT_EQ(head_range.status, 200);
  EXPECT_EQ(head_range.Header("Content-Length"), "10");
}

// The tag and date come from a first plain answer, and are then sent back as a client with a
// cached copy would do.
TEST_F(StaticFilesTest, ConditionalRequestsGet304WithoutBody) {
  HttpResponse first = HttpRequest(port(), "GET", "/hello.txt");
  ASSERT_EQ(first.status, 200);
  std::string etag = *first.Header("ETag");
  std::string modified = *first.Header("Last-Modified");
  struct Conditional {
    Headers headers;
    int status;
  };
  // If-None-Match may list several tags, of which one match is enough, and a star matches whatever
  // the file is. A date equal to the file's own counts as unmodified, an older one does not, and
  // text that is no date is ignored. In the last row the date alone would give 304, but the tag
  // header takes precedence and does not match, so the answer is 200.
  const std::vector<Conditional> cases = {
      {{{"If-None-Match", etag}}, 304},
      {{{"If-None-Match", "\"other\", " + etag}}, 304},
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "\"other\""}}, 200},
      {{{"If-Modified-Since", modified}}, 304},
      {{{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
      {{{"If-Modified-Since", "not a date"}}, 200},
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
  };
  for (const Conditional& c : cases) {
    HttpResponse r = HttpRequest(port(), "GET", "/hello.txt", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers.front().second << "\n" << r.raw;
    // A 304 has no body and here no length either, but it repeats the tag and still passes the
    // step that adds the trace id.
    if (c.status == 304) {
      EXPECT_EQ(r.body, "") << r.raw;
      EXPECT_FALSE(r.Header("Content-Length").has_value()) << r.raw;
      EXPECT_EQ(r.Header("ETag"), etag);
      EXPECT_TRUE(r.Header("Trace-Id").has_value());
    } else {
      EXPECT_EQ(r.body, "hello\n");
    }
  }
}

// Links in a listing are relative, such as ./one.txt, and resolve under the directory only when
// its address ends in a slash. The redirect adds the slash and keeps the query after it.
TEST_F(StaticFilesTest, DirectoryWithoutTrailingSlashIsRedirected) {
  HttpResponse indexed = HttpRequest(port(), "GET", "/assets");
  EXPECT_EQ(indexed.status, 301);
  EXPECT_EQ(indexed.Header("Location"), "/assets/");
  HttpResponse listed = HttpRequest(port(), "GET", "/listed?sort=name");
  EXPECT_EQ(listed.status, 301);
  EXPECT_EQ(listed.Header("Location"), "/listed/?sort=name");
  // The target is rebuilt from the checked segments: never a "//host" form.
  HttpResponse doubled = HttpRequest(port(), "GET", "//listed");
  EXPECT_EQ(doubled.Header("Location"), "/listed/");
  HttpResponse escaped = HttpRequest(port(), "GET", "/es%63");
  EXPECT_EQ(escaped.Header("Location"), "/esc/");
}

// Each name appears twice and is escaped in two ways: percent-escaped in the link, and as HTML in
// the visible text. For a b#?%.txt the link needs escapes while the text stays as it is. The
// unescaped <b> must not occur anywhere in the page.
TEST_F(StaticFilesTest, ListingEscapesNamesAndLinks) {
  HttpResponse r = HttpRequest(port(), "GET", "/esc/");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.Header("Content-Type"), kHtml);
  EXPECT_NE(r.body.find("<a href=\"./%3Cb%3E%26%22%27.txt\">&lt;b&gt;&amp;&#34;&#39;.txt</a>"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("<a href=\"./a%20b%23%3F%25.txt\">a b#?%.txt</a>"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("<b>"), std::string::npos);
  EXPECT_NE(r.body.find("<title>Index of /esc/</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"../\">"), std::string::npos);
}

// Directories are listed with a closing slash, which saves the redirect. Links that lead out of
// the root are left out, matching the 404 they get when asked for directly. The root page has no
// link to a parent.
TEST_F(StaticFilesTest, ListingShowsEntriesButNotLinksOutOfTheRoot) {
  HttpResponse r = HttpRequest(port(), "GET", "/");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.find("href=\"./hello.txt\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("href=\"./listed/\""), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("link-out"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("dir-out"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("href=\"../\""), std::string::npos) << r.body;
  HttpResponse sub = HttpRequest(port(), "GET", "/listed/");
  EXPECT_NE(sub.body.find("href=\"./one.txt\""), std::string::npos) << sub.body;
  EXPECT_NE(sub.body.find("href=\"./two/\""), std::string::npos) << sub.body;
  HttpResponse head = HttpRequest(port(), "HEAD", "/listed/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD for a listing must give the length of the page GET returned just before, which holds
  // because nothing changes the tree in between.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(sub.body.size()));
}

// /listed without its slash is 404 here too, not a redirect to an address that would be 404.
TEST_F(StaticFilesTest, WithoutIndexFolderADirectoryIsNotFound) {
  int p = plain_->ports().front();
  for (std::string target : {"/", "/listed/", "/listed", "/esc/"}) {
    HttpResponse r = HttpRequest(p, "GET", target);
    EXPECT_EQ(r.status, 404) << target << "\n" << r.raw;
    EXPECT_EQ(r.body, "Not Found") << target;
  }
  // Files and index files are still served.
  EXPECT_EQ(HttpRequest(p, "GET", "/hello.txt").body, "hello\n");
  EXPECT_EQ(HttpRequest(p, "GET", "/indexed/").body, "<p>index</p>");
  EXPECT_EQ(HttpRequest(p, "GET", "/routed").body, "from the route");
}

TEST_F(StaticFilesTest, RawTraversalTargetsNeverReachTheFile) {
  // Targets a client can send as raw bytes; the parser may refuse some outright.
  for (std::string target : {"/..\\secret.txt", "/listed/..\\..\\secret.txt", "/.%2e/secret.txt",
                             "/%2e%2e%2fsecret.txt", "/link-out/", "/listed/%2e%2e/%2e%2e/secret.txt"}) {
    // The request is written out by hand so that the target goes over the wire exactly as spelled.
    // Connection: close makes the server end the connection after the answer.
    std::string raw = RawExchange(port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    HttpResponse r = ParseResponse(raw);
    EXPECT_TRUE(r.status == 404 || r.status == 400) << target << "\n" << raw;
    // A target that names secret.txt contains the word itself, so this fails also when an answer
    // repeats the target.
    EXPECT_EQ(raw.find("secret"), std::string::npos) << target << "\n" << raw;
  }
}

// The three requests go out together, and only the last asks for the connection to be closed. The
// answers must come back in the order of the requests.
TEST_F(StaticFilesTest, KeepAliveServesFilesAndRoutesOnOneConnection) {
  std::string raw = RawExchange(port(),
                                "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /only-route HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /digits.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\nConnection: close\r\n\r\n");
  auto a = raw.find("hello\n");
  auto b = raw.find("from the route");
  // The body of this answer is the single byte "0", too short to search for, so its status line is
  // looked up instead.
  auto c = raw.find("HTTP/1.1 206 Partial Content");
  // The positions are checked first because npos is the largest value: a missing later answer
  // would pass the order checks below.
  ASSERT_NE(a, std::string::npos) << raw;
  ASSERT_NE(b, std::string::npos) << raw;
  ASSERT_NE(c, std::string::npos) << raw;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

// The error text is compared in full, so it has to name the setting at fault and the missing path.
TEST(StaticStartTest, AMissingRootFailsTheStart) {
  TempDir dir;
  std::string missing = (dir.path() / "missing").string();
  struct StartCase {
    std::function<void(http::ServerSettings&)> set;
    std::string text;
  };
  const std::vector<StartCase> cases = {
      {[&](http::ServerSettings& s) { s.server_root = missing; },
       "set server root failed: path \"" + missing + "\" does not exist"},
      {[&](http::ServerSettings& s) {
         // The first search path exists and the second does not: one bad entry is enough to fail
         // the start, and the message names that entry.
         s.search_paths = {dir.path().string(), missing};
       },
       "add search path failed: path \"" + missing + "\" does not exist"},
  };
  for (const StartCase& c : cases) {
    // A new server for each case, so that no setting carries over from the one before. It can be a
    // local because its start fails and no listener opens.
    http::Server server("default");
    http::InstallStandardFeatures(server);
    server.settings().address = "127.0.0.1:0";
    server.settings().dump_router_map = false;
    c.set(server.settings());
    auto err = server.Start();
    ASSERT_NE(err, nullptr) << c.text;
    EXPECT_EQ(err->text(), c.text);
    EXPECT_TRUE(server.ports().empty()) << "no listener opens after a failed start";
  }
}

// No server_root is set here; the file is found through the single search path.
TEST(StaticStartTest, ARootAloneIsEnoughToStart) {
  TempDir dir;
  dir.Write("a.txt", "a");
  auto* server = new http::Server("default");
  http::InstallStandardFeatures(*server);
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  server->settings().search_paths = {dir.path().string()};
  ASSERT_EQ(server->Start(), nullptr);
  HttpResponse r = HttpRequest(server->ports().front(), "GET", "/a.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "a");
  // The server is stopped while dir still exists, since the directory object ends with the test.
  server->Shutdown("interrupt");
  server->Wait();
}

}  // namespace
}  // namespace vesk::testing
