// A text table: centred titles, cells left-aligned (numbers right-aligned), rule lines.
#pragma once

#include <string>
#include <vector>

namespace vesk::http {

std::string RenderTextTable(const std::vector<std::string>& titles,
                            const std::vector<std::vector<std::string>>& rows);

}  // namespace vesk::http
