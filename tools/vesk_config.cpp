// vesk-config: checks the server's configuration file and shows the settings it gives. The file is
// found, read and converted by the server's own code, with the same options and variables.
//
// Exit status: 0 when the file is fine (or shown), 1 when `check` finds anything wrong, 2 for a command
// line that cannot be understood.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "args/parser.h"
#include "args/settings.h"
#include "cli/version.h"
#include "config/store.h"
#include "tools/config/check.h"
#include "tools/config/show.h"

namespace {

constexpr std::string_view kUsage =
    "USAGE\n"
    "    vesk-config check   report every mistake in the configuration file (exit status 1 if any)\n"
    "    vesk-config show    print every setting with its value and where it comes from\n"
    "\n"
    "OPTIONS\n"
    "    --vesk.config.file NAME, --vesk.config.path DIR, --vesk.mode MODE\n"
    "                      find the configuration file as the server does (also as VESK_CONFIG_FILE,\n"
    "                      VESK_CONFIG_PATH, VESK_MODE)\n"
    "    -h, --help        show this help\n"
    "    --version         show the version\n";

int bad_command_line(std::string_view message) {
  std::cerr << "vesk-config: " << message << "\nRun 'vesk-config --help' for usage.\n";
  return 2;
}

std::string file_label(vesk::config::Store& store) { return store.FilePath().value_or("(no file)"); }

int check(vesk::config::Store& store, bool named_file) {
  std::vector<vesk::tools::Finding> findings = vesk::tools::CheckConfiguration(store, named_file);
  const std::string file = file_label(store);
  // A finding about the whole file has no key, so its line goes straight from the file name to the
  // problem.
  for (const auto& f : findings) std::cout << file << ": " << (f.key.empty() ? "" : f.key + ": ") << f.problem << "\n";
  if (findings.empty()) {
    // Without a file this is reached only when none was named, as a named one that is missing is
    // itself a finding.
    std::cout << file << ": ok" << (store.FilePath() ? "" : ", every setting has its default") << "\n";
    return 0;
  }
  std::cout << file << ": " << findings.size() << (findings.size() == 1 ? " problem\n" : " problems\n");
  return 1;
}

// Errors go to stderr and give status 1, so stdout holds nothing but settings. The setup error is
// tested before the tree is asked for, in the order CheckConfiguration uses.
int show(vesk::config::Store& store) {
  if (store.SetupError()) {
    std::cerr << "vesk-config: " << store.SetupError()->text() << "\n";
    return 1;
  }
  auto [tree, err] = store.Tree();
  if (err) {
    std::cerr << "vesk-config: " << err->text() << "\n";
    return 1;
  }
  std::cout << vesk::tools::ShowSettings(*tree, file_label(store));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Has to come before StoreOptions::FromProcess and args::Setting, which are handed no argument
  // list of their own.
  vesk::args::SetProcessArguments(args);
  const vesk::args::ParsedLine line = vesk::args::Parse(args);
  // Help and version are answered before any validation, so they work beside an unknown option or
  // without a command.
  if (line.has("h") || line.has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (line.has("version")) {
    std::cout << "vesk-config " << vesk::cli::Version() << "\n";
    return 0;
  }
  // A misspelt option is refused, as the search would otherwise go on without it and perhaps check
  // another file than the one meant.
  for (const auto& [name, value] : line.options) {
    if (name != "vesk.config.file" && name != "vesk.config.path" && name != "vesk.mode") {
      return bad_command_line("unknown option \"" + name + "\"");
    }
  }
  // args still holds the program name, which is positional[0]; two entries thus mean exactly one
  // command.
  if (line.positional.size() != 2) return bad_command_line("give one command: check or show");
  const std::string& command = line.positional[1];
  if (command != "check" && command != "show") return bad_command_line("unknown command \"" + command + "\"");

  vesk::config::StoreOptions options = vesk::config::StoreOptions::FromProcess();
  // The file is read once and the process ends, so there is nothing to watch for.
  options.watch = false;
  vesk::config::Store store(std::move(options));
  if (command == "show") return show(store);
  // Only naming the file makes its absence a finding; a given path or mode alone does not.
  return check(store, vesk::args::Setting("vesk.config.file").has_value());
}
