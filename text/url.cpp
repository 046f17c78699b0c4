/*
 * Encodes and decodes percent escapes with two shared cores. The encoders differ only in a
 * 256-entry table, built at compile time, of the bytes they leave alone, and in how they write a
 * space. Strict and lenient decoding both run on AppendPercentDecoded, which stops at the first
 * broken escape and reports where; its callers decide whether that means failure or a literal "%".
 */
#include "text/url.h"

#include <algorithm>
#include <array>

namespace vesk::text {
namespace {

// The bytes an encoder leaves as they are, and whether it writes a space as "+".
struct EscapeSet {
  std::array<bool, 256> plain{};
  bool space_as_plus = false;
};

constexpr EscapeSet MakeEscapeSet(std::string_view plain_punctuation, bool space_as_plus) {
  EscapeSet set;
  for (std::size_t c = 0; c < set.plain.size(); ++c) {
    set.plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (char c : plain_punctuation) set.plain[static_cast<unsigned char>(c)] = true;
  set.space_as_plus = space_as_plus;
  return set;
}

// None of these sets contains "%", so text that is already escaped is escaped again: "%20" becomes
// "%2520".
constexpr EscapeSet kPathSegmentSet = MakeEscapeSet("-._~", false);
constexpr EscapeSet kPathSet = MakeEscapeSet("-._~$&+,/:;=@!'()*", false);
constexpr EscapeSet kQueryValueSet = MakeEscapeSet("-._~", true);

std::string PercentEncode(std::string_view in, const EscapeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) {
    if (set.plain[c]) {
      out += static_cast<char>(c);
    } else if (c == ' ' && set.space_as_plus) {
      // A real "+" is not in the query set and becomes %2B, so the two stay distinct.
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::size_t AppendPercentDecoded(std::string_view in, std::string& out, bool plus_as_space) {
  out.reserve(out.size() + in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    // Plain runs are copied whole. For "%" alone the library's byte search is quickest; for "%" or
    // "+" a plain loop is, as a search for either of two bytes looks each byte up in the set with a call.
    std::size_t next = i;
    if (!plus_as_space) {
      next = std::min(in.find('%', i), in.size());
    } else {
      while (next < in.size() && in[next] != '%' && in[next] != '+') ++next;
    }
    if (next == in.size()) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, next - i));
    i = next;
    // Without plus_as_space the search stops at "%" only, so a "+" gets here just when it means a
    // space.
    if (in[i] == '+') {
      out += ' ';
      ++i;
      continue;
    }
    // A digit missing at the end of the text counts as a bad one, so "%4" is reported without
    // reading past the end.
    const int hi = i + 1 < in.size() ? HexDigitValue(in[i + 1]) : -1;
    const int lo = i + 2 < in.size() ? HexDigitValue(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return i;
    out += static_cast<char>(hi << 4 | lo);
    i += 3;
  }
  return kNoBrokenEscape;
}

bool PercentDecode(std::string_view in, std::string& out, bool plus_as_space) {
  // out is cleared before in is read, so in must not view out.
  out.clear();
  return AppendPercentDecoded(in, out, plus_as_space) == kNoBrokenEscape;
}

std::string PercentDecodeKeepingBroken(std::string_view in, bool plus_as_space) {
  std::string out;
  std::size_t broken;
  while ((broken = AppendPercentDecoded(in, out, plus_as_space)) != kNoBrokenEscape) {
    out += '%';
    // Only the "%" is dropped, so what follows is decoded afresh: "%%41" gives "%A".
    in.remove_prefix(broken + 1);
  }
  return out;
}

std::string EscapePathSegment(std::string_view segment) { return PercentEncode(segment, kPathSegmentSet); }

std::string EscapePath(std::string_view path) { return PercentEncode(path, kPathSet); }

std::string EscapeQueryValue(std::string_view value) { return PercentEncode(value, kQueryValueSet); }

}  // namespace vesk::text
