/*
 * Keeps one uploaded file in memory and moves it to a temporary file once the memory budget would
 * be passed. UploadedFile collects content through Append, which creates the TempFile when needed;
 * Finish closes that file, and only then can ReadAll rely on finding every byte on disk. The
 * TempFile owns both the stream and the path, and deletes the file when it is destroyed.
 */
#include "http/params/multipart_file.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace vesk::http {
namespace {

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:016x}", rng());
}

errors::ErrorPtr io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return errors::New(fmt::format("{} {}: {}", what, platform::PathText(path), std::strerror(err)));
}

}  // namespace

errors::ErrorPtr TempFile::Create(const std::filesystem::path& dir, std::unique_ptr<TempFile>& out) {
  int last_error = 0;
  std::filesystem::path path;
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = dir / ("vesk-upload-" + random_suffix());
    // "x": fail rather than reuse a file that already exists.
    if (std::FILE* f = platform::CreateNewStream(path)) {
      out.reset(new TempFile(path, f));
      return nullptr;
    }
    // errno is saved at once, before later calls can change it. Only a name that is already taken
    // leads to another attempt.
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  return io_error("cannot create temporary file", path, last_error);
}

TempFile::~TempFile() {
  // The stream is closed before the removal, because some platforms refuse to delete an open file.
  if (file_) std::fclose(file_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

errors::ErrorPtr TempFile::Write(std::string_view bytes) {
  if (!file_) return errors::New("temporary file " + platform::PathText(path_) + " is already closed");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return io_error("cannot write temporary file", path_, errno);
  }
  return nullptr;
}

errors::ErrorPtr TempFile::Finish() {
  if (!file_) return nullptr;
  // fclose writes out buffered bytes, so a full disk may show up only here. The stream is gone
  // even when it fails, hence file_ is cleared either way.
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok ? nullptr : io_error("cannot write temporary file", path_, errno);
}

errors::ErrorPtr UploadedFile::Append(std::string_view content, std::int64_t memory_left,
                                      const std::filesystem::path& temp_dir) {
  const auto n = static_cast<std::int64_t>(content.size());
  size_ += n;
  // With 100 bytes left and 80 held, 20 more stay in memory; 21 more move the 80 to disk first and
  // then follow them, which keeps the order.
  if (!spill_ && memory_bytes() + n > memory_left) {
    if (auto err = TempFile::Create(temp_dir, spill_)) return err;
    if (auto err = spill_->Write(memory_)) return err;
    // Swapping with an empty string gives the buffer back, whereas clear() would usually keep its
    // capacity.
    std::string().swap(memory_);
  }
  if (spill_) return spill_->Write(content);
  memory_.append(content);
  return nullptr;
}

errors::ErrorPtr UploadedFile::Finish() { return spill_ ? spill_->Finish() : nullptr; }

errors::ErrorPtr UploadedFile::ReadAll(std::string& out) const {
  if (!spill_) {
    out = memory_;
    return nullptr;
  }
  std::FILE* f = platform::OpenStream(spill_->path(), "rb");
  if (!f) return io_error("cannot open temporary file", spill_->path(), errno);
  out.resize(static_cast<std::size_t>(size_));
  const std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  if (got != out.size())
    return errors::New("temporary file " + platform::PathText(spill_->path()) + " is shorter than the upload");
  return nullptr;
}

json::Value UploadedFile::Describe() const {
  json::Object o;
  o.emplace("contentType", json::Value(content_type_));
  o.emplace("filename", json::Value(filename_));
  o.emplace("size", json::Value::number(size_));
  return json::Value(std::move(o));
}

}  // namespace vesk::http
