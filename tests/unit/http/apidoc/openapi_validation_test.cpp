// Runs a real OpenAPI validator (node with @apidevtools/swagger-parser, see tests/package.json) over
// the documents the builder makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http/apidoc/openapi.h"
#include "json/writer.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/find_program.h"
#include "support/lines.h"
#include "support/openapi_records.h"
#include "support/temp_dir.h"

namespace vesk::http {
namespace {

namespace fx = testing::openapi_records;
using testing::FindOnPath;

// The exit code stays -1 when the program could not be started or Wait gave no exit code, so those
// outcomes can never pass for a successful run with code 0.
struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `argv` without a shell, with empty input, and collects its output.
RunResult RunProgram(const std::vector<std::string>& argv) {
  // argv must hold at least the program itself, because argv[0] is read without a check and the
  // rest are passed as its arguments.
  RunResult result;
  testing::TempDir io;
  // The empty input file gives the child an immediate end of input, so it cannot block waiting for
  // the terminal. Both output streams are sent to the one file that is read back at the end.
  const std::filesystem::path in = io.Write("stdin", ""), out = io.path() / "output";
  try {
    testing::ChildProcess child({.binary = argv[0],
                                 .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                 .stdin_file = in,
                                 .stdout_file = out,
                                 .stderr_file = out});
    // Wait is given two minutes. Without an exit code the result becomes -1, and whatever output
    // was written is still collected below.
    result.exit_code = child.Wait(std::chrono::minutes(2)).value_or(-1);
  } catch (const std::runtime_error&) {
    // Returns early with the exit code still at -1. The text ends up in the test's failure message
    // in place of program output.
    result.output = "cannot start " + argv[0];
    return result;
  }
  result.output = testing::ReadFile(out);
  return result;
}

// Finds node and gives each test its own scratch directory. Validate writes a document there and
// runs the validator script on it.
class OpenApiValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = FindOnPath("node");
    // A fatal failure in SetUp keeps the test body from running, so Validate can dereference node_
    // without checking it again.
    ASSERT_TRUE(node_) << "node is not installed, so the OpenAPI validator cannot run (scripts/install-deps.sh --test)";
    // The process id and the test name keep test processes running side by side from sharing a
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("vesk-openapi-" + std::to_string(platform::ProcessId()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // dir_ is still empty when SetUp stopped because node was missing, and there is nothing to
    // remove then.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  RunResult Validate(const std::string& document_json) {
    std::filesystem::path file = dir_ / "openapi.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the validator opens it. Opening also truncates, which lets one test validate several
    // documents in turn.
    std::ofstream(file, std::ios::binary) << document_json;
    return RunProgram({*node_, std::string(VESK_TESTS_DIR) + "/tools/validate_openapi.js", file.string()});
  }

  std::optional<std::string> node_;
  std::filesystem::path dir_;
};

TEST_F(OpenApiValidationTest, DefaultRoutesDocumentIsValid) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "GET")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/websocket/Websocket", "GET")), nullptr);
  RunResult r = Validate(b.json());
  EXPECT_EQ(r.exit_code, 0) << r.output << "\n" << b.json();
  // Standard error is part of the output, so the exact comparison also fails if the validator
  // prints a warning beside its verdict.
  EXPECT_EQ(r.output, "valid\n");
}

// Puts the less common shapes into one document: the x-connect member, rewritten placeholders,
// path parameters beside a body, a placeholder without a member, the root path, and nested and
// self-referring schemas.
TEST_F(OpenApiValidationTest, EveryShapeTheBuilderMakesIsValid) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/any", "ALL")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ItemReq, fx::KindsRes>("/item/{id}/:name", "GET")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ItemReq, fx::Tree>("/item/:id", "ALL")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/files/{dir}", "PATCH")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/", "GET")), nullptr);
  RunResult r = Validate(b.json());
  EXPECT_EQ(r.exit_code, 0) << r.output << "\n" << b.json();
  EXPECT_EQ(r.output, "valid\n");
}

TEST_F(OpenApiValidationTest, ValidatorRejectsBrokenDocuments) {
  // Proves the validator is really checking: each of these breaks one rule the builder keeps.
  struct Case {
    const char* what;
    std::string doc;
  };
  // The smallest valid operation. The cases that use it are therefore wrong only in the part
  // around it.
  const std::string ok_get = R"({"responses":{"200":{"description":""}}})";
  for (
      const Case& c : {
          // The required members title and version may be empty strings but not absent, which is
          // why the builder writes them even when it has no values for them.
          Case{"info without title and version", R"({"openapi":"3.0.0","info":{},"paths":{}})"},
          Case{"a connect member",
               R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{"/a":{"connect":)" + ok_get + "}}}"},
          Case{"an undeclared path placeholder",
               R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{"/a/{id}":{"get":)" + ok_get + "}}}"},
          Case{"a path parameter that is not in the path",
               R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{"/a":{"get":{"parameters":[)"
               R"({"name":"id","in":"path","required":true,"schema":{"type":"string"}}],"responses":{"200":)"
               R"({"description":""}}}}}})"},
          Case{"a path parameter that is not required",
               R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{"/a/{id}":{"get":{"parameters":[)"
               R"({"name":"id","in":"path","schema":{"type":"string"}}],"responses":{"200":{"description":""}}}}}})"},
          Case{
              "a dangling reference",
              R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{"/a":{"get":{"responses":{"200":)"
              R"({"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/X"}}}}}}}}})"},
          Case{"an empty required list",
               R"({"openapi":"3.0.0","info":{"title":"","version":""},"paths":{},"components":{"schemas":)"
               R"({"X":{"type":"object","required":[]}}}})"},
          Case{"not JSON", "{"},
      }) {
    RunResult r = Validate(c.doc);
    EXPECT_NE(r.exit_code, 0) << c.what << ": " << r.output;
    // Output made up of spaces and line breaks alone does not count as a reason.
    EXPECT_NE(r.output.find_first_not_of(" \n"), std::string::npos) << c.what << " gives no reason";
    // Output with this text would point to a missing dependency rather than a refused document, so
    // it must not count as a rejection.
    EXPECT_EQ(r.output.find("is not installed"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace vesk::http
