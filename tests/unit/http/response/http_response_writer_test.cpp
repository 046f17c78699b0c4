// The serialised answer, byte for byte: header order, the derived headers, line breaks in values and the
// status line for statuses with and without a reason phrase.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/response/response_writer.h"

namespace vesk::http {
namespace {

// The Date value changes every second; the tests compare everything else.
std::string without_date(std::string out) {
  return std::regex_replace(
      out, std::regex("\r\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n"),
      "\r\nDate: D\r\n");
}

TEST(SerializeResponse, SortsHeadersByNameKeepingTheOrderOfEqualNames) {
  ResponseHeaders h;
  h.Set("trace-id", "t");
  h.Add("X-B", "2");
  h.Add("Set-Cookie", "a=1");
  h.Add("X-A", "1");
  h.Add("Set-Cookie", "b=2");
  h.Set("Content-Length", "999");  // the server's own value wins
  h.Set("Date", "never");
  h.Set("Connection", "upgrade");
  EXPECT_EQ(without_date(SerializeResponse(404, h, "Not Found", {})),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Length: 9\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: D\r\n"
            "Set-Cookie: a=1\r\n"
            "Set-Cookie: b=2\r\n"
            "Trace-Id: t\r\n"
            "X-A: 1\r\n"
            "X-B: 2\r\n"
            "\r\n"
            "Not Found");
}

TEST(SerializeResponse, ManyHeadersStillSortAndAllArrive) {
  ResponseHeaders h;
  std::string want_lines;
  for (char c = 'z'; c >= 'a'; --c) h.Add(std::string("X-") + c, std::string(1, c));
  for (char c = 'a'; c <= 'z'; ++c) {
    want_lines += std::string("X-") + static_cast<char>(c - 'a' + 'A') + ": " + c + "\r\n";
  }
  h.Set("Content-Type", "application/json");
  EXPECT_EQ(without_date(SerializeResponse(200, h, "{}", {.close = true})),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\nContent-Type: application/json\r\n"
            "Date: D\r\n" +
                want_lines + "\r\n{}");
}

TEST(SerializeResponse, LineBreaksInValuesBecomeSpaces) {
  ResponseHeaders h;
  h.Set("X-Text", "a\r\nInjected: 1\nb\rc");
  EXPECT_EQ(without_date(SerializeResponse(200, h, "", {.keep_alive_10 = true})),
            "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\nDate: D\r\n"
            "X-Text: a  Injected: 1 b c\r\n\r\n");
}

TEST(SerializeResponse, StatusLines) {
  ResponseHeaders h;
  EXPECT_EQ(without_date(SerializeResponse(599, h, "", {})),
            "HTTP/1.1 599 status code\r\nContent-Length: 0\r\nDate: D\r\n\r\n");
  EXPECT_EQ(without_date(SerializeResponse(42, h, "", {})),
            "HTTP/1.1 042 status code\r\nContent-Length: 0\r\nDate: D\r\n\r\n");
  EXPECT_EQ(without_date(SerializeResponse(1000, h, "", {})),
            "HTTP/1.1 1000 status code\r\nContent-Length: 0\r\nDate: D\r\n\r\n");
  // No length and no body for the bodiless statuses; a HEAD answer keeps the length but not the body.
  EXPECT_EQ(without_date(SerializeResponse(204, h, "ignored", {})), "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n");
  EXPECT_EQ(without_date(SerializeResponse(200, h, "<html>x", {.head = true})),
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Type: text/html; charset=utf-8\r\nDate: D\r\n\r\n");
}

// A connection serialises every answer over the last one's bytes: a shorter answer after a longer one
// carries none of them.
TEST(SerializeResponse, IntoTheRoomOfALongerAnswerGivesTheSameBytes) {
  ResponseHeaders many;
  for (char c = 'a'; c <= 'h'; ++c) many.Add(std::string("X-") + c, std::string(40, c));
  ResponseHeaders few;
  few.Set("Trace-Id", "t");
  std::string out;
  SerializeResponseInto(out, 200, many, std::string(3000, 'b'), {});
  EXPECT_EQ(without_date(out), without_date(SerializeResponse(200, many, std::string(3000, 'b'), {})));
  SerializeResponseInto(out, 404, few, "Not Found", {});
  EXPECT_EQ(without_date(out), without_date(SerializeResponse(404, few, "Not Found", {})));
  EXPECT_EQ(without_date(out),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\n"
            "Trace-Id: t\r\n\r\nNot Found");
}

// The server's own lines (Connection, Content-Length, Content-Type, Date) go between the handler's lines
// by name: handler names that sort just before, between and after each of them, set in any case and in
// any order, through both ways of setting a header.
TEST(SerializeResponse, OwnLinesSortAmongTheHandlersLines) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;  // name, value, in setting order
    ResponseOptions opts;
    std::string body;
    std::string want;  // with the date as "D"
  };
  const Case cases[] = {
      {{}, {.close = true}, "", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\nDate: D\r\n\r\n"},
      {{{"a", "1"}},
       {},
       "x",
       "HTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 1\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\n\r\nx"},
      {{{"zz", "1"}},
       {.keep_alive_10 = true},
       "",
       "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\nDate: D\r\nZz: 1\r\n\r\n"},
      {{{"dat", "4"},
        {"content-lengtha", "3"},
        {"connectio", "0"},
        {"connection-x", "1"},
        {"content-m", "2"},
        {"content-type-", "5"},
        {"datea", "6"},
        {"CONTENT-LENGTH", "99"},
        {"date", "x"},
        {"connection", "x"},
        {"c", "c"},
        {"content", "-"},
        {"e", "e"}},
       {.close = true},
       "body",
       "HTTP/1.1 200 OK\r\nC: c\r\nConnectio: 0\r\nConnection: close\r\nConnection-X: 1\r\nContent: -\r\n"
       "Content-Length: 4\r\nContent-Lengtha: 3\r\nContent-M: 2\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Type-: 5\r\nDat: 4\r\nDate: D\r\nDatea: 6\r\nE: e\r\n\r\nbody"},
      // A Content-Type of the handler's, in odd case, takes the place of the derived one.
      {{{"x-b", "2"}, {"cONTENT-tYPE", "application/json"}, {"x-a", "1"}},
       {},
       "{}",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\nDate: D\r\nX-A: 1\r\n"
       "X-B: 2\r\n\r\n{}"},
  };
  for (const Case& c : cases) {
    ResponseHeaders added, known;
    for (const auto& [name, value] : c.set) added.Add(name, value);
    // The same lines, the canonical Content-Type and Trace-Id through SetKnown.
    for (const auto& [name, value] : c.set) {
      if (CanonicalHeaderName(name) == "Content-Type") known.SetKnown("Content-Type", value);
      else known.Add(name, value);
    }
    EXPECT_EQ(without_date(SerializeResponse(200, added, c.body, c.opts)), c.want);
    EXPECT_EQ(without_date(SerializeResponse(200, known, c.body, c.opts)), c.want);
    known.SetKnown("Trace-Id", "t");
    std::string with_trace = without_date(SerializeResponse(200, known, c.body, c.opts));
    EXPECT_NE(with_trace.find("\r\nTrace-Id: t\r\n"), std::string::npos) << with_trace;
  }
}

TEST(DetectContentType, FromTheFirstBytes) {
  EXPECT_EQ(DetectContentType("  <!doctype html>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("<p>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("<pre>"), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType("<?xml version"), "text/xml; charset=utf-8");
  EXPECT_EQ(DetectContentType("%PDF-1.4"), "application/pdf");
  EXPECT_EQ(DetectContentType(std::string("a\0b", 3)), "application/octet-stream");
  EXPECT_EQ(DetectContentType("{\"code\":0}"), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType("\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(DetectContentType("\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(DetectContentType("GIF89a..."), "image/gif");
  EXPECT_EQ(DetectContentType("GIF87a..."), "image/gif");
  EXPECT_EQ(DetectContentType("GIF90a"), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType("%PDF"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace vesk::http
