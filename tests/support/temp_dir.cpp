/*
 * Makes a randomly named directory on construction and deletes the tree on destruction. The other
 * methods resolve names below path_, converting between text and paths through the platform
 * helpers.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/path_text.h"

namespace vesk::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // A name nobody has taken yet: creating the directory fails when one exists already.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("vesk-test-" + std::to_string(rng() % 1000000000000ULL));
    std::error_code ec;
    // An existing directory gives false without an exception, so the loop draws another name, up
    // to 100 times.
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, ec);  // as mkdtemp makes it
      // Resolves symbolic links, so tests can compare this path with ones a program reports.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::str() const { return platform::PathText(path_); }

std::string TempDir::operator/(const std::string& name) const {
  return platform::PathText(path_ / platform::PathFromText(name));
}

fs::path TempDir::Write(const std::string& relative, const std::string& content) const {
  fs::path p = path_ / platform::PathFromText(relative);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  return p;
}

fs::path TempDir::Mkdir(const std::string& relative) const {
  fs::path p = path_ / platform::PathFromText(relative);
  fs::create_directories(p);
  return p;
}

}  // namespace vesk::testing
