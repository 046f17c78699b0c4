// Header values with parameters, as multipart bodies use them:
//   multipart/form-data; boundary=xyz
//   form-data; name="field"; filename="a.txt"
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vesk::http {

struct HeaderValue {
  std::string value;                                       // before the first ";", trimmed, lower case
  std::map<std::string, std::string, std::less<>> params;  // names in lower case; quotes removed
};

// Parameters are name=token or name="quoted text" (inside quotes \" and \\ are escapes, any other
// backslash is itself); malformed ones are skipped and the first of a repeated name is kept.
HeaderValue ParseHeaderValue(std::string_view text);

}  // namespace vesk::http
