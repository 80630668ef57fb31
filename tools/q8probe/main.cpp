/*
 * Runs the subcommand named by the first argument, looked up in a table that the registrations
 * fill before main starts; a missing or unknown name prints every usage line and exits with
 * kExitUsage.
 */
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

struct Entry {
  const char* usage;
  Command command;
};

// Built on first use: registrations run during static initialisation, in no fixed order.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

int Usage() {
  std::fprintf(stderr, "usage: q8probe COMMAND ARGS...\n");
  for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  q8probe %s\n", entry.usage);
  return kExitUsage;
}

}  // namespace

Registration::Registration(const char* name, const char* usage, Command command) {
  // A name registered twice keeps the later entry. The usage pointer is stored without copying, so
  // its text must outlive the table.
  Commands()[name] = Entry{usage, command};
}

}  // namespace q8probe

int main(int argc, char** argv) {
  if (argc < 2) return q8probe::Usage();
  auto it = q8probe::Commands().find(argv[1]);
  if (it == q8probe::Commands().end()) return q8probe::Usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second.command(args);
}
