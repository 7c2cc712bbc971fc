/*
 * Starts zelcfg. Command-line modes other than editing run straight on the host file system and
 * the standard streams. The editor needs a terminal of at least 80 by 24 and runs the screens
 * through runZelcfg.
 */
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/file_system.h"
#include "manager/zelcfg.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const zel::ManagerCommandLine cmd = zel::parseManagerArguments(args);
  // Everything but the editor works without a terminal.
  if (cmd.mode != zel::ManagerMode::kEdit) {
    return zel::runManagerCommand(zel::hostFileSystem(), cmd, std::cin, std::cout, std::cerr);
  }
  std::unique_ptr<zel::Console> console = zel::makeHostConsole();
  if (!console->isTerminal()) {
    std::fputs("zelcfg: needs a terminal; run it in a terminal window of at least 80 x 24\n", stderr);
    return 1;
  }
  if (console->tooSmall()) {
    // The console is finished and destroyed first, so the message prints after the terminal is
    // given back.
    console->finish("");
    console.reset();
    std::fputs("zelcfg: the terminal is smaller than 80 columns x 24 rows; enlarge it and start again\n", stderr);
    return 1;
  }
  // A window made smaller later asks to be enlarged instead of cutting the
  // screens off.
  console->holdWhileTooSmall();
  zel::installStopSignals();
  zel::Manager manager(*console, zel::hostFileSystem());
  const int code = zel::runZelcfg(manager, cmd);
  console->finish("");
  console.reset();
  // Collected notes, such as unmapped drives, are printed once the screen is gone, so they stay
  // visible.
  for (const std::string& line : manager.errors) std::fprintf(stderr, "%s\n", line.c_str());
  return code;
}
