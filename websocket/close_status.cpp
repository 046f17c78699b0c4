/*
 * Classifies close codes, builds close payloads and words the error for a received close; the
 * plain text and the error object share one message builder, so they agree.
 */
#include "websocket/close_status.h"

namespace vesk::websocket {

bool IsAcceptedCloseCode(int code) {
  // Leaves out 1005 and 1006, which the reading code uses itself for a close without a code and
  // for a stream that ended without one.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

std::string_view CloseCodeDescription(int code) {
  switch (code) {
    case 1000: return " (normal)";
    case 1001: return " (going away)";
    case 1002: return " (protocol error)";
    case 1003: return " (unsupported data)";
    case 1005: return " (no status)";
    case 1006: return " (abnormal closure)";
    case 1007: return " (invalid payload data)";
    case 1008: return " (policy violation)";
    case 1009: return " (message too big)";
    case 1010: return " (mandatory extension missing)";
    case 1011: return " (internal server error)";
    case 1015: return " (TLS handshake error)";
    default: return {};
  }
}

std::string ClosePayload(int code, std::string_view reason) {
  std::string payload;
  // High byte first: 1000 is 0x03e8, so the payload starts with 0x03, then 0xe8.
  payload.push_back(static_cast<char>(code >> 8 & 0xff));
  payload.push_back(static_cast<char>(code & 0xff));
  // A control payload holds at most 125 bytes; the code takes two, leaving 123. An empty reason
  // adds nothing.
  payload.append(reason.substr(0, 123));
  return payload;
}

namespace {

errors::ClientMessage close_message(int code, std::string_view reason) {
  errors::ClientMessage m;
  m.Own("websocket: close ").Own(std::to_string(code)).Own(CloseCodeDescription(code));
  if (!reason.empty()) m.Own(": ").Client(reason);
  return m;
}

}  // namespace

std::string CloseErrorText(int code, std::string_view reason) { return close_message(code, reason).text(); }

errors::ErrorPtr CloseError(int code, std::string_view reason) { return errors::Text(close_message(code, reason)); }

}  // namespace vesk::websocket
