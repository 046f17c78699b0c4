// A fresh directory under the system's temporary directory, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace vesk::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as text (UTF-8).
  std::string str() const;
  // The path of `name` below the directory, as text.
  std::string operator/(const std::string& name) const;

  // Writes `content` to `relative` (its directories made), replacing what was there.
  std::filesystem::path Write(const std::string& relative, const std::string& content) const;
  // Makes the directory `relative` and its parents.
  std::filesystem::path Mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::testing
