// What the server prints while it starts: the listening line, the API-document line, the route table.
#include <regex>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {
namespace {

// Rebuilds the expected route table as text and looks for it, in one piece, in the output of a
// freshly started server. The functions title, rule and row each render one line from texts and
// column widths, and the test joins them in the order the server prints them. No text may be
// longer than its width, because the padding is an unsigned difference.
std::string title(const std::vector<std::pair<std::string, std::size_t>>& cols) {
  std::string out = " ";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) out += "|";
    // "ROUTE" in a column of 20 leaves 15: 7 spaces before it and 8 after.
    std::size_t spare = cols[i].second - cols[i].first.size();
    out += " " + std::string(spare / 2, ' ') + cols[i].first + std::string(spare - spare / 2, ' ') + " ";
  }
  return out + " \n";
}

std::string row(const std::vector<std::pair<std::string, std::size_t>>& cells) {
  std::string out = " ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += "|";
    out += " " + cells[i].first + std::string(cells[i].second - cells[i].first.size(), ' ') + " ";
  }
  return out + " \n";
}

std::string rule(const std::vector<std::size_t>& widths) {
  std::string out = "-";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i) out += "|";
    // The 2 covers the space on each side of a cell, so the bars line up with those of the rows.
    out += std::string(widths[i] + 2, '-');
  }
  return out + "-\n";
}

TEST(StartupOutput, ListeningLineApiLineAndRouteTable) {
  ServerProcess p;
  int port = p.WaitForPort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(p.WaitForOutput("/websocket/Websocket")) << p.Stdout();
  // Copied before the process is killed; the match results below also point into this string.
  std::string out = p.Stdout();
  p.Kill();

  std::regex listening(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[INFO\] pid\[(\d+)\]: http server started listening on \[:(\d+)\]\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, listening)) << out;
  EXPECT_EQ(std::stoi(m[1]), p.pid());
  // The port printed must be the one the process is really reached on.
  EXPECT_EQ(std::stoi(m[2]), port);
  std::regex api(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[INFO\] \{[0-9a-f]{32}\} openapi specification is disabled\n)");
  EXPECT_TRUE(std::regex_search(out, api)) << out;

  std::string address = ":" + std::to_string(port);
  std::string login_handler = "vesk/internal/controller.(&LoginController).Login";
  std::string chat_handler = "vesk/internal/controller.(&WebsocketController).Websocket";
  std::string mw = "vesk/http.MiddlewareHandlerResponse";
  // 7 is the length of "ADDRESS". A colon and a port have at most 6 characters, so the title
  // decides the width.
  std::size_t w_addr = std::max<std::size_t>(7, address.size());
  std::size_t w_method = 6;
  std::size_t w_route = std::string("/websocket/Websocket").size();
  // The longer of the two handler names sets this column's width.
  std::size_t w_handler = chat_handler.size();
  std::size_t w_mw = mw.size();
  std::vector<std::size_t> widths{w_addr, w_method, w_route, w_handler, w_mw};
  std::string table =
      "\n" +
      title({{"ADDRESS", w_addr},
             {"METHOD", w_method},
             {"ROUTE", w_route},
             {"HANDLER", w_handler},
             {"MIDDLEWARE", w_mw}}) +
      rule(widths) +
      row({{address, w_addr}, {"GET", w_method}, {"/test/login", w_route}, {login_handler, w_handler}, {mw, w_mw}}) +
      rule(widths) +
      row({{address, w_addr},
           {"GET", w_method},
           {"/websocket/Websocket", w_route},
           {chat_handler, w_handler},
           {mw, w_mw}}) +
      rule(widths) + "\n";
  // The search includes the empty lines around the table and lets other log lines stand before or
  // after it.
  EXPECT_NE(out.find(table), std::string::npos) << "expected:\n" << table << "\ngot:\n" << out;
}

}  // namespace
}  // namespace vesk::testing
