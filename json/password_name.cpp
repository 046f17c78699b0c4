#include "json/password_name.h"

#include "json/forms.h"

namespace vesk::json {

bool NamesPassword(std::string_view name) {
  constexpr std::string_view kName = "password";
  return LooseKeyEqual(name, kName) || LooseKeyEqual(name.substr(0, name.find('[')), kName);
}

}  // namespace vesk::json
