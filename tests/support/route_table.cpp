#include "support/route_table.h"

#include <chrono>
#include <thread>

#include "support/server_process.h"

namespace vesk::testing {

namespace {

std::string TrimCell(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> SplitCells(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    auto bar = line.find('|', start);
    cells.push_back(TrimCell(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

}  // namespace

std::optional<std::vector<std::string>> RouteTable::Row(std::string_view route) const {
  for (std::size_t c = 0; c < titles.size(); ++c) {
    if (titles[c] != "ROUTE") continue;
    for (const auto& r : rows) {
      if (c < r.size() && r[c] == route) return r;
    }
  }
  return std::nullopt;
}

bool RouteTable::HasColumn(std::string_view title) const {
  for (const auto& t : titles) {
    if (t == title) return true;
  }
  return false;
}

std::string RouteTable::Cell(const std::vector<std::string>& row, std::string_view title) const {
  for (std::size_t c = 0; c < titles.size(); ++c) {
    if (titles[c] == title) return c < row.size() ? row[c] : std::string();
  }
  return "<no " + std::string(title) + " column>";
}

std::string RouteTable::Cell(std::string_view route, std::string_view title) const {
  auto row = Row(route);
  return row ? Cell(*row, title) : "<no row " + std::string(route) + ">";
}

std::optional<RouteTable> FindRouteTable(const std::string& out) {
  // Only whole lines: the last one may still be being written.
  std::vector<std::string_view> lines;
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < out.size();) {
    auto nl = out.find('\n', pos);
    if (nl == std::string::npos) break;
    lines.emplace_back(out.data() + pos, nl - pos);
    starts.push_back(pos);
    pos = nl + 1;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i - 1].empty() || lines[i].find(" ADDRESS ") == std::string_view::npos) continue;
    RouteTable t;
    t.start = starts[i];
    t.titles = SplitCells(lines[i]);
    std::size_t j = i;
    for (; j < lines.size() && !lines[j].empty(); ++j) {
      t.lines.emplace_back(lines[j]);
      if (j == i || lines[j].front() == '-') continue;
      t.rows.push_back(SplitCells(lines[j]));
    }
    t.complete = j < lines.size();
    return t;
  }
  return std::nullopt;
}

std::optional<RouteTable> WaitForRouteTable(ServerProcess& p) {
  if (!p.WaitForOutput("/test/login")) return std::nullopt;
  // The row may still be being written: wait for the rule under it.
  for (int i = 0; i < 200; ++i) {
    auto t = FindRouteTable(p.Stdout());
    if (t && t->Row("/test/login") && !t->lines.empty() && t->lines.back().front() == '-') return t;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return FindRouteTable(p.Stdout());
}

}  // namespace vesk::testing
