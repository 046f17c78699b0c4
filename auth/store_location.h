// How a credential store's location is shown to operators (the server's start-up line): a file path
// as an absolute path, a URL with the password of its user part replaced, so no secret is shown.
#pragma once

#include <string>
#include <string_view>

namespace vesk::auth {

inline constexpr std::string_view kMaskedPassword = "xxxxx";

// "data/users.db" -> "/srv/vesk/data/users.db" (from the working directory);
// "postgresql://vesk:secret@db/vesk" -> "postgresql://vesk:xxxxx@db/vesk"; a URL keeps everything else.
std::string StoreLocationText(std::string_view location);

}  // namespace vesk::auth
