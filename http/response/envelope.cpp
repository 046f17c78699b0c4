#include "http/response/envelope.h"

#include "errors/error.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

// Writes what WriteJson writes for ResponseEnvelope{code, message, data}, without the record: its keys
// in their order, the message quoted straight from the text given.
void WriteEnvelope(Request& r, int code, std::string_view message, const ResultRecord& data) {
  WriteJsonWith(r, 64 + message.size(), [&](json::Writer& w) {
    w.out() += "{\"code\":";
    w.integer(code);
    w.out() += ",\"message\":";
    w.string(message);
    w.out() += ",\"data\":";
    w.any(data);
    w.end_object();
  });
}

}  // namespace

asio::awaitable<void> MiddlewareHandlerResponse(Request& r) {
  co_await r.Next();
  if (!r.buffer().empty() || r.header_sent() || r.taken_over()) co_return;

  if (const errors::ErrorPtr& err = r.error()) {
    errors::ErrorCode code = errors::CodeOf(err);
    const int number = code.number == errors::codes::Nil.number ? errors::codes::Internal.number : code.number;
    // An error that holds its text as one piece is quoted from there, without a copy.
    if (const std::string_view text = err->text_view(); !text.empty()) {
      WriteEnvelope(r, number, text, r.result());
    } else {
      WriteEnvelope(r, number, err->text(), r.result());
    }
  } else if (r.status() == 0 || r.status() == 200) {
    WriteEnvelope(r, errors::codes::OK.number, {}, r.result());
  } else {
    const std::string_view message = ReasonPhrase(r.status());
    const errors::ErrorCode& code = r.status() == 403   ? errors::codes::NotAuthorized
                                    : r.status() == 404 ? errors::codes::NotFound
                                                        : errors::codes::Unknown;
    r.set_error(errors::NewCode(code, std::string(message)));
    WriteEnvelope(r, code.number, message, r.result());
  }
}

void WriteJsonText(Request& r, std::string_view text) { WriteJson(r, text); }

}  // namespace vesk::http
