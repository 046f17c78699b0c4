// vesk-users: adds, removes and lists the users of a vesk credential database.
//
// Exit status: 0 on success, 1 when the operation fails (duplicate or missing user, database that cannot
// be opened, no password), 2 for a command line that cannot be understood.
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "auth/credential_store.h"
#include "auth/user_store.h"
#include "auth/password_input.h"
#include "args/parser.h"
#include "platform/terminal_input.h"

namespace {

using CredentialStore = vesk::auth::UserStore;

constexpr std::string_view kUsage =
    "USAGE\n"
    "    vesk-users add EMAIL [--database PATH] [--cost interactive|min]\n"
    "    vesk-users remove EMAIL [--database PATH]\n"
    "    vesk-users list [--database PATH]\n"
    "\n"
    "OPTIONS\n"
    "    --database PATH   the user database; created when missing (default users.db)\n"
    "    --cost COST       hashing cost of the new password: interactive (default), or min for tests only\n"
    "    -h, --help        show this help\n"
    "\n"
    "add reads the password from the first line of standard input; on a terminal it is not echoed.\n"
    "Emails are stored and matched exactly as given.\n";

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
  std::string database{vesk::auth::kDefaultDatabasePath};
  vesk::auth::Cost cost = vesk::auth::Cost::Interactive;
};

struct CommandShape {
  std::string_view name;
  std::size_t arguments;
  std::set<std::string_view> options;
};

const CommandShape kCommands[] = {
    {"add", 1, {"database", "cost"}},
    {"remove", 1, {"database"}},
    {"list", 0, {"database"}},
};

// Checks the parsed line against the command's shape; an error message, or empty when it fits.
std::string understand(const vesk::args::ParsedLine& line, Invocation& out) {
  if (line.positional.size() < 2) return "no command given";
  out.command = line.positional[1];
  const CommandShape* shape = nullptr;
  for (const CommandShape& s : kCommands) {
    if (s.name == out.command) shape = &s;
  }
  if (!shape) return "unknown command \"" + out.command + "\"";
  out.arguments.assign(line.positional.begin() + 2, line.positional.end());
  if (out.arguments.size() != shape->arguments) {
    return out.command + (shape->arguments ? " takes one EMAIL" : " takes no arguments");
  }
  for (const auto& [name, value] : line.options) {
    if (!shape->options.contains(name)) return "unknown option \"" + name + "\" for " + out.command;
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

int add(CredentialStore& store, const Invocation& inv) {
  vesk::auth::Secret password;
  if (auto err = vesk::auth::ReadPasswordLine(vesk::platform::kStdinFd, "Password: ", password)) {
    return fail(err->text());
  }
  if (auto err = store.Add(inv.arguments[0], password.view(), inv.cost)) return fail(err->text());
  return 0;
}

int remove(CredentialStore& store, const Invocation& inv) {
  if (auto err = store.Remove(inv.arguments[0])) return fail(err->text());
  return 0;
}

int list(CredentialStore& store) {
  auto [emails, err] = store.List();
  if (err) return fail(err->text());
  for (const std::string& email : emails) std::cout << email << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("writing the list failed");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const vesk::args::ParsedLine line = vesk::args::Parse(args);
  if (line.has("h") || line.has("help")) {
    std::cout << kUsage;
    return 0;
  }
  Invocation inv;
  if (std::string problem = understand(line, inv); !problem.empty()) return bad_command_line(problem);

  auto [store, err] = vesk::auth::OpenUserStore(inv.database);
  if (err) return fail(err->text());
  if (inv.command == "add") return add(*store, inv);
  if (inv.command == "remove") return remove(*store, inv);
  return list(*store);
}
