#include "http/routing/route_table.h"

#include "text/table.h"

namespace vesk::http {

std::string RenderRouteTable(const std::vector<std::string>& titles,
                             const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  return text::RenderTextTable(titles, rows) + "\n";
}

}  // namespace vesk::http
