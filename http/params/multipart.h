// A streaming reader of multipart/form-data bodies. Text fields are kept as form fields; file parts
// stay in memory while the form's memory budget allows and go to temporary files beyond it. The
// reader, and the form it hands out, own those files: they are removed when either is destroyed, so a
// failed read leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "http/params/multipart_file.h"
#include "http/params/form.h"

namespace vesk::http {

struct MultipartLimits {
  // Bytes of text fields and file contents held in memory; file contents beyond it are spilled.
  std::int64_t memory = 1024 * 1024;
  // Text fields are always held in memory; together they may use this much beyond `memory`.
  std::int64_t extra_value_memory = 10 * 1024 * 1024;
  std::int64_t max_header_bytes = 16 * 1024;  // per part
  std::size_t max_parts = 1000;
  std::filesystem::path temp_dir;  // empty: the system's temporary directory
};

struct MultipartForm {
  FormFields values;
  std::map<std::string, std::vector<UploadedFile>, std::less<>> files;
};

class MultipartReader {
 public:
  MultipartReader(std::string boundary, MultipartLimits limits);

  // Feeds the next bytes of the body. After an error the reader is finished and gives the same error.
  errors::ErrorPtr Feed(std::string_view bytes);
  // Ends the body; an error unless the closing boundary has been read.
  errors::ErrorPtr Finish();
  // The form read so far (complete after a successful Finish).
  MultipartForm Take() { return std::move(form_); }

 private:
  enum class State { Preamble, Headers, Body, Epilogue };
  struct Part {
    std::string name;
    bool is_file = false;
    std::unique_ptr<UploadedFile> file;
    std::string value;
  };

  errors::ErrorPtr process(bool at_end);
  errors::ErrorPtr read_headers(bool& progressed);
  errors::ErrorPtr read_content(bool at_end, bool& progressed);
  errors::ErrorPtr start_part();
  errors::ErrorPtr emit(std::string_view content);
  errors::ErrorPtr end_part();
  errors::ErrorPtr fail(std::string reason);

  std::string delimiter_;  // "\n--" + boundary
  MultipartLimits limits_;
  State state_ = State::Preamble;
  std::string pending_;
  std::size_t pos_ = 0;   // start of the unread bytes in pending_
  std::size_t lead_ = 0;  // bytes at pos_ that end the header block, not content
  std::vector<std::pair<std::string, std::string>> headers_;
  std::int64_t header_bytes_ = 0;
  std::unique_ptr<Part> part_;
  std::size_t parts_ = 0;
  std::int64_t memory_used_ = 0;
  std::int64_t value_bytes_ = 0;
  errors::ErrorPtr error_;
  MultipartForm form_;
};

// Reads the whole multipart `body` whose boundary comes from `content_type`. On failure `out` is empty
// and every temporary file made on the way is gone.
errors::ErrorPtr ReadMultipart(std::string_view body, std::string_view content_type, const MultipartLimits& limits,
                               MultipartForm& out);

}  // namespace vesk::http
