// vesk-users: adds, removes and lists the users of a vesk credential database, and changes their
// passwords. The database is the one the server would open: `--database`, else `auth.database` of the
// configuration file the server would read (found the same way, with the same options and variables),
// else users.db.
//
// Exit status: 0 on success, 1 when the operation fails (duplicate or missing user, database that cannot
// be opened, configuration that cannot be read, no password), 2 for a command line that cannot be
// understood.
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "args/parser.h"
#include "args/settings.h"
#include "auth/credential_store.h"
#include "auth/password_input.h"
#include "auth/user_store.h"
#include "cli/version.h"
#include "config/auth_settings.h"
#include "config/store.h"
#include "platform/terminal_input.h"

namespace {

using vesk::auth::UserStore;

constexpr std::string_view kUsage =
    "USAGE\n"
    "    vesk-users add EMAIL [--database PATH] [--cost interactive|min]\n"
    "    vesk-users remove EMAIL [--database PATH]\n"
    "    vesk-users list [--database PATH]\n"
    "    vesk-users passwd EMAIL [--database PATH] [--cost interactive|min]\n"
    "    vesk-users --version\n"
    "\n"
    "OPTIONS\n"
    "    --database PATH   the user database (default: auth.database of the server's configuration file,\n"
    "                      else users.db); only add creates it when missing\n"
    "    --cost COST       hashing cost of the new password: interactive (default), or min for tests only\n"
    "    --vesk.config.file NAME, --vesk.config.path DIR, --vesk.mode MODE\n"
    "                      find the configuration file as the server does (also as VESK_CONFIG_FILE,\n"
    "                      VESK_CONFIG_PATH, VESK_MODE)\n"
    "    -h, --help        show this help\n"
    "    --version         show the version\n"
    "\n"
    "add and passwd read the password from the first line of standard input; on a terminal it is not\n"
    "echoed. Emails are stored and matched exactly as given.\n";

constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

int fail(std::string_view message) {
  std::cerr << "vesk-users: " << message << "\n";
  return kFailed;
}

int bad_command_line(std::string_view message) {
  std::cerr << "vesk-users: " << message << "\nRun 'vesk-users --help' for usage.\n";
  return kBadCommandLine;
}

struct Invocation {
  std::string command;
  std::vector<std::string> arguments;
  std::optional<std::string> database;  // --database; unset: the configuration's, else the default
  vesk::auth::Cost cost = vesk::auth::Cost::Interactive;
  vesk::auth::OpenMode open_mode = vesk::auth::OpenMode::ExistingOnly;
};

struct CommandShape {
  std::string_view name;
  std::size_t arguments;
  std::set<std::string_view> options;
  vesk::auth::OpenMode open_mode;
};

const CommandShape kCommands[] = {
    {"add", 1, {"database", "cost"}, vesk::auth::OpenMode::CreateIfMissing},
    {"remove", 1, {"database"}, vesk::auth::OpenMode::ExistingOnly},
    {"list", 0, {"database"}, vesk::auth::OpenMode::ExistingOnly},
    {"passwd", 1, {"database", "cost"}, vesk::auth::OpenMode::ExistingOnly},
};

// The process-wide settings that find the configuration file (config/store.h), accepted by every command.
const std::set<std::string_view> kConfigOptions = {"vesk.config.file", "vesk.config.path", "vesk.mode"};

// Checks the parsed line against the command's shape; an error message, or empty when it fits.
std::string understand(const vesk::args::ParsedLine& line, Invocation& out) {
  if (line.positional.size() < 2) return "no command given";
  out.command = line.positional[1];
  const CommandShape* shape = nullptr;
  for (const CommandShape& s : kCommands) {
    if (s.name == out.command) shape = &s;
  }
  if (!shape) return "unknown command \"" + out.command + "\"";
  out.open_mode = shape->open_mode;
  out.arguments.assign(line.positional.begin() + 2, line.positional.end());
  if (out.arguments.size() != shape->arguments) {
    return out.command + (shape->arguments ? " takes one EMAIL" : " takes no arguments");
  }
  for (const auto& [name, value] : line.options) {
    if (!shape->options.contains(name) && !kConfigOptions.contains(name))
      return "unknown option \"" + name + "\" for " + out.command;
  }
  if (auto database = line.get("database")) {
    if (database->empty()) return "--database needs a path";
    out.database = *database;
  }
  if (auto cost = line.get("cost")) {
    auto parsed = vesk::auth::ParseCost(*cost);
    if (!parsed) return "--cost must be interactive or min, not \"" + *cost + "\"";
    out.cost = *parsed;
  }
  return {};
}

// The database the server would open: --database, else the configuration file's auth.database, else
// the default. Reads the file through the same store and reader as the server (no watch: one read).
std::pair<std::string, vesk::errors::ErrorPtr> database_path(const Invocation& inv) {
  if (inv.database) return {*inv.database, nullptr};
  vesk::config::StoreOptions options = vesk::config::StoreOptions::FromProcess();
  options.watch = false;
  vesk::config::Store store(std::move(options));
  vesk::config::AuthSettings settings;
  if (auto err = vesk::config::ReadAuthSettings(store, settings)) return {{}, err};
  return {settings.database.value_or(std::string(vesk::auth::kDefaultDatabasePath)), nullptr};
}

// add and passwd: the password from standard input's first line, then the store's change.
template <typename Change>
int with_password(const Change& change) {
  vesk::auth::Secret password;
  if (auto err = vesk::auth::ReadPasswordLine(vesk::platform::kStdinFd, "Password: ", password)) {
    return fail(err->text());
  }
  if (auto err = change(password.view())) return fail(err->text());
  return 0;
}

int add(UserStore& store, const Invocation& inv) {
  return with_password([&](std::string_view pw) { return store.Add(inv.arguments[0], pw, inv.cost); });
}

int passwd(UserStore& store, const Invocation& inv) {
  return with_password([&](std::string_view pw) { return store.SetPassword(inv.arguments[0], pw, inv.cost); });
}

int remove(UserStore& store, const Invocation& inv) {
  if (auto err = store.Remove(inv.arguments[0])) return fail(err->text());
  return 0;
}

int list(UserStore& store) {
  auto [emails, err] = store.List();
  if (err) return fail(err->text());
  for (const std::string& email : emails) std::cout << email << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("writing the list failed");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  vesk::args::SetProcessArguments(args);  // the configuration file's options, as the server reads them
  const vesk::args::ParsedLine line = vesk::args::Parse(args);
  if (line.has("h") || line.has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (line.has("version")) {
    std::cout << "vesk-users " << vesk::cli::Version() << "\n";
    return 0;
  }
  Invocation inv;
  if (std::string problem = understand(line, inv); !problem.empty()) return bad_command_line(problem);

  auto [database, config_err] = database_path(inv);
  if (config_err) return fail(config_err->text());
  auto [store, err] = vesk::auth::OpenUserStore(database, 1, inv.open_mode);
  if (err) return fail(err->text());
  if (inv.command == "add") return add(*store, inv);
  if (inv.command == "passwd") return passwd(*store, inv);
  if (inv.command == "remove") return remove(*store, inv);
  return list(*store);
}
