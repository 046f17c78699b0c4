/*
 * Turns the server's two address settings into the ordered list of listeners to open.
 * PlanListeners first settles which address string serves HTTP and which HTTPS, then add_items
 * cuts each into items and appends them to one shared vector.
 */
#include "http/server/listen_plan.h"

#include <string_view>

#include "text/ascii.h"

namespace vesk::http {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void add_items(std::vector<ListenItem>& out, std::string_view list, bool tls, bool trim_items) {
  while (true) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    if (trim_items) item = text::TrimChars(item, " \t\r\n");
    if (!item.empty()) {
      // Without a '#' the find gives npos, so substr keeps the whole item.
      item = item.substr(0, item.find('#'));
      // ":8000 # main" leaves a blank before the comment; "#off" leaves nothing to listen on.
      if (trim_items) item = text::TrimChars(item, " \t\r\n");
      // A bare number is taken as a port: "8000" becomes ":8000", while "localhost:8000" stays as
      // written.
      if (!item.empty()) out.push_back({all_digits(item) ? ":" + std::string(item) : std::string(item), tls});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<ListenItem> PlanListeners(const ServerSettings& s, bool tls_configured) {
  std::string address = s.address;
  std::string https_addr = s.https_addr;
  bool https = tls_configured || (!s.https_cert_path.empty() && !s.https_key_path.empty());
  if (https) {
    if (https_addr.empty()) {
      https_addr = address.empty() ? ":443" : address;
      // Clearing it keeps the same address from also being planned as plain HTTP: ":8443" alone
      // gives one TLS item.
      address.clear();
    }
  } else if (address.empty()) {
    address = ":80";
  }
  std::vector<ListenItem> out;
  add_items(out, address, false, true);
  if (https) add_items(out, https_addr, true, false);
  return out;
}

}  // namespace vesk::http
