/*
 * Compares whole rendered tables, character for character, with expected text built one string per
 * output line, so one wrong space fails a test. Across the cases a column is as wide as its widest
 * title or cell line, titles are centred, numbers go to the right and other text to the left, and
 * a rule follows the title line and each row. The number test and the width count, which these
 * layouts depend on, are also checked directly. The tests share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/table.h"

namespace vesk::text {
namespace {

// Joins the parts with a newline between them and none after the last. The expected tables
// therefore also state that a rendered table does not end in a newline.
std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first, so one part gives just itself and an
    // empty list gives "".
    if (i) out += '\n';
    out += parts[i];
  }
  return out;
}

// Each column gets one space on either side, and the outer edges of the table get one more. The
// longest route is 20 wide, so its column takes 22 characters between the bars, while the last
// column takes 11 + 3 = 14.
TEST(TextTable, FiveColumnRouteTable) {
  const std::string table = RenderTextTable({"ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"},
                                            {{":8000", "GET", "/test/login", "ctl.Login", "mw.Envelope"},
                                             {":8000", "GET", "/websocket/Websocket", "ctl.Websocket", "mw.Envelope"}});
  EXPECT_EQ(table, lines({
                       "  ADDRESS | METHOD |        ROUTE         |    HANDLER    | MIDDLEWARE   ",
                       "----------|--------|----------------------|---------------|--------------",
                       "  :8000   | GET    | /test/login          | ctl.Login     | mw.Envelope  ",
                       "----------|--------|----------------------|---------------|--------------",
                       "  :8000   | GET    | /websocket/Websocket | ctl.Websocket | mw.Envelope  ",
                       "----------|--------|----------------------|---------------|--------------",
                   }));
  // The worked example's landmarks, spelled out.
  EXPECT_EQ(table.substr(0, 20), "  ADDRESS | METHOD |");
  // The first 20 characters are 10 for ADDRESS, a bar, 8 for METHOD and a bar. In the 20 wide
  // ROUTE column the 5 letter title leaves 15 spaces: 7 go left and 8 right, so the odd one falls
  // on the right.
  EXPECT_EQ(table.substr(20, 22), " " + std::string(7, ' ') + "ROUTE" + std::string(8, ' ') + " ");
  // The rule starts just after the first newline. Its first three columns with their bars take 10
  // + 1 + 8 + 1 + 22 + 1 = 43 characters.
  const std::string rule = table.substr(table.find('\n') + 1, 43);
  EXPECT_EQ(rule, std::string(10, '-') + "|" + std::string(8, '-') + "|" + std::string(22, '-') + "|");
}

// Here a cell, not the title, sets most widths: the address is 14 wide, so ADDRESS has 7 spare
// spaces, 3 on the left and 4 on the right. The address starts with a colon and does not read as a
// number, so it stays on the left.
TEST(TextTable, SevenColumnsWithServerAndDomain) {
  EXPECT_EQ(
      RenderTextTable({"SERVER", "DOMAIN", "ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"},
                      {{"chat-01", "default", ":8000,tls:8443", "GET", "/test/login", "ctl.Login", "mw.Envelope"}}),
      lines({
          "  SERVER  | DOMAIN  |    ADDRESS     | METHOD |    ROUTE    |  HANDLER  | MIDDLEWARE   ",
          "----------|---------|----------------|--------|-------------|-----------|--------------",
          "  chat-01 | default | :8000,tls:8443 | GET    | /test/login | ctl.Login | mw.Envelope  ",
          "----------|---------|----------------|--------|-------------|-----------|--------------",
      }));
}

// Alignment is chosen for each cell, not for the column: "12,34" has a group of two digits after
// the comma, so it stays left among right-aligned numbers. The column is 7 wide because of
// "1234567", which puts six spaces of padding before "1".
TEST(TextTable, NumbersAreRightAligned) {
  EXPECT_EQ(RenderTextTable({"NAME", "COUNT"},
                            {{"a", "1"}, {"bb", "1,234"}, {"c", "-12.5"}, {"d", "12,34"}, {"e", "1234567"}}),
            lines({
                "  NAME |  COUNT   ",
                "-------|----------",
                "  a    |       1  ",
                "-------|----------",
                "  bb   |   1,234  ",
                "-------|----------",
                "  c    |   -12.5  ",
                "-------|----------",
                "  d    | 12,34    ",
                "-------|----------",
                "  e    | 1234567  ",
                "-------|----------",
            }));
}

// A number is an optional minus, digits, and an optional point with digits on both sides. Once a
// comma is used, the first group has one to three digits and each later one exactly three, so
// "1234,567" fails. Leading zeros pass, while a plus sign, an exponent, surrounding spaces and
// digits outside ASCII do not.
TEST(TextTable, WhatReadsAsANumber) {
  const std::pair<const char*, bool> cases[] = {
      {"0", true},          {"42", true},         {"-7", true},         {"3.14", true},   {"-0.5", true},
      {"1,000", true},      {"12,345,678", true}, {"999,999.25", true}, {"0001", true},   {"", false},
      {"-", false},         {".5", false},        {"5.", false},        {"1,00", false},  {"1,0000", false},
      {"1234,567", false},  {",123", false},      {"1,234,", false},    {"1.2.3", false}, {"+1", false},
      {" 1", false},        {"1 ", false},        {"--1", false},       {"1e5", false},   {"0x1F", false},
      {"1,234.5,6", false}, {"١٢", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadsAsNumber(text), expected) << '"' << text << '"';
}

// The first five words and "over" come to exactly 30 columns, and adding " the" would make 34, so
// the line breaks there. The wrapped row is two lines tall, with the ID on the first and blanks
// below it.
TEST(TextTable, LongCellsWithSpacesAreWrappedAtSpaces) {
  EXPECT_EQ(
      RenderTextTable({"ID", "TEXT"}, {{"1", "the quick brown fox jumps over the lazy dog"}, {"2", "short text"}}),
      lines({
          "  ID |              TEXT               ",
          "-----|---------------------------------",
          "   1 | the quick brown fox jumps over  ",
          "     | the lazy dog                    ",
          "-----|---------------------------------",
          "   2 | short text                      ",
          "-----|---------------------------------",
      }));
}

// The spaceless cell is 49 wide, well past the wrap width of 30, yet stays on one line and widens
// the column to 49, which makes the rule 49 + 4 = 53. The other cell is 39 wide and has spaces, so
// it wraps: the 32 letter word gets a line of its own without being split, and the double space in
// "b  c" shrinks to one.
TEST(TextTable, WrappingKeepsLongWordsWholeAndLeavesSpacelessCellsAlone) {
  const std::string spaceless = "vesk/internal/controller.(*LoginController).Login";  // 49 wide
  EXPECT_EQ(RenderTextTable({"T"}, {{spaceless}, {"a " + std::string(32, 'w') + " b  c"}}),
            lines({
                std::string(26, ' ') + "T" + std::string(26, ' '),
                std::string(53, '-'),
                "  " + spaceless + "  ",
                std::string(53, '-'),
                "  a" + std::string(48, ' ') + "  ",
                "  " + std::string(32, 'w') + std::string(17, ' ') + "  ",
                "  b c" + std::string(46, ' ') + "  ",
                std::string(53, '-'),
            }));
  // Exactly 30 wide is not wrapped; 31 is.
  EXPECT_EQ(RenderTextTable({"T"}, {{std::string(14, 'a') + " " + std::string(15, 'b')}}),
            lines({"  " + std::string(14, ' ') + "T" + std::string(15, ' ') + "  ", "-" + std::string(32, '-') + "-",
                   "  " + std::string(14, 'a') + " " + std::string(15, 'b') + "  ", std::string(34, '-')}));
  // 15 + 1 + 15 is 31, so the cell breaks at its space. The column then takes the width of the
  // wrapped lines, 15, not that of the whole cell, and the rule is 15 + 4 = 19 long.
  EXPECT_EQ(RenderTextTable({"T"}, {{std::string(15, 'a') + " " + std::string(15, 'b')}}),
            lines({"  " + std::string(7, ' ') + "T" + std::string(7, ' ') + "  ", std::string(19, '-'),
                   "  " + std::string(15, 'a') + "  ", "  " + std::string(15, 'b') + "  ", std::string(19, '-')}));
}

// A newline inside a cell starts a new line in the same row, and the row is as tall as its tallest
// cell, with blanks filling the shorter ones. Each line is aligned by itself: "7" and "1,000" both
// go right, though the cell as a whole is not a number.
TEST(TextTable, MultiLineCellsMakeTallRows) {
  EXPECT_EQ(RenderTextTable({"ROUTE", "MIDDLEWARE", "N"},
                            {{"/a", "mw.Auth\nmw.Envelope", "7\n1,000"}, {"/b", "mw.Envelope", "x"}}),
            lines({
                "  ROUTE | MIDDLEWARE  |   N    ",
                "--------|-------------|--------",
                "  /a    | mw.Auth     |     7  ",
                "        | mw.Envelope | 1,000  ",
                "--------|-------------|--------",
                "  /b    | mw.Envelope | x      ",
                "--------|-------------|--------",
            }));
}

// Padding has to count terminal columns, not bytes or characters. The two ideographs fill the 4
// columns of NAME exactly, and the full-width letter makes the second column 2 wide, so the narrow
// "é" gets one space more.
TEST(TextTable, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(RenderTextTable({"NAME", "K"}, {{"名前", "é"}, {"ab", "Ａ"}}), lines({
                                                                               "  NAME | K   ",
                                                                               "-------|-----",
                                                                               "  名前 | é   ",
                                                                               "-------|-----",
                                                                               "  ab   | Ａ  ",
                                                                               "-------|-----",
                                                                           }));
}

// Malformed UTF-8 counts one column for each byte, so the surrogate encoding gives 3 and the
// overlong pair 2. A tab also counts as one column; it is not expanded.
TEST(TextTable, DisplayWidth) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"名前", 4},
      {"é", 1},
      {"ｱ", 1} /* halfwidth */,
      {"Ａ", 2},
      {"😀", 2},
      {"한국", 4},
      {"\xff", 1},
      {"\xe5\x90", 2} /* cut short */,
      {"\xc0\xaf", 2} /* overlong */,
      {"\xed\xa0\x80", 3} /* surrogate */,
      {"a\tb", 3},
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(DisplayWidth(text), width) << text;
}

// The longest row or the title list, whichever has more entries, sets the number of columns.
TEST(TextTable, OddShapesStillRender) {
  // Short rows get empty cells; extra cells get columns with empty titles.
  EXPECT_EQ(RenderTextTable({"A", "B"}, {{"x"}, {"1", "2", "three"}}), lines({
                                                                           "  A | B |        ",
                                                                           "----|---|--------",
                                                                           "  x |   |        ",
                                                                           "----|---|--------",
                                                                           "  1 | 2 | three  ",
                                                                           "----|---|--------",
                                                                       }));
  // The rule under the titles is written even when there are no rows.
  EXPECT_EQ(RenderTextTable({"A"}, {}), lines({"  A  ", "-----"}));
  // With no columns there is no title line at all, just the two outer characters of the rule.
  EXPECT_EQ(RenderTextTable({}, {}), "--");
  // Forty spaces exceed the wrap width but hold no word, so wrapping leaves one blank line. The
  // column stays 1 wide, as its title is, and the line is 1 + 4 = 5 spaces.
  EXPECT_EQ(RenderTextTable({"A"}, {{std::string(40, ' ')}}), lines({"  A  ", "-----", "     ", "-----"}));
}

}  // namespace
}  // namespace vesk::text
