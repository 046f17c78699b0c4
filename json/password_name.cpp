#include "json/password_name.h"

#include "json/forms.h"

namespace vesk::json {

bool NamesPassword(std::string_view name) {
  constexpr std::string_view kName = "password";
  if (LooseKeyEqual(name, kName)) return true;
  // A path under the name (a[] or a[b]); a name without one was the whole comparison.
  const std::size_t bracket = name.find('[');
  return bracket != std::string_view::npos && LooseKeyEqual(name.substr(0, bracket), kName);
}

}  // namespace vesk::json
