/*
 * Reads a request's query, form and body into maps on first use and merges them into one. A form
 * reader empties the body text once it has parsed it, and the body map is read from what RawBody()
 * gives at that moment, so RequestData() asks for the form before the body. Maps and errors are
 * kept in members, and a getter throws its stored error before it looks at its map. RequestData()
 * also remembers which map it serves until a setter drops that choice.
 */
#include "http/params/state.h"

#include <algorithm>

#include "errors/code.h"
#include "http/params/body_map.h"
#include "http/params/form.h"
#include "http/params/grammar.h"

namespace vesk::http {
namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool reads_urlencoded_body(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// Entries of `from` replace those of the same name whole; nested objects are not combined.
void merge_into(json::Object& into, const json::Object& from) {
  for (const auto& [k, v] : from) into.insert_or_assign(k, v);
}

// Runs `parse` once; a failure is kept in `slot` and thrown again by every later call.
template <class F>
void parse_once(errors::ErrorPtr& slot, F&& parse) {
  try {
    parse();
  } catch (const errors::Fault& f) {
    // The error may already be kept elsewhere: a body read failure met while reading the form
    // lands in both body_error_ and form_error_.
    slot = f.error();
    throw;
  }
}

}  // namespace

void ParseState::fail(errors::ErrorPtr err, errors::ErrorPtr& slot) {
  slot = std::move(err);
  throw errors::Fault(slot);
}

const std::string& ParseState::RawBody() {
  // Set once a form reader took the body; it wins even when empty, as in_.body is cleared by then.
  if (raw_body_) return *raw_body_;
  if (in_.body_error) {
    if (!body_error_) {
      std::string text = "Read from request Body failed";
      if (in_.body_error->end_of_input) {
        text += ", the Body might be closed or read manually from middleware/hook/other package previously";
      }
      body_error_ = errors::WrapCode(errors::codes::Internal, errors::Text(in_.body_error->cause), std::move(text));
    }
    throw errors::Fault(body_error_);
  }
  return in_.body;
}

const json::Object& ParseState::QueryMap() {
  if (query_error_) throw errors::Fault(query_error_);
  if (!query_) {
    json::Object m;
    if (auto err = ParseParams(in_.raw_query, m)) {
      fail(errors::WrapCode(errors::codes::InvalidParameter, err, "Parse Query failed"), query_error_);
    }
    query_ = std::move(m);
  }
  return *query_;
}

const json::Object& ParseState::FormMap() {
  if (form_error_) throw errors::Fault(form_error_);
  if (!form_) {
    // Made before parsing because read_form() fills it in place. It stays set after a failure,
    // which is why form_error_ is tested first.
    form_.emplace();
    parse_once(form_error_, [&] { read_form(); });
  }
  return *form_;
}

const json::Object& ParseState::BodyMap() {
  if (body_error_) throw errors::Fault(body_error_);
  if (!body_map_) {
    body_map_.emplace();
    parse_once(body_error_, [&] { read_body_map(); });
  }
  return *body_map_;
}

void ParseState::read_form() {
  // An undeclared length counts as a body, so chunked requests are read; a declared 0 stops here
  // with an empty form.
  if (!body_declared()) return;
  const std::string& type = in_.content_type;
  if (!type.empty()) {
    FormFields urlencoded;
    const FormFields* fields = &urlencoded;
    // Tested before "form", which "multipart/form-data" contains as well.
    if (contains(type, "multipart/")) {
      MultipartLimits limits;
      limits.memory = std::max<std::int64_t>(0, in_.form_parsing_memory);
      if (in_.temp_dir) limits.temp_dir = *in_.temp_dir;
      MultipartForm form;
      if (auto err = ReadMultipart(RawBody(), type, limits, form)) {
        fail(errors::WrapCode(errors::codes::InvalidRequest, err, "Parse multipart form failed"), form_error_);
      }
      multipart_ = std::move(form);
      fields = &multipart_->values;
      raw_body_.emplace();  // consumed by the form reader
      std::string().swap(in_.body);
    } else if (contains(type, "form") && reads_urlencoded_body(in_.method)) {
      // Checked ahead of RawBody(), which would report the same failure as Internal instead of
      // InvalidRequest.
      if (in_.body_error) {
        fail(errors::WrapCode(errors::codes::InvalidRequest, errors::Text(in_.body_error->cause),
                              "Parse URL-encoded form failed"),
             form_error_);
      }
      if (auto err = ReadUrlEncodedForm(RawBody(), urlencoded)) {
        fail(errors::WrapCode(errors::codes::InvalidRequest, err, "Parse URL-encoded form failed"), form_error_);
      }
      raw_body_.emplace();
      std::string().swap(in_.body);
    }
    RawBody();  // what no form reader consumed is read now; a read failure shows here
    if (!fields->empty()) {
      FormRewrite rewrite = RewriteFormFields(*fields);
      if (rewrite.raw_body) {
        // The fields were really a document: form_ stays empty, and unless the method is GET the
        // fallback below has BodyMap() read this text.
        raw_body_ = std::move(*rewrite.raw_body);
      } else if (rewrite.error) {
        fail(errors::WrapCode(errors::codes::InvalidParameter, rewrite.error, "Parse request parameters failed"),
             form_error_);
      } else {
        *form_ = std::move(rewrite.map);
      }
    }
  }
  // Also reached without a Content-Type. The body map is copied, so both maps stay available on
  // their own.
  if (form_->empty() && in_.method != "GET") {
    const json::Object& body = BodyMap();
    if (!body.empty()) *form_ = body;
  }
}

void ParseState::read_body_map() {
  if (!body_declared()) return;
  *body_map_ = ReadBodyMap(RawBody(), contains(in_.content_type, "multipart/"));
}

void ParseState::SetRouteParams(json::Object params) {
  route_params_ = std::move(params);
  // Destroys the merged map, so a reference that RequestData() returned earlier must not be used
  // after this. The parsed maps stay.
  merged_.reset();
  data_ = DataSource::None;
}

void ParseState::SetParam(std::string name, json::Value value) {
  params_.insert_or_assign(std::move(name), std::move(value));
  merged_.reset();
  data_ = DataSource::None;
}

// Expects data_ to be other than None; the map it names is then set, because RequestData() chooses
// after reading the sources.
const json::Object& ParseState::data_map() const {
  switch (data_) {
    case DataSource::RouteParams: return route_params_;
    case DataSource::Query: return *query_;
    case DataSource::Form: return *form_;
    case DataSource::Body: return *body_map_;
    case DataSource::Params: return params_;
    case DataSource::None:
    case DataSource::Merged: break;
  }
  return *merged_;
}

const json::Object& ParseState::RequestData() {
  if (data_ != DataSource::None) return data_map();
  const json::Object& query = QueryMap();
  // Without a body there is no form or body map to read (each reader would find that out itself).
  static const json::Object kNone;
  const json::Object& form = body_declared() ? FormMap() : kNone;
  const json::Object& body = body_declared() ? BodyMap() : kNone;
  // Most requests fill one source (a query, a form or a body): merged, that source is all there is,
  // so it serves as it is instead of a copy.
  if (!multipart_ || multipart_->files.empty()) {
    const std::pair<DataSource, const json::Object*> sources[] = {{DataSource::RouteParams, &route_params_},
                                                                  {DataSource::Query, &query},
                                                                  {DataSource::Form, &form},
                                                                  {DataSource::Body, &body},
                                                                  {DataSource::Params, &params_}};
    // data_ ends up naming the last source with entries, which is right only if it is the sole
    // one. A query alone gives Query and count 1; a query and a form alone give Form and count 2,
    // so the choice is undone and they are merged.
    int count = 0;
    for (const auto& [source, map] : sources) {
      if (!map->empty()) {
        data_ = source;
        ++count;
      }
    }
    if (count == 1) return data_map();
    data_ = DataSource::None;
  }
  // Later merges win: with `id` as 1 in the route, 2 in the query and 3 from SetParam(), the
  // result is 3.
  json::Object m = route_params_;
  merge_into(m, query);
  merge_into(m, form);
  merge_into(m, body);
  merge_into(m, params_);
  if (multipart_) {
    // Files go last and replace a field of the same name: one file as an object, several as an
    // array.
    for (const auto& [name, files] : multipart_->files) {
      if (files.size() == 1) {
        m.insert_or_assign(name, files.front().Describe());
      } else {
        json::Array list;
        for (const UploadedFile& f : files) list.push_back(f.Describe());
        m.insert_or_assign(name, json::Value(std::move(list)));
      }
    }
  }
  merged_ = std::move(m);
  data_ = DataSource::Merged;
  return *merged_;
}

}  // namespace vesk::http
