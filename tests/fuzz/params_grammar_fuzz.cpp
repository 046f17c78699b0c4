// Fuzzes the parameter string grammar and the URL-encoded form path built on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/params/form.h"
#include "http/params/grammar.h"
#include "json/writer.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  json::Object first;
  const bool failed = http::ParseParams(input, first) != nullptr;
  if (failed && !first.empty()) std::abort();  // a failure leaves nothing behind
  const std::string text = json::to_json(json::Value(first));

  json::Object second;  // the grammar has no hidden state: the same input gives the same map
  if ((http::ParseParams(input, second) != nullptr) != failed) std::abort();
  if (json::to_json(json::Value(second)) != text) std::abort();

  http::FormFields fields;
  if (http::ReadUrlEncodedForm(input, fields) == nullptr) {
    http::FormRewrite rewrite = http::RewriteFormFields(fields);
    if (rewrite.raw_body && !rewrite.map.empty()) std::abort();
    (void)json::to_json(json::Value(rewrite.map));
  }
  return 0;
}
