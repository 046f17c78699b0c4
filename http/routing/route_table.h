// Renders the route table printed at start-up.
#pragma once

#include <string>
#include <vector>

namespace vesk::http {

std::string RenderRouteTable(const std::vector<std::string>& titles,
                             const std::vector<std::vector<std::string>>& rows);

}  // namespace vesk::http
