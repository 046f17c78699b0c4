/*
 * Turns a raw query string into a flat map of decoded text values; a segment whose name or value
 * fails to decode is dropped and the rest still count.
 */
#include "http/bind_request.h"

#include "http/dispatch.h"

namespace vesk::http {

json::Object QueryMapMinimal(const std::string& raw_query) {
  json::Object out;
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view seg = rest.substr(0, amp);
    auto eq = seg.find('=');
    // "a=b=c" gives "a" the value "b=c"; "a" and "=b" are skipped.
    if (eq != std::string_view::npos && eq > 0) {
      std::string name, value;
      if (PercentDecode(seg.substr(0, eq), name, true) && PercentDecode(seg.substr(eq + 1), value, true)) {
        // A repeated name keeps its last value.
        out[name] = json::Value(value);
      }
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace vesk::http
