// q8probe: a thin command-line driver over the library, so that tests and scripts can act on real
// files from another process. Each subcommand lives in its own source file and registers itself.
#pragma once

#include <string>
#include <vector>

namespace q8probe {

// Runs one subcommand; args are the words after the subcommand's name. The result is the exit
// status of the process.
using Command = int (*)(const std::vector<std::string>& args);

struct Registration {
  Registration(const char* name, const char* usage, Command command);
};

}  // namespace q8probe

// Registers a subcommand: Q8PROBE_COMMAND(hold, "hold PATH ACCESS SHARE [SECONDS]", RunHold);
#define Q8PROBE_COMMAND(name, usage, fn) \
  static ::q8probe::Registration q8probe_registration_##name(#name, usage, fn)
