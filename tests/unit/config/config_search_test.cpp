/*
 * Checks how the configuration file is located, from the inside out. FindConfigFile is given
 * directories and a name and must respect a fixed ranking, FindSearchDirs builds that list of
 * directories, and Store combines both. The last tests cover where the options come from: program
 * arguments, environment variables and the run mode. Files are created in temporary directories,
 * mostly from the lowest rank to the highest, so that the answer has to change with each new file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "args/settings.h"
#include "config/run_mode.h"
#include "config/search.h"
#include "config/store.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace vesk::config {
namespace {

using testing::TempDir;

// A working directory, a source directory and an executable directory side by side.
class Search : public ::testing::Test {
 protected:
  TempDir root;  // first: the directories below are made in it
  std::string wd = root.Mkdir("work").string();
  std::string src = root.Mkdir("src").string();
  std::string exe = root.Mkdir("bin").string();

  // An empty list stands for the usual three directories, so a search with no directories at all
  // can't be written with this helper. The working directory is also passed on its own, as the
  // base for names that are relative paths.
  std::optional<std::string> Find(std::string_view name, std::vector<std::string> dirs = {}) {
    if (dirs.empty()) dirs = {wd, src, exe};
    return FindConfigFile(name, dirs, wd);
  }
  std::string At(const std::string& relative) { return (root.path() / relative).string(); }
};

TEST_F(Search, NothingToFind) {
  EXPECT_EQ(Find("config"), std::nullopt);
  EXPECT_EQ(Find("config.yaml"), std::nullopt);
}

// One extension is tried in all directories before the next one: toml in bin beats json in work,
// although work comes first. Adding bin/config.yaml changes nothing, because toml ranks above
// yaml. The directory order decides once both candidates are toml.
TEST_F(Search, ExtensionOrderOutranksDirectoryOrder) {
  root.Write("work/config.json", "{}");
  root.Write("bin/config.toml", "");
  EXPECT_EQ(Find("config"), At("bin/config.toml"));
  root.Write("bin/config.yaml", "");
  EXPECT_EQ(Find("config"), At("bin/config.toml"));
  root.Write("work/config.toml", "");
  EXPECT_EQ(Find("config"), At("work/config.toml"));
}

TEST_F(Search, EveryExtensionInItsOrder) {
  std::vector<std::string> names;
  // Takes the names from the list that the search code declares, so the test follows that list
  // when an extension is added or moved.
  for (auto ext : kExtensions) names.push_back("config." + std::string(ext));
  // Written in reverse order, each new file outranks the ones before.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    root.Write("bin/" + *it, "");
    EXPECT_EQ(Find("config"), At("bin/" + *it));
  }
}

// The bare name outranks the ones with an extension across all directories, so bin/config wins
// over the file in the earlier directory work.
TEST_F(Search, AFileNamedExactlyConfigComesFirst) {
  root.Write("work/config.toml", "");
  root.Write("bin/config", "a: 1");
  EXPECT_EQ(Find("config"), At("bin/config"));
}

// The bare name must be a regular match and not a folder, yet the same folder still has to be
// searched as a sub folder.
TEST_F(Search, ADirectoryNamedConfigIsNoFile) {
  root.Mkdir("work/config");
  EXPECT_EQ(Find("config"), std::nullopt);
  root.Write("work/config/config.yaml", "");
  EXPECT_EQ(Find("config"), At("work/config/config.yaml"));
}

// The ranking is the directory itself, then config, then manifest/config.
TEST_F(Search, SubFoldersInOrderWithinEachDirectory) {
  root.Write("work/manifest/config/config.yaml", "");
  EXPECT_EQ(Find("config"), At("work/manifest/config/config.yaml"));
  root.Write("work/config/config.yaml", "");
  EXPECT_EQ(Find("config"), At("work/config/config.yaml"));
  root.Write("work/config.yaml", "");
  EXPECT_EQ(Find("config"), At("work/config.yaml"));
}

TEST_F(Search, DirectoryOrderForOneName) {
  root.Write("bin/config.yaml", "");
  EXPECT_EQ(Find("config"), At("bin/config.yaml"));
  root.Write("src/manifest/config/config.yaml", "");
  EXPECT_EQ(Find("config"), At("src/manifest/config/config.yaml"));
  root.Write("work/manifest/config/config.yaml", "");
  EXPECT_EQ(Find("config"), At("work/manifest/config/config.yaml"));
}

// A known extension in the name switches off the trying of others, so app.yaml is found in bin
// despite app.toml in work. Since "conf" is not a known extension, "app.conf" gets the endings
// appended and leads to app.conf.json.
TEST_F(Search, ANameWithAnExtensionIsLookedUpAlone) {
  root.Write("work/app.toml", "");
  root.Write("bin/app.yaml", "");
  EXPECT_EQ(Find("app.yaml"), At("bin/app.yaml"));
  EXPECT_EQ(Find("app"), At("work/app.toml"));
  // An extension outside the list is a base name like any other.
  root.Write("bin/app.conf.json", "");
  EXPECT_EQ(Find("app.conf"), At("bin/app.conf.json"));
}

TEST_F(Search, ANameThatIsAPathIsUsedAsIs) {
  std::string elsewhere = root.Write("elsewhere/settings.yaml", "").string();
  EXPECT_EQ(Find(elsewhere), elsewhere);
  // The result must come back without the ".." part, equal to the absolute path.
  EXPECT_EQ(Find("../elsewhere/settings.yaml"), elsewhere);  // relative to the working directory
}

TEST_F(Search, CandidatesMustStayInsideTheirDirectory) {
  root.Write("outside.yaml", "");
  // Not found as a path relative to the working directory (work/../outside.yaml exists, so use a deeper
  // working directory), and bin/../outside.yaml leads out of bin.
  std::string deep_wd = root.Mkdir("work/deeper").string();
  // From work/deeper the name leads to work/outside.yaml, which does not exist. From bin it leads
  // to a file that does exist but lies outside bin. The second call repeats this for a name that
  // still gets its extension appended.
  EXPECT_EQ(FindConfigFile("../outside.yaml", {exe}, deep_wd), std::nullopt);
  EXPECT_EQ(FindConfigFile("../outside", {exe}, deep_wd), std::nullopt);
}

TEST_F(Search, TrailingSeparatorsAndBlanksOfADirectoryAreIgnored) {
  root.Write("bin/config.ini", "");
  EXPECT_EQ(FindConfigFile("config", {exe + "/ \t", exe + "\\"}, wd), At("bin/config.ini"));
}

// The arguments are the configured directory, then the working, source and executable directories.
// Empty and missing ones are dropped without an error, and "a/" counts as a repeat of "a".
TEST(SearchDirectories, ExistingDirectoriesInOrderWithoutRepeats) {
  TempDir root;
  std::string a = root.Mkdir("a").string(), b = root.Mkdir("b").string();
  SearchDirs got = FindSearchDirs(std::nullopt, a, "", b);
  EXPECT_EQ(got.error, nullptr);
  EXPECT_EQ(got.dirs, (std::vector<std::string>{a, b}));
  EXPECT_EQ(FindSearchDirs(std::nullopt, a, a + "/", a).dirs, (std::vector<std::string>{a}));
  EXPECT_EQ(FindSearchDirs(std::nullopt, a, root.str() + "/missing", b).dirs, (std::vector<std::string>{a, b}));
  EXPECT_EQ(FindSearchDirs(std::nullopt, a, b, "").dirs, (std::vector<std::string>{a, b}));
}

TEST(SearchDirectories, AreStoredAsRealPaths) {
  TempDir root;
  std::string real = root.Mkdir("real").string();
  std::filesystem::create_directory_symlink(real, root.path() / "link");
  // Both paths lead to the same real directory, one through the link and back, the other ending at
  // the link, so a single entry must remain.
  SearchDirs got = FindSearchDirs(std::nullopt, root.str() + "/link/../real/.", "", root.str() + "/link");
  EXPECT_EQ(got.dirs, (std::vector<std::string>{real}));
}

TEST(SearchDirectories, TheConfiguredDirectoryIsTheOnlyOne) {
  TempDir root;
  std::string wd = root.Mkdir("work").string(), conf = root.Mkdir("conf").string();
  // The relative path is resolved against the working directory, which is itself no longer
  // searched.
  SearchDirs got = FindSearchDirs("../conf", wd, "", wd);
  EXPECT_EQ(got.error, nullptr);
  EXPECT_EQ(got.dirs, (std::vector<std::string>{conf}));
}

// The messages quote the directory as it was configured, not the resolved path.
TEST(SearchDirectories, TheConfiguredDirectoryMustExistAndBeADirectory) {
  TempDir root;
  std::string wd = root.Mkdir("work").string();
  root.Write("work/plain.txt", "x");

  SearchDirs missing = FindSearchDirs("nowhere", wd, "", "");
  ASSERT_NE(missing.error, nullptr);
  EXPECT_EQ(missing.error->text(), "configuration directory path \"nowhere\" does not exist");
  EXPECT_TRUE(missing.dirs.empty());

  SearchDirs file = FindSearchDirs("plain.txt", wd, "", "");
  ASSERT_NE(file.error, nullptr);
  EXPECT_EQ(file.error->text(), "configuration directory path \"plain.txt\" should be a directory");
}

TEST(StoreSearch, DevelopRunsSearchTheSourceDirectoryBetweenWorkAndExecutable) {
  TempDir root;
  StoreOptions o;
  o.working_dir = root.Mkdir("work").string();
  o.source_dir = root.Mkdir("src").string();
  o.executable_dir = root.Mkdir("bin").string();
  o.watch = false;
  root.Write("bin/config.yaml", "from: bin");
  root.Write("src/config.yaml", "from: src");
  Store store(o);
  EXPECT_EQ(store.SearchDirs(), (std::vector<std::string>{o.working_dir, o.source_dir, o.executable_dir}));
  // Work holds no file, so the search moves on and the source directory wins over bin.
  EXPECT_EQ(store.FilePath(), root.str() + "/src/config.yaml");
}

// The file in the working directory must not serve as a fallback. The error found during setup is
// kept and handed out again by Tree, with a null tree.
TEST(StoreSearch, AConfiguredDirectoryThatIsMissingFailsEveryLoad) {
  TempDir root;
  StoreOptions o;
  o.working_dir = root.Mkdir("work").string();
  o.directory = "absent";
  root.Write("work/config.yaml", "a: 1");
  Store store(o);
  ASSERT_NE(store.SetupError(), nullptr);
  EXPECT_FALSE(store.Available());
  auto [tree, err] = store.Tree();
  EXPECT_EQ(tree, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "configuration directory path \"absent\" does not exist");
}

// The process-wide settings: option first, else the environment variable.
TEST(StoreSearch, OptionsFromTheProcessSettings) {
  // Environment and arguments belong to the whole process, so the test sets what it depends on and
  // clears it again before the end. VESK_MODE is removed because the shell that runs the tests
  // might define it.
  testing::SetEnv("VESK_CONFIG_FILE", "from-env.yaml");
  testing::SetEnv("VESK_CONFIG_PATH", "/etc/vesk");
  testing::UnsetEnv("VESK_MODE");
  args::SetProcessArguments({"prog"});
  StoreOptions o = StoreOptions::FromProcess();
  EXPECT_EQ(o.file_name, "from-env.yaml");
  EXPECT_EQ(o.directory, "/etc/vesk");
  EXPECT_TRUE(o.source_dir.empty());  // production unless told otherwise
  EXPECT_EQ(o.working_dir, std::filesystem::current_path().string());
  EXPECT_FALSE(o.executable_dir.empty());
  // Expects the test program under this very name, so renaming its build target breaks the check.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(o.executable_dir) / "config_search_test"));

  // Covers both spellings, two dashes with "=" and one dash with a separate value. The file
  // variable is still set here, which shows that the option wins.
  args::SetProcessArguments({"prog", "--vesk.config.file=from-option.toml", "-vesk.mode", "develop"});
  o = StoreOptions::FromProcess();
  EXPECT_EQ(o.file_name, "from-option.toml");
  EXPECT_EQ(o.source_dir, VESK_SOURCE_DIR);

  testing::UnsetEnv("VESK_CONFIG_FILE");
  testing::UnsetEnv("VESK_CONFIG_PATH");
  args::SetProcessArguments({"prog"});
  o = StoreOptions::FromProcess();
  EXPECT_EQ(o.file_name, "config");
  EXPECT_EQ(o.directory, std::nullopt);
}

// Case is ignored but abbreviations are not accepted: "dev", like an empty or absent text, falls
// back to production.
TEST(RunMode, FromText) {
  EXPECT_EQ(RunModeFromText(std::nullopt), RunMode::Production);
  EXPECT_EQ(RunModeFromText("develop"), RunMode::Develop);
  EXPECT_EQ(RunModeFromText("DEVELOP"), RunMode::Develop);
  EXPECT_EQ(RunModeFromText("testing"), RunMode::Testing);
  EXPECT_EQ(RunModeFromText("production"), RunMode::Production);
  EXPECT_EQ(RunModeFromText("dev"), RunMode::Production);
  EXPECT_EQ(RunModeFromText(""), RunMode::Production);
}

}  // namespace
}  // namespace vesk::config
