/*
 * Renders a table in two passes: the first finds the widest line of each column, the second pads
 * every line to that width. Both passes split cells with the same helper, so the measured widths
 * fit what is printed. The titles fix the number of columns: a shorter row is filled with blanks,
 * and cells beyond the titles are not printed.
 */
#include "http/text_table.h"

#include <algorithm>

namespace vesk::http {
namespace {

// Always gives at least one line: "" yields {""}, and "a\n" yields {"a", ""}.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    // Without a further newline `nl` is npos; the huge count that results makes substr take the
    // rest of the string.
    out.push_back(s.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

// A first version: one line per cell line, no wrapping.
std::string RenderTextTable(const std::vector<std::string>& titles,
                            const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> width(titles.size());
  for (std::size_t c = 0; c < titles.size(); ++c) width[c] = titles[c].size();
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
      for (const auto& l : lines_of(row[c])) width[c] = std::max(width[c], l.size());
    }
  }
  std::string rule = "-";
  for (std::size_t c = 0; c < width.size(); ++c) {
    if (c) rule += '|';
    // The 2 covers the blanks around each cell, and the outer dashes match the outer blanks of
    // text lines: widths 2 and 3 give "-----|------".
    rule += std::string(width[c] + 2, '-');
  }
  rule += "-\n";
  std::string out = " ";
  for (std::size_t c = 0; c < titles.size(); ++c) {
    if (c) out += '|';
    // An odd spare blank goes to the right: "Name" in width 7 gets one before and two after.
    std::size_t spare = width[c] - titles[c].size();
    out += ' ' + std::string(spare / 2, ' ') + titles[c] + std::string(spare - spare / 2, ' ') + ' ';
  }
  out += " \n" + rule;
  for (const auto& row : rows) {
    std::size_t height = 1;
    std::vector<std::vector<std::string>> cells;
    for (const auto& cell : row) {
      cells.push_back(lines_of(cell));
      height = std::max(height, cells.back().size());
    }
    for (std::size_t h = 0; h < height; ++h) {
      out += ' ';
      for (std::size_t c = 0; c < width.size(); ++c) {
        if (c) out += '|';
        // A cell with fewer lines than its row is padded with blank ones, which keeps the
        // separators in place.
        std::string text = c < cells.size() && h < cells[c].size() ? cells[c][h] : "";
        out += ' ' + text + std::string(width[c] - text.size(), ' ') + ' ';
      }
      out += " \n";
    }
    out += rule;
  }
  return out;
}

}  // namespace vesk::http
