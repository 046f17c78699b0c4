// The per-request parse state: the request's inputs and the maps read from them. Each source (query,
// form, body) is parsed at most once; the raw body is kept, so a second bind of the same request reads
// the same maps and gives the same outcome. Parse failures end the caller abnormally: they throw
// errors::Fault, and a later call throws the same error again.
//
// The server fills the inputs once per request, after reading the body:
//
//   ParseInputs in;
//   in.method = "GET";                            // as sent
//   in.content_type = <Content-Type header>;      // "" when absent
//   in.content_length = <Content-Length>;         // std::nullopt for a chunked body
//   in.raw_query = <query without "?">;
//   in.body = std::move(body);                    // read up to clientMaxBodySize
//   in.body_error = BodyReadError::TooLarge();    // only when the body went past that limit
//   in.form_parsing_memory = settings.form_parsing_memory;
//   ParseState state(std::move(in));              // lives, with its spilled uploads, as long as the request
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"
#include "http/params/multipart.h"
#include "json/value.h"

namespace vesk::http {

// Why the server could not read the request body.
struct BodyReadError {
  std::string cause;
  // The input ended (the body was already consumed or closed); the failure text then says so.
  bool end_of_input = false;

  // The body exceeded the configured maximum body size.
  static BodyReadError TooLarge() { return {"http: request body too large", false}; }
  static BodyReadError EndOfInput(std::string cause = "unexpected end of input") { return {std::move(cause), true}; }
};

struct ParseInputs {
  std::string method;                          // as sent, e.g. "GET"
  std::string content_type;                    // the Content-Type header; empty when absent
  std::optional<std::int64_t> content_length;  // the declared body length; nullopt when undeclared
  std::string raw_query;                       // the URL's query, without "?"
  std::string body;                            // the body as the server read it
  std::optional<BodyReadError> body_error;     // set when reading the body failed
  std::int64_t form_parsing_memory = 1024 * 1024;
  // For spilled uploads; none: the system's. Optional, as an empty path still costs work to move and
  // destroy on every request, and a folder must stay a path (a narrow text cannot name every folder on
  // Windows).
  std::optional<std::filesystem::path> temp_dir;
};

class ParseState {
 public:
  explicit ParseState(const ParseInputs& inputs) : in_(inputs) {}
  // Moved straight into place: the inputs are moved once, not into a parameter first.
  explicit ParseState(ParseInputs&& inputs) : in_(std::move(inputs)) {}
  // The inputs filled in place by `fill(ParseInputs&)`, with no copy of their own to move and destroy
  // (the server makes one state per request this way).
  template <class Fill>
  requires std::invocable<Fill&, ParseInputs&> ParseState(std::in_place_t, Fill&& fill) { fill(in_); }
  ParseState(ParseState&&) = default;
  ParseState& operator=(ParseState&&) = default;

  // The query string read with the parameter string grammar.
  const json::Object& QueryMap();
  // The form body's fields; for a form that is really a JSON or XML document, or no form at all on a
  // method other than GET, the body map.
  const json::Object& FormMap();
  // Request data read from the body by its content.
  const json::Object& BodyMap();
  // The raw body as far as no form reader consumed it (or the document found in a form field).
  const std::string& RawBody();

  // Route parameters (lowest precedence) and parameters set by middleware (above the body).
  void SetRouteParams(json::Object params);
  void SetParam(std::string name, json::Value value);

  // Route parameters, query, form, body, middleware parameters and uploaded files merged into one map;
  // for a name found in several, the later source wins.
  const json::Object& RequestData();

  // The multipart form once the form has been read; nullptr for other bodies.
  const MultipartForm* Multipart() const { return multipart_ ? &*multipart_ : nullptr; }

  const ParseInputs& inputs() const { return in_; }

 private:
  bool body_declared() const { return !in_.content_length || *in_.content_length != 0; }
  [[noreturn]] void fail(errors::ErrorPtr err, errors::ErrorPtr& slot);
  void read_form();
  void read_body_map();

  ParseInputs in_;
  std::optional<json::Object> query_;
  std::optional<json::Object> form_;
  std::optional<json::Object> body_map_;
  std::optional<std::string> raw_body_;  // replaces the input body once a reader consumed it
  std::optional<MultipartForm> multipart_;
  json::Object route_params_;
  json::Object params_;
  std::optional<json::Object> merged_;
  // What RequestData gives: merged_, or the one source with entries when no other has any. Named
  // rather than pointed to, so that a moved state gives its own maps.
  enum class DataSource { None, Merged, RouteParams, Query, Form, Body, Params };
  DataSource data_ = DataSource::None;
  const json::Object& data_map() const;
  errors::ErrorPtr query_error_;
  errors::ErrorPtr form_error_;
  errors::ErrorPtr body_error_;
};

}  // namespace vesk::http
