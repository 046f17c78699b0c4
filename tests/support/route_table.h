// The route table the server prints at start-up, read back as cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

class ServerProcess;

struct RouteTable {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;  // the data rows, each split into trimmed cells
  std::vector<std::string> lines;              // every line of the table, rules included
  std::size_t start = 0;                       // where the title line starts in the output
  bool complete = false;                       // the empty line that ends the table has been printed

  // The data row whose ROUTE cell is `route`, or nullopt.
  std::optional<std::vector<std::string>> Row(std::string_view route) const;
  // The cell of `row` under `title`; "<no TITLE column>" when the table has no such column.
  std::string Cell(const std::vector<std::string>& row, std::string_view title) const;
  // The cell under `title` of the row of `route`; "<no row ROUTE>" when there is no such row.
  std::string Cell(std::string_view route, std::string_view title) const;
  bool Lists(std::string_view route) const { return Row(route).has_value(); }
  bool HasColumn(std::string_view title) const;
};

// Finds the table in `out`: the empty line, the title line holding "ADDRESS", rows and rules up to the
// next empty line; a line still being written is left out. Nullopt when no table was printed.
std::optional<RouteTable> FindRouteTable(const std::string& out);

// Waits for the table (it is the last line of start-up) until its /test/login row and the rule under it
// are there, and returns it.
std::optional<RouteTable> WaitForRouteTable(ServerProcess& p);

}  // namespace vesk::testing
