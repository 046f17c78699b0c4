#include "auth/store_location.h"

#include <filesystem>
#include <system_error>

#include "platform/path_text.h"

namespace vesk::auth {
namespace {

// The password of "scheme://user:password@host...", masked; the text unchanged without one.
std::string masked_url(std::string_view url, std::size_t authority) {
  std::size_t end = url.find_first_of("/?#", authority);
  std::string_view host_part =
      url.substr(authority, end == std::string_view::npos ? url.size() - authority : end - authority);
  std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::size_t colon = host_part.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority + colon + 1));
  out += kMaskedPassword;
  out += url.substr(authority + at);
  return out;
}

}  // namespace

std::string StoreLocationText(std::string_view location) {
  if (std::size_t scheme_end = location.find("://"); scheme_end != std::string_view::npos && scheme_end > 0) {
    return masked_url(location, scheme_end + 3);
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(platform::PathFromText(std::string(location)), ec);
  return ec ? std::string(location) : platform::PathText(absolute.lexically_normal());
}

}  // namespace vesk::auth
