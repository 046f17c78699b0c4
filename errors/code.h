// Error codes: a number sent to clients, a default message and an optional detail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::errors {

struct ErrorCode {
  int number = -1;
  std::string_view message;
  std::optional<std::string> detail;

  bool operator==(const ErrorCode&) const = default;
};

// The table of codes; -1 is the marker for "no code".
namespace codes {
inline const ErrorCode Nil{-1, ""};
inline const ErrorCode OK{0, "OK"};
inline const ErrorCode Internal{50, "Internal Error"};
inline const ErrorCode ValidationFailed{51, "Validation Failed"};
inline const ErrorCode DbOperationError{52, "Database Operation Error"};
inline const ErrorCode InvalidParameter{53, "Invalid Parameter"};
inline const ErrorCode MissingParameter{54, "Missing Parameter"};
inline const ErrorCode InvalidOperation{55, "Invalid Operation"};
inline const ErrorCode InvalidConfiguration{56, "Invalid Configuration"};
inline const ErrorCode NotSupported{59, "Not Supported"};
inline const ErrorCode NotAuthorized{61, "Not Authorized"};
inline const ErrorCode Unknown{64, "Unknown Error"};
inline const ErrorCode NotFound{65, "Not Found"};
inline const ErrorCode InvalidRequest{66, "Invalid Request"};
inline const ErrorCode InternalPanic{68, "Internal Panic"};
// Codes of this program's own start at 1000, well clear of the table above.
// A login refused at once because too many are already waiting for a password check.
inline const ErrorCode LoginBusy{1001, "Login Service Busy"};
// A chat connection ended because it answered no ping in time (never sent to a client).
inline const ErrorCode ChatPingUnanswered{1003, "Ping Unanswered"};
}  // namespace codes

}  // namespace vesk::errors
