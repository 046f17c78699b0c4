/*
 * Cuts a multipart body into parts while it arrives in pieces of any size. Feed appends to
 * pending_, and process runs the state machine over it until a step makes no progress:
 * read_content looks for the delimiter, read_headers gathers header lines, and the blank line that
 * ends them makes start_part set up the Part that emit fills and end_part moves into form_. Finish
 * must follow the last Feed, since it settles candidates still waiting for bytes and demands the
 * closing boundary; Take comes after it. The first error is kept and empties the form.
 */
#include "http/params/multipart.h"

#include <optional>

#include "http/params/multipart_media.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

constexpr std::size_t kFeedChunk = 64 * 1024;
// Transport padding allowed between a boundary and its line end.
constexpr std::size_t kMaxPadding = 256;

enum class After { Close, NextPart, NotDelimiter, NeedMore };

// What the bytes after "\n--boundary" make of it: the closing boundary ("--"), the start of a new part
// (optional padding, then a line end), or ordinary content that only looked like a boundary.
After classify(std::string_view rest, bool at_end, std::size_t& consumed) {
  if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-') return After::Close;
  // A lone "-" may still grow into "--", so the answer waits for more bytes; at the end of the
  // body none will come, and the candidate counts as content.
  if (rest.empty() || (rest.size() == 1 && rest[0] == '-')) return at_end ? After::NotDelimiter : After::NeedMore;
  std::size_t j = 0;
  while (j < rest.size() && j <= kMaxPadding && (rest[j] == ' ' || rest[j] == '\t')) ++j;
  // Padding of 256 bytes passes; the loop may run one step further, so j reaches 257 exactly when
  // there is too much.
  if (j > kMaxPadding) return After::NotDelimiter;
  if (j == rest.size()) return at_end ? After::NotDelimiter : After::NeedMore;
  if (rest[j] == '\n') {
    consumed = j + 1;
    return After::NextPart;
  }
  if (rest[j] == '\r') {
    if (j + 1 == rest.size()) return at_end ? After::NotDelimiter : After::NeedMore;
    if (rest[j + 1] == '\n') {
      consumed = j + 2;
      return After::NextPart;
    }
  }
  return After::NotDelimiter;
}

// A client's file name without any directory part, whichever separator its system uses.
std::string base_name(std::string_view name) {
  // Both separators count on every platform: "C:\dir\a.txt" and "dir/a.txt" each give "a.txt".
  const std::size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

MultipartReader::MultipartReader(std::string boundary, MultipartLimits limits)
    : delimiter_("\n--" + boundary), limits_(std::move(limits)) {
  // A line end before the body lets the opening boundary on its first line be found like every other.
  pending_ = "\n";
  if (limits_.temp_dir.empty()) {
    std::error_code ec;
    limits_.temp_dir = std::filesystem::temp_directory_path(ec);
    if (ec) limits_.temp_dir = "/tmp";
  }
}

errors::ErrorPtr MultipartReader::Feed(std::string_view bytes) {
  if (error_) return error_;
  if (state_ == State::Epilogue) return nullptr;
  pending_.append(bytes);
  return process(false);
}

errors::ErrorPtr MultipartReader::Finish() {
  if (error_) return error_;
  if (auto err = process(true)) return err;
  if (state_ != State::Epilogue) return fail("the body ends before the closing boundary");
  return nullptr;
}

// Drops everything held so far; destroying the part and the form also removes their temporary
// files. The stored error_ makes later Feed and Finish calls return early with the same reason.
errors::ErrorPtr MultipartReader::fail(std::string reason) {
  error_ = errors::New(std::move(reason));
  part_.reset();
  form_ = MultipartForm{};
  pending_.clear();
  pos_ = 0;
  return error_;
}

errors::ErrorPtr MultipartReader::process(bool at_end) {
  for (;;) {
    bool progressed = false;
    errors::ErrorPtr err;
    switch (state_) {
      case State::Preamble:
      case State::Body: err = read_content(at_end, progressed); break;
      case State::Headers: err = read_headers(progressed); break;
      case State::Epilogue:
        pending_.clear();
        pos_ = 0;
        return nullptr;
    }
    if (err) return err;
    if (!progressed) break;
  }
  // Consumed bytes are erased in bulk, once they pass 64 KiB or make up more than half the buffer,
  // so that small steps do not shift the remaining bytes each time.
  if (pos_ > kFeedChunk || pos_ * 2 > pending_.size()) {
    pending_.erase(0, pos_);
    pos_ = 0;
  }
  return nullptr;
}

errors::ErrorPtr MultipartReader::read_content(bool at_end, bool& progressed) {
  const std::string_view data = std::string_view(pending_).substr(pos_);
  for (std::size_t idx = data.find(delimiter_); idx != std::string_view::npos; idx = data.find(delimiter_, idx + 1)) {
    std::size_t consumed = 0;
    const After after = classify(data.substr(idx + delimiter_.size()), at_end, consumed);
    if (after == After::NotDelimiter) continue;
    if (after == After::NeedMore) {
      // Hand on the content before the candidate (and before the "\r" that may end the content).
      const std::size_t cut = idx > 0 ? idx - 1 : 0;
      if (cut > lead_) {
        if (auto err = emit(data.substr(lead_, cut - lead_))) return err;
        // The candidate stays in pending_ and is searched again once more bytes arrive. The line
        // feed marked by lead_ is now behind pos_, so nothing is left to skip.
        pos_ += cut;
        lead_ = 0;
      }
      return nullptr;
    }
    std::size_t end = idx;
    // The "\r" belongs to the delimiter's line end: "abc\r\n--b" yields "abc". The lead_ check
    // keeps the cut from reaching into the header block's line end.
    if (end > lead_ && data[end - 1] == '\r') --end;
    if (end > lead_) {
      if (auto err = emit(data.substr(lead_, end - lead_))) return err;
    }
    if (state_ == State::Body) {
      if (auto err = end_part()) return err;
    }
    lead_ = 0;
    progressed = true;
    if (after == After::Close) {
      state_ = State::Epilogue;
      pos_ = pending_.size();
      return nullptr;
    }
    pos_ += idx + delimiter_.size() + consumed;
    state_ = State::Headers;
    headers_.clear();
    header_bytes_ = 0;
    return nullptr;
  }
  // No boundary yet: everything but a tail that could begin one is content.
  const std::size_t keep = delimiter_.size();
  if (data.size() > keep + lead_) {
    const std::size_t cut = data.size() - keep;
    if (auto err = emit(data.substr(lead_, cut - lead_))) return err;
    pos_ += cut;
    lead_ = 0;
  }
  return nullptr;
}

errors::ErrorPtr MultipartReader::read_headers(bool& progressed) {
  for (;;) {
    const std::string_view data = std::string_view(pending_).substr(pos_);
    const std::size_t nl = data.find('\n');
    if (nl == std::string_view::npos) {
      // An unfinished line counts towards the limit as well, so a line without an end cannot grow
      // the buffer without bound. It is not added to header_bytes_, as it will be counted when its
      // line feed arrives.
      if (header_bytes_ + static_cast<std::int64_t>(data.size()) > limits_.max_header_bytes) {
        return fail("the part headers are too large");
      }
      return nullptr;
    }
    header_bytes_ += static_cast<std::int64_t>(nl + 1);
    if (header_bytes_ > limits_.max_header_bytes) return fail("the part headers are too large");
    std::string_view line = data.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    progressed = true;
    if (line.empty()) {
      // The "\n" that ends the header block stays in front of the content: a boundary right after it
      // means empty content.
      pos_ += nl;
      lead_ = 1;
      state_ = State::Body;
      return start_part();
    }
    pos_ += nl + 1;
    if (line.front() == ' ' || line.front() == '\t') {
      if (headers_.empty()) return fail("a part header line continues no header");
      headers_.back().second += ' ';
      headers_.back().second += text::TrimSpaceTab(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || text::TrimSpaceTab(line.substr(0, colon)).empty()) {
      return fail("a part header line has no name");
    }
    headers_.emplace_back(text::LowerAscii(text::TrimSpaceTab(line.substr(0, colon))),
                          std::string(text::TrimSpaceTab(line.substr(colon + 1))));
  }
}

errors::ErrorPtr MultipartReader::start_part() {
  // With the default of 1000 the 1000th part passes and the next one fails; unnamed parts count
  // too.
  if (++parts_ > limits_.max_parts)
    return fail("the body has more than " + std::to_string(limits_.max_parts) + " parts");
  part_ = std::make_unique<Part>();
  std::string content_type;
  std::optional<std::string> filename;
  for (const auto& [name, value] : headers_) {
    if (name == "content-disposition" && part_->name.empty()) {
      HeaderValue disposition = ParseHeaderValue(value);
      if (disposition.value != "form-data") continue;
      if (auto it = disposition.params.find("name"); it != disposition.params.end()) part_->name = it->second;
      // A non-empty file name is what makes a part a file; without one it is a text field. A name
      // such as "dir/" still makes a file, though base_name leaves nothing of it.
      if (auto it = disposition.params.find("filename"); it != disposition.params.end() && !it->second.empty()) {
        filename = base_name(it->second);
      }
    } else if (name == "content-type" && content_type.empty()) {
      content_type = value;
    }
  }
  if (filename) {
    part_->is_file = true;
    part_->file = std::make_unique<UploadedFile>(part_->name, std::move(*filename), std::move(content_type));
  }
  return nullptr;
}

errors::ErrorPtr MultipartReader::emit(std::string_view content) {
  if (state_ != State::Body || !part_ || part_->name.empty()) return nullptr;  // preamble or unnamed part
  const auto n = static_cast<std::int64_t>(content.size());
  if (!part_->is_file) {
    // The count runs over all named text fields together; with the default limits 11 MiB pass and
    // one byte more fails.
    value_bytes_ += n;
    // Compared by subtraction: a configured memory near the largest value must not overflow.
    if (value_bytes_ - limits_.extra_value_memory > limits_.memory) return fail("the form's text fields are too large");
    part_->value.append(content);
    return nullptr;
  }
  // Over the memory budget, the file goes to disk with what it already had in memory.
  if (auto err = part_->file->Append(content, limits_.memory - memory_used_, limits_.temp_dir)) {
    return fail(err->text());
  }
  return nullptr;
}

errors::ErrorPtr MultipartReader::end_part() {
  std::unique_ptr<Part> part = std::move(part_);
  if (!part || part->name.empty()) return nullptr;
  if (part->is_file) {
    UploadedFile& file = *part->file;
    if (auto err = file.Finish()) return fail(err->text());
    memory_used_ += file.memory_bytes();
    form_.files[part->name].push_back(std::move(file));
  } else {
    memory_used_ += static_cast<std::int64_t>(part->value.size());
    form_.values.Add(part->name, std::move(part->value));
  }
  return nullptr;
}

errors::ErrorPtr ReadMultipart(std::string_view body, std::string_view content_type, const MultipartLimits& limits,
                               MultipartForm& out) {
  out = MultipartForm{};
  const HeaderValue type = ParseHeaderValue(content_type);
  auto boundary = type.params.find("boundary");
  if (boundary == type.params.end() || boundary->second.empty()) {
    return errors::New("the Content-Type names no boundary");
  }
  MultipartReader reader(boundary->second, limits);
  while (!body.empty()) {
    const std::string_view chunk = body.substr(0, kFeedChunk);
    body.remove_prefix(chunk.size());
    if (auto err = reader.Feed(chunk)) return err;
  }
  if (auto err = reader.Finish()) return err;
  // Only a successful Finish fills `out`; on the earlier returns it stays the empty form set at
  // the start.
  out = reader.Take();
  return nullptr;
}

}  // namespace vesk::http
