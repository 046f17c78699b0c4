#include "platform/path_text.h"

namespace vesk::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::string PathText(const fs::path& p) {
  std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path PathFromText(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

#else

// Paths are bytes here; UTF-8 text stays exactly the bytes it is.
std::string PathText(const fs::path& p) { return p.native(); }

fs::path PathFromText(std::string_view text) { return fs::path(text); }

#endif

}  // namespace vesk::platform
