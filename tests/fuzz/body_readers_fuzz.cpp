// Fuzzes the body readers: recognition by content (JSON, XML, parameter string) and the whole parse
// state over a request whose method and Content-Type come from the first input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "http/params/body_json.h"
#include "http/params/body_map.h"
#include "http/params/body_xml.h"
#include "http/params/state.h"
#include "json/writer.h"

using namespace vesk;

namespace {

constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};
// Five types carry a media type and the first is empty; the last is multipart without a boundary
// parameter.
constexpr const char* kTypes[] = {"",
                                  "application/json",
                                  "application/x-www-form-urlencoded",
                                  "text/xml",
                                  "multipart/form-data; boundary=B",
                                  "multipart/form-data"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  // A one-byte input gives an empty body, which is still run through all the readers.
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  (void)json::to_json(json::Value(http::ReadBodyMap(body, selector & 1)));
  if (auto m = http::DecodeJsonObject(body)) (void)json::to_json(json::Value(*m));
  if (auto m = http::DecodeXmlChildren(body)) (void)json::to_json(json::Value(*m));

  http::ParseInputs in;
  // The selector covers 24 pairs before repeating: 13 gives 13 % 4 = 1, POST, and 13 / 4 % 6 = 3,
  // text/xml. Its lowest bit also served as the flag to ReadBodyMap above.
  in.method = kMethods[selector % 4];
  in.content_type = kTypes[(selector / 4) % 6];
  in.content_length = static_cast<std::int64_t>(body.size());
  in.body = std::string(body);
  // The first half of the body doubles as the query, rounded down: 5 bytes give a query of 2.
  in.raw_query = std::string(body.substr(0, body.size() / 2));
  in.form_parsing_memory = 64;
  http::ParseState state(std::move(in));
  std::string first, second;
  try {
    first = json::to_json(json::Value(state.RequestData()));
  } catch (const errors::Fault& f) {
    // A fault becomes text, so a reading that throws can be compared with one that returns. Other
    // exception types are not caught and end the run.
    first = "fault:" + f.error()->text();
  }
  try {  // a second reading gives the same outcome
    second = json::to_json(json::Value(state.RequestData()));
  } catch (const errors::Fault& f) {
    second = "fault:" + f.error()->text();
  }
  if (first != second) std::abort();
  return 0;
}
