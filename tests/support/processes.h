// Checks on processes that a test's children started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zel::testing {

// True once the process has ended (a zombie counts as ended), waiting up to
// a second for a killed one to go.
bool processEndsSoon(pid_t pid);

// Runs a program found on PATH with these argv words, its output thrown
// away; its exit code, or -1 when it could not be run.
int runQuietly(const std::vector<std::string>& argv);

}  // namespace zel::testing
