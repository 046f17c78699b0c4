#include "http/response/envelope.h"

#include "errors/error.h"

namespace vesk::http {

namespace asio = boost::asio;

asio::awaitable<void> MiddlewareHandlerResponse(Request& r) {
  co_await r.Next();
  if (!r.buffer().empty() || r.header_sent() || r.taken_over()) co_return;

  ResponseEnvelope env;
  if (const errors::ErrorPtr& err = r.error()) {
    errors::ErrorCode code = errors::CodeOf(err);
    env.Code = code.number == errors::codes::Nil.number ? errors::codes::Internal.number : code.number;
    env.Message = err->text();
  } else if (r.status() == 0 || r.status() == 200) {
    env.Code = errors::codes::OK.number;
  } else {
    env.Message = std::string(ReasonPhrase(r.status()));
    const errors::ErrorCode& code = r.status() == 403   ? errors::codes::NotAuthorized
                                    : r.status() == 404 ? errors::codes::NotFound
                                                        : errors::codes::Unknown;
    env.Code = code.number;
    r.set_error(errors::NewCode(code, env.Message));
  }
  env.Data = r.result();
  WriteJson(r, env);
}

void WriteJsonText(Request& r, std::string_view text) { WriteJson(r, text); }

}  // namespace vesk::http
