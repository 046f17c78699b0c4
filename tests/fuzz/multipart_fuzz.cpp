// Fuzzes the multipart reader: the body read whole and fed in chunks of varying sizes must give the
// same form, and no temporary file may outlive its form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/params/multipart.h"
#include "platform/process.h"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

// The directory is made once, on the first call. The process id in its name keeps fuzzers running
// side by side from seeing each other's files in the emptiness check.
const fs::path& spill_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vesk-multipart-fuzz-" + std::to_string(platform::ProcessId()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

bool spill_dir_empty() { return fs::is_empty(spill_dir()); }

// Flattens a form to text for comparison. Values carry their length, so a comma inside one is not
// taken for a separator: a with x and yz gives "a=1:x,2:yz,;".
std::string describe(const http::MultipartForm& form) {
  std::string s;
  for (const auto& [name, values] : form.values.entries()) {
    s += name + "=";
    for (const auto& v : values) s += std::to_string(v.size()) + ":" + v + ",";
    s += ";";
  }
  for (const auto& [name, files] : form.files) {
    for (const auto& f : files) {
      std::string content;
      if (f.ReadAll(content)) std::abort();
      if (static_cast<std::int64_t>(content.size()) != f.size()) std::abort();
      s += name + "|" + f.filename() + "|" + f.content_type() + "|" + content + ";";
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  http::MultipartLimits limits;
  limits.memory = data[0] % 32;  // small, so that files spill
  limits.max_header_bytes = 512;
  limits.max_parts = 16;
  limits.temp_dir = spill_dir();
  // Between 1 and 13, never 0, so the feeding loop always advances: a byte of 27 gives 1 + 1 = 2.
  const std::size_t chunk = 1 + data[1] % 13;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  std::string whole_text;
  bool whole_ok = false;
  {
    // The form lives only in this block: its temporary files must be gone before the directory is
    // checked.
    http::MultipartForm form;
    whole_ok = http::ReadMultipart(body, "multipart/form-data; boundary=B", limits, form) == nullptr;
    if (whole_ok) whole_text = describe(form);
  }
  if (!spill_dir_empty()) std::abort();

  {
    http::MultipartReader reader("B", limits);
    bool ok = true;
    // Feeding stops at the first error, and Finish is then skipped; substr shortens the last
    // chunk.
    for (std::size_t i = 0; ok && i < body.size(); i += chunk) ok = reader.Feed(body.substr(i, chunk)) == nullptr;
    ok = ok && reader.Finish() == nullptr;
    if (ok != whole_ok) std::abort();
    // Taken only after success; the temporary form dies with this statement, the reader with the
    // block.
    if (ok && describe(reader.Take()) != whole_text) std::abort();
  }
  if (!spill_dir_empty()) std::abort();
  return 0;
}
