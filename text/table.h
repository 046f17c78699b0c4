// Renders rows of text cells as the plain-text table that the server prints at start-up:
//
//     NAME  | COUNT
//   --------|--------
//     login |    12
//   --------|--------
//
// Each column is as wide as its widest text (titles included). Titles are centred, an odd spare space
// going to the right; cells are left-aligned, except lines that read as numbers, which are right-aligned.
// A rule line follows the title line and every row; there is no frame on the left or right. A cell may
// hold several lines ("\n"); a line wider than kWrapWidth that contains spaces is wrapped at spaces.
// A row is as high as its tallest cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text {

inline constexpr std::size_t kWrapWidth = 30;

// Columns a terminal uses for `text`: one per UTF-8 code point, two for East Asian wide and fullwidth
// characters. A byte that is not valid UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text);

// An optional "-", digits (optionally grouped in threes by ","), and an optional "." with digits.
bool ReadsAsNumber(std::string_view text);

// The table text without a leading or trailing line feed. A row with fewer cells than there are titles
// gets empty cells; cells beyond the titles get columns with empty titles.
std::string RenderTextTable(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows);

}  // namespace vesk::text
