// The route table printed at start-up: one row per route, sorted by domain, path and method.
#pragma once

#include <string>
#include <vector>

#include "http/routing/route.h"

namespace vesk::http {

// The table of the routes among `items` (middleware entries are not listed), each row's ADDRESS cell
// being `address`; empty when there is no route. The SERVER and DOMAIN columns come first when some
// route belongs to a server or domain other than "default".
std::string RouteTable(const std::vector<std::unique_ptr<RouteItem>>& items, const std::string& address);

}  // namespace vesk::http
