// Validators and byte ranges of static-file answers: HTTP dates, entity tags, the 304 decision and the
// single-range decision (206 or 416).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" for a Unix time.
std::string FormatHttpDate(std::time_t t);

// Reads the three date forms HTTP allows (IMF-fixdate, the obsolete RFC 850 form and the C asctime
// form); nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// A strong entity tag from the file's modification time (nanoseconds) and size, quotes included.
std::string MakeEntityTag(std::int64_t mtime_ns, std::uint64_t size);

// The validators of one file.
struct FileValidators {
  std::string etag;
  std::time_t mtime = 0;  // whole seconds, as Last-Modified shows it
};

// The conditional request headers that decide 304.
struct ConditionalHeaders {
  std::string_view if_none_match;
  std::string_view if_modified_since;
};

// True when the client's copy is current and the answer is 304: If-None-Match, when present, alone
// decides (weak comparison, "*" matches); otherwise If-Modified-Since at or after the modification time.
bool NotModified(const ConditionalHeaders& h, const FileValidators& v);

enum class RangeOutcome { Whole, Partial, Unsatisfiable };

struct RangeDecision {
  RangeOutcome outcome = RangeOutcome::Whole;
  std::uint64_t first = 0;   // Partial: the first byte
  std::uint64_t length = 0;  // Partial: the number of bytes
};

// Decides a GET's answer from its Range and If-Range headers for a file of `size` bytes. One range of
// the "bytes" unit is honoured; several ranges, other units, a malformed header or an If-Range that does
// not match the current file give the whole file. A range that starts at or past the end (or a zero
// suffix) is unsatisfiable.
RangeDecision DecideRange(std::string_view range, std::string_view if_range, const FileValidators& v,
                          std::uint64_t size);

// "bytes 0-99/1000" for a partial answer, "bytes */1000" for an unsatisfiable one.
std::string ContentRange(const RangeDecision& d, std::uint64_t size);

}  // namespace vesk::http
