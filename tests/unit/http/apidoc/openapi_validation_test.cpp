// Runs a real OpenAPI validator (node with @apidevtools/swagger-parser, see tests/package.json) over
// the documents the builder makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http/apidoc/openapi.h"
#include "json/writer.h"
#include "support/find_program.h"
#include "support/openapi_records.h"

extern char** environ;

namespace vesk::http {
namespace {

namespace fx = testing::openapi_records;
using testing::FindOnPath;

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `argv` without a shell and collects its output.
RunResult RunProgram(const std::vector<std::string>& argv) {
  RunResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

class OpenApiValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = FindOnPath("node");
    if (!node_) GTEST_SKIP() << "node is not installed, so the OpenAPI validator cannot run";
    dir_ = std::filesystem::temp_directory_path() / ("vesk-openapi-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  RunResult Validate(const std::string& document_json) {
    std::filesystem::path file = dir_ / "openapi.json";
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
  EXPECT_EQ(r.output, "valid\n");
}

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
  const std::string ok_get = R"({"responses":{"200":{"description":""}}})";
  for (
      const Case& c : {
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
    EXPECT_NE(r.output.find_first_not_of(" \n"), std::string::npos) << c.what << " gives no reason";
    EXPECT_EQ(r.output.find("is not installed"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace vesk::http
