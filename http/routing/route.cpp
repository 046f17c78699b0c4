/*
 * Splits route patterns into segments, matches request paths against them and decides which of two
 * items comes first. The constructor and Match cut at "/" in the same way, so segment and part
 * numbers line up. The constructor also counts the kinds of variables, which Outranks compares
 * once slashes and literal text are equal. The free functions below build the path text that
 * patterns are made from.
 */
#include "http/routing/route.h"

#include "text/ascii.h"

namespace vesk::http {

PathPattern::PathPattern(std::string_view pattern) : pattern_(pattern) {
  std::string_view rest = pattern;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!seg.empty() && seg.front() == '*') {
      segments_.push_back({Segment::Rest, std::string(seg.substr(1))});
      ++stars_;
    } else if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
      segments_.push_back({Segment::Named, std::string(seg.substr(1, seg.size() - 2))});
      ++braces_;
    } else if (!seg.empty() && seg.front() == ':') {
      segments_.push_back({Segment::Named, std::string(seg.substr(1))});
      ++colons_;
    } else {
      segments_.push_back({Segment::Literal, std::string(seg)});
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

// May leave some entries in `params` even when it returns false, since they are written as the
// segments match; pass a fresh object for each pattern.
bool PathPattern::Match(std::string_view path, json::Object* params) const {
  if (path.empty() || path.front() != '/') return false;
  std::string_view rest = path.substr(1);
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::size_t i = 0;
  for (const Segment& s : segments_) {
    if (s.kind == Segment::Rest) {
      if (params && !s.text.empty()) {
        std::string tail;
        for (std::size_t k = i; k < parts.size(); ++k) {
          if (k > i) tail += '/';
          tail += parts[k];
        }
        (*params)[s.text] = json::Value(std::move(tail));
      }
      return true;
    }
    if (i >= parts.size()) return false;
    if (s.kind == Segment::Literal) {
      if (parts[i] != s.text) return false;
    } else {
      if (parts[i].empty()) return false;
      if (params) (*params)[s.text] = json::Value(std::string(parts[i]));
    }
    ++i;
  }
  return i == parts.size();
}

int PathPattern::slash_count() const {
  int n = 0;
  for (std::size_t i = 1; i < pattern_.size(); ++i) {
    if (pattern_[i] == '/') ++n;
  }
  return n;
}

// "/user/list" counts 5 + 5 = 10 and "/user/{id}" 5 + 1 = 6, so the fixed path ranks above the
// variable one.
std::size_t PathPattern::literal_length() const {
  std::size_t n = 0;
  for (const auto& s : segments_) {
    if (s.kind == Segment::Literal) n += s.text.size() + 1;
    else n += 1;
  }
  return n;
}

// Meant for finding an insertion point, not for std::sort: two GET handlers of equal shape each
// outrank the other, which puts the later one first.
bool Outranks(const RouteItem& a, const RouteItem& b) {
  if (a.type == ItemType::Middleware) return b.type != ItemType::Middleware;
  const PathPattern& pa = a.compiled;
  const PathPattern& pb = b.compiled;
  if (pa.slash_count() != pb.slash_count()) return pa.slash_count() > pb.slash_count();
  if (pa.literal_length() != pb.literal_length()) return pa.literal_length() > pb.literal_length();
  if (pa.variable_count() != pb.variable_count()) return pa.variable_count() < pb.variable_count();
  if (pa.brace_count() != pb.brace_count()) return pa.brace_count() > pb.brace_count();
  if (pa.colon_count() != pb.colon_count()) return pa.colon_count() > pb.colon_count();
  if (a.method != "ALL" || b.method != "ALL") return true;
  return a.type == ItemType::Handler;
}

std::string NameToUri(std::string_view name, int type) {
  std::string out;
  switch (type) {
    case 1: return std::string(name);
    case 2: return text::LowerAscii(name);
    case 3:
      out = std::string(name);
      if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
      return out;
    // Each capital after the first character gets its own dash, so "GetURL" becomes "get-u-r-l".
    default:
      for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
          if (i > 0) out += '-';
          out += text::LowerAscii(c);
        } else {
          out += c;
        }
      }
      return out;
  }
}

// "/api" and "//user/" give "/api/user"; an empty prefix and "user" give "/user".
std::string JoinRoutePath(std::string_view prefix, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string joined = std::string(prefix) + "/" + std::string(path);
  std::string out;
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty() || out == "/") return "/";
  return out;
}

std::string_view BaseTypeName(std::string_view name) {
  if (!name.empty() && name.back() == ']') {
    // Cuts at the first bracket, so nested parameters go too: "ListRes[Map[K]]" becomes "ListRes".
    auto open = name.find('[');
    if (open != std::string_view::npos) return name.substr(0, open);
  }
  return name;
}

}  // namespace vesk::http
