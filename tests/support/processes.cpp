#include "tests/support/processes.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace zel::testing {

namespace {

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name in parentheses.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

bool processEndsSoon(pid_t pid) {
  for (int i = 0; i < 100 && running(pid); ++i) ::usleep(10'000);
  return !running(pid);
}

}  // namespace zel::testing
