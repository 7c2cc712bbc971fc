// Checks on processes that a test's children started.
#pragma once

#include <sys/types.h>

namespace zel::testing {

// True once the process has ended (a zombie counts as ended), waiting up to
// a second for a killed one to go.
bool processEndsSoon(pid_t pid);

}  // namespace zel::testing
