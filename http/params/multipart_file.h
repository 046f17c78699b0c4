// Uploaded files of a multipart body: small ones held in memory, the rest spilled to temporary files
// that are removed when their owner goes away.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::http {

// A temporary file created exclusively under a directory; closed and removed by the destructor.
class TempFile {
 public:
  // Creates a new, empty file named "vesk-upload-<random>" in `dir`.
  static errors::ErrorPtr Create(const std::filesystem::path& dir, std::unique_ptr<TempFile>& out);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  errors::ErrorPtr Write(std::string_view bytes);
  // Flushes and closes the file; it stays on disk until the destructor runs.
  errors::ErrorPtr Finish();
  const std::filesystem::path& path() const { return path_; }

 private:
  TempFile(std::filesystem::path path, std::FILE* f) : path_(std::move(path)), file_(f) {}
  std::filesystem::path path_;
  std::FILE* file_;
};

class UploadedFile {
 public:
  UploadedFile(std::string field_name, std::string filename, std::string content_type)
      : field_name_(std::move(field_name)), filename_(std::move(filename)), content_type_(std::move(content_type)) {}

  const std::string& field_name() const { return field_name_; }
  // The client's file name without any directory part.
  const std::string& filename() const { return filename_; }
  // The part's Content-Type as sent; empty when it had none.
  const std::string& content_type() const { return content_type_; }
  std::int64_t size() const { return size_; }
  bool in_memory() const { return spill_ == nullptr; }
  // The temporary file that holds the content, or nullptr while it is in memory.
  const TempFile* spill() const { return spill_.get(); }

  // Bytes of the content held in memory: all of it until the file spills, none after.
  std::int64_t memory_bytes() const { return static_cast<std::int64_t>(memory_.size()); }

  // Adds `content`. A file still in memory that would then hold more than `memory_left` bytes (what its
  // reader's memory bound leaves it) spills first: what it holds and all that follows go to a new
  // temporary file under `temp_dir`. The error is the temporary file's.
  errors::ErrorPtr Append(std::string_view content, std::int64_t memory_left, const std::filesystem::path& temp_dir);
  // The content is complete: a spilled file is flushed and closed.
  errors::ErrorPtr Finish();

  // The whole content, from memory or read back from the temporary file.
  errors::ErrorPtr ReadAll(std::string& out) const;
  // The file as request data: {"contentType":..., "filename":..., "size":N}.
  json::Value Describe() const;

 private:
  std::string field_name_;
  std::string filename_;
  std::string content_type_;
  std::int64_t size_ = 0;
  std::string memory_;
  std::unique_ptr<TempFile> spill_;
};

}  // namespace vesk::http
