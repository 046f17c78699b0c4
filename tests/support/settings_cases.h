// Helpers of the tests of settings readers: a tree from YAML text, and the row of a table of refused
// settings (the YAML and the exact error it gives).
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/load.h"
#include "json/value.h"

namespace vesk::testing {

// The tree of `content`, a YAML document that must parse.
inline json::Value YamlTree(std::string_view content) {
  json::Value tree;
  auto err = config::ParseContent(content, "yaml", tree);
  EXPECT_EQ(err, nullptr) << (err ? err->text() : "");
  return tree;
}

struct RefusedSetting {
  std::string name;     // the case's name in the test's output
  std::string yaml;     // the configuration
  std::string message;  // the whole error text
};

}  // namespace vesk::testing
