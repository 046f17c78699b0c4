/*
 * Turns titles and rows of cells into one padded text block. Every cell is first split at line
 * feeds and wrapped at spaces into a list of lines, then the widest line of each column is
 * measured, and only then is anything written, since padding needs the final widths. Widths are
 * counted in terminal columns, not bytes: text is decoded one code point at a time and each is
 * looked up in a table of wide ranges. Wrapping, measuring and padding share this count, so they
 * agree on how long a line is.
 */
#include "text/table.h"

#include <algorithm>
#include <cstdint>

namespace vesk::text {
namespace {

// Decodes the code point at `i` and advances `i`; an invalid sequence yields one byte as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  }
  // The bound is tested before the loop reads a following byte, so a sequence cut off by the end
  // of the text is not read past it. Only one byte is consumed: E2 82 at the end gives two
  // replacement characters and so two columns.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // min refuses overlong forms: C1 81 decodes to 0x41, which is below 0x80 and has a one-byte
  // form. Surrogates and values above 0x10FFFF are not valid in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// The East Asian Wide and Fullwidth blocks, with the emoji blocks that terminals draw two columns wide.
bool is_wide(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  // The ranges must stay sorted and must not overlap, as the binary search below relies on it.
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
      {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
      {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
      {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
      {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
      {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
      {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
      {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
      {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
      {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  const Range* end = std::end(kWide);
  // Finds the first range that ends at or after cp, so only its start is left to test. For 0x2330
  // that is 0x23E9 to 0x23EC, which starts later, so the character is narrow.
  const Range* r =
      std::lower_bound(std::begin(kWide), end, cp, [](const Range& range, char32_t c) { return range.last < c; });
  return r != end && cp >= r->first;
}

// Gives one line more than there are line feeds: an empty text yields one empty line, and "a\n"
// yields "a" and an empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// Greedy wrapping at spaces: words are kept whole and joined by one space while the line stays within
// the limit; a word wider than the limit gets a line of its own.
void wrap_line(const std::string& line, std::vector<std::string>& out) {
  // A line that fits is kept untouched, runs of spaces included; only a line that goes through the
  // loop below has them reduced to one.
  if (DisplayWidth(line) <= kWrapWidth || line.find(' ') == std::string::npos) {
    out.push_back(line);
    return;
  }
  // out may already hold lines of the same cell, so the count, not emptiness, tells whether this
  // line added any.
  const std::size_t lines_before = out.size();
  std::string current;
  std::size_t current_width = 0;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    std::string_view word(line.data() + start, space - start);
    start = space + 1;
    if (word.empty()) continue;
    const std::size_t width = DisplayWidth(word);
    // The 1 is the joining space: at 24 columns a word of 5 still fits (24 + 1 + 5 = 30), while
    // one of 6 starts a new line.
    if (!current.empty() && current_width + 1 + width > kWrapWidth) {
      out.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before it is used again.
      current.clear();
      current_width = 0;
    }
    if (!current.empty()) {
      current += ' ';
      ++current_width;
    }
    current += word;
    current_width += width;
  }
  if (!current.empty()) out.push_back(std::move(current));
  if (out.size() == lines_before) out.emplace_back();  // a line of nothing but spaces
}

// The result has at least one line, as wrap_line adds one for every split line, if only an empty
// one.
std::vector<std::string> cell_lines(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& line : split_lines(text)) wrap_line(line, out);
  return out;
}

enum class Align { Left, Right, Centre };

void append_padded(std::string& out, const std::string& text, std::size_t width, Align align) {
  // The min keeps the unsigned subtraction from wrapping round should the text be wider than the
  // column.
  const std::size_t spare = width - std::min(width, DisplayWidth(text));
  std::size_t before = 0;
  if (align == Align::Right) before = spare;
  if (align == Align::Centre) before = spare / 2;
  out.append(before, ' ');
  out += text;
  out.append(spare - before, ' ');
}

// One table row made of several cells, each already split into lines.
using Block = std::vector<std::vector<std::string>>;

// cells is indexed by column and needs an entry for each of widths, which to_block provides; an
// entry without lines is padded with blanks. When no cell has a line nothing is written, so a
// table without titles begins with its rule.
void append_block(std::string& out, const Block& cells, const std::vector<std::size_t>& widths, bool title) {
  std::size_t height = 0;
  for (const auto& lines : cells) height = std::max(height, lines.size());
  for (std::size_t y = 0; y < height; ++y) {
    out += ' ';
    for (std::size_t x = 0; x < widths.size(); ++x) {
      if (x > 0) out += '|';
      out += ' ';
      const std::string empty;
      const std::string& text = y < cells[x].size() ? cells[x][y] : empty;
      const Align align = title ? Align::Centre : ReadsAsNumber(text) ? Align::Right : Align::Left;
      append_padded(out, text, widths[x], align);
      out += ' ';
    }
    out += " \n";
  }
}

void append_rule(std::string& out, const std::vector<std::size_t>& widths) {
  out += '-';
  for (std::size_t x = 0; x < widths.size(); ++x) {
    if (x > 0) out += '|';
    // The 2 covers the spaces around each cell, and the single dashes at both ends the outer
    // spaces of a row, so rules and rows are equally long.
    out.append(widths[x] + 2, '-');
  }
  out += "-\n";
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) width += is_wide(next_code_point(text, i)) ? 2 : 1;
  return width;
}

bool ReadsAsNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const auto is_digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  const std::size_t int_start = i;
  while (is_digit(i)) ++i;
  const std::size_t lead = i - int_start;
  if (lead == 0) return false;
  if (i < text.size() && text[i] == ',') {
    // Once a comma follows, the leading group may have at most three digits: "1234,567" is
    // refused, though "1234567" is a number.
    if (lead > 3) return false;
    while (i < text.size() && text[i] == ',') {
      // Each further group has exactly three digits: "1,234,567" passes, "1,23" and "1,2345" do
      // not.
      if (!(is_digit(i + 1) && is_digit(i + 2) && is_digit(i + 3)) || is_digit(i + 4)) return false;
      i += 4;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!is_digit(i)) return false;
    while (is_digit(i)) ++i;
  }
  return i == text.size();
}

std::string RenderTextTable(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = titles.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());

  const auto to_block = [columns](const std::vector<std::string>& cells) {
    Block block(columns);
    for (std::size_t x = 0; x < cells.size(); ++x) block[x] = cell_lines(cells[x]);
    return block;
  };
  const Block title_block = to_block(titles);
  std::vector<Block> row_blocks;
  row_blocks.reserve(rows.size());
  for (const auto& row : rows) row_blocks.push_back(to_block(row));

  std::vector<std::size_t> widths(columns, 0);
  const auto widen = [&widths](const Block& block) {
    for (std::size_t x = 0; x < block.size(); ++x) {
      for (const std::string& line : block[x]) widths[x] = std::max(widths[x], DisplayWidth(line));
    }
  };
  widen(title_block);
  for (const Block& block : row_blocks) widen(block);

  std::string out;
  append_block(out, title_block, widths, /*title=*/true);
  append_rule(out, widths);
  for (const Block& block : row_blocks) {
    append_block(out, block, widths, /*title=*/false);
    append_rule(out, widths);
  }
  out.pop_back();  // the caller adds the final line feed
  return out;
}

}  // namespace vesk::text
