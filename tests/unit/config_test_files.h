// A temporary directory for tests that write configuration files; removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vesk::testing_files {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string
    // and holds the real directory name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-config-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Resolves symbolic links, so that paths built from path_ compare equal to resolved ones.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` to `relative`, making its directories.
  std::string write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    // Replaces an existing file. The stream closes on return, so the caller finds the content
    // written.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p.string();
  }
  std::string mkdir(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return (path_ / relative).string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFixture(const std::string& name) {
  // A fixture that cannot be opened reads as an empty string, with no error.
  std::ifstream in(std::string(VESK_TESTS_DIR) + "/unit/fixtures/config/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string FixturePath(const std::string& name) {
  return std::string(VESK_TESTS_DIR) + "/unit/fixtures/config/" + name;
}

}  // namespace vesk::testing_files
