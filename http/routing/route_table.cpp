/*
 * Lays out the handler routes as rows of text cells and passes them to the table renderer. It
 * sorts plain pointers, so the order of `items`, which is the matching priority, stays untouched.
 */
#include "http/routing/route_table.h"

#include <algorithm>

#include "text/table.h"

namespace vesk::http {

std::string RouteTable(const std::vector<std::unique_ptr<RouteItem>>& items, const std::string& address) {
  std::vector<const RouteItem*> routes;
  for (const auto& item : items) {
    if (item->type == ItemType::Handler) routes.push_back(item.get());
  }
  std::stable_sort(routes.begin(), routes.end(), [](const RouteItem* a, const RouteItem* b) {
    if (a->domain != b->domain) return a->domain < b->domain;
    if (a->pattern != b->pattern) return a->pattern < b->pattern;
    return a->method < b->method;
  });
  // One route outside "default" widens the table for all rows; titles and rows test the same flag
  // so that their column counts agree.
  bool wide = false;
  for (const RouteItem* r : routes) {
    if (r->server_name != "default" || r->domain != "default") wide = true;
  }
  std::vector<std::string> titles;
  if (wide) titles = {"SERVER", "DOMAIN"};
  for (const char* t : {"ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"}) titles.emplace_back(t);
  std::vector<std::vector<std::string>> rows;
  for (const RouteItem* r : routes) {
    std::vector<std::string> row;
    if (wide) {
      row.push_back(r->server_name);
      row.push_back(r->domain);
    }
    row.push_back(address);
    row.push_back(r->method);
    row.push_back(r->pattern);
    row.push_back(r->handler_name);
    std::string mw;
    // Middleware names share one cell, a line each: "auth" and "log" become "auth\nlog", without a
    // trailing newline.
    for (std::size_t i = 0; i < r->middleware.size(); ++i) {
      if (i) mw += '\n';
      mw += r->middleware[i].name;
    }
    row.push_back(mw);
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return {};
  return text::RenderTextTable(titles, rows) + "\n";
}

}  // namespace vesk::http
