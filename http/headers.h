// Response headers as the HTTP layer sends them: names in canonical form, kept in order of first setting.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::http {

// "trace-id" -> "Trace-Id": each dash-separated word with an upper-case first letter, the rest lower case.
std::string CanonicalHeaderName(std::string_view name);

bool HeaderNameEqual(std::string_view a, std::string_view b);

class ResponseHeaders {
 public:
  // Replaces every earlier value of the header.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::string* Get(std::string_view name) const;
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The standard reason phrase of a status ("Not Found" for 404), empty for statuses that have none.
std::string_view ReasonPhrase(int status);

}  // namespace vesk::http
