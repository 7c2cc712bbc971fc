// Child processes. No command line is ever handed to a shell: the runner
// splits the DOS command line into words, handles "> file" itself, turns
// words that are DOS paths into host paths and starts the program with an
// argument vector, waiting for it to end.
#pragma once

#include <string>
#include <vector>

namespace zel {

struct ParsedCommand {
  std::vector<std::string> words;  // program first
  std::string redirectTo;          // empty: no "> file"
};

// Splits at blanks and tabs; "> file" and ">file" become the redirection.
ParsedCommand parseCommandLine(const std::string& commandLine);

struct RunResult {
  bool started = false;
  int exitCode = -1;
  std::string error;  // why it could not be started
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Words that are DOS paths are passed to the program as host paths.
  virtual RunResult run(const ParsedCommand& command) = 0;

  RunResult run(const std::string& commandLine) { return run(parseCommandLine(commandLine)); }
};

// The real runner (posix_spawn). A program word without a separator is
// looked up on PATH; with one it is a path. The six archivers of the extract
// commands are built in (archivers.h). "> file" takes standard error too.
ProcessRunner& hostProcessRunner();

// True for a word that names a DOS path: a drive letter or a backslash.
bool looksLikeDosPath(const std::string& word);

}  // namespace zel
