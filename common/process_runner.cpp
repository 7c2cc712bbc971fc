#include "common/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/archivers.h"
#include "common/dos_path.h"
#include "common/file_error.h"

extern char** environ;

namespace zel {

ParsedCommand parseCommandLine(const std::string& commandLine) {
  ParsedCommand parsed;
  bool redirectNext = false;
  size_t i = 0;
  while (i < commandLine.size()) {
    char c = commandLine[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '>') {
      redirectNext = true;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < commandLine.size() && commandLine[end] != ' ' && commandLine[end] != '\t' &&
           commandLine[end] != '>') {
      ++end;
    }
    std::string word = commandLine.substr(i, end - i);
    if (redirectNext) {
      parsed.redirectTo = word;
      redirectNext = false;
    } else {
      parsed.words.push_back(word);
    }
    i = end;
  }
  return parsed;
}

bool looksLikeDosPath(const std::string& word) {
  return driveLetter(word).has_value() || word.find('\\') != std::string::npos;
}

namespace {

class HostProcessRunner : public ProcessRunner {
 public:
  using ProcessRunner::run;
  RunResult run(const ParsedCommand& parsed) override {
    RunResult result;
    if (parsed.words.empty()) {
      result.error = "empty command";
      return result;
    }
    auto onPath = [this](const std::string& program) { return foundOnPath(program); };
    if (std::optional<RunResult> builtIn = runBuiltInArchiver(parsed, onPath)) return *builtIn;
    std::vector<std::string> args;
    try {
      for (const std::string& word : parsed.words) {
        args.push_back(looksLikeDosPath(word) || word.find('/') != std::string::npos ? hostPath(word) : word);
      }
    } catch (const FileError& e) {
      result.error = e.what();
      return result;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string redirect;
    if (!parsed.redirectTo.empty()) {
      try {
        redirect = hostPath(parsed.redirectTo);
      } catch (const FileError& e) {
        posix_spawn_file_actions_destroy(&actions);
        result.error = e.what();
        return result;
      }
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, redirect.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
      // Error messages too: on a terminal they would land in the full-screen display.
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    bool searchPath = args[0].find('/') == std::string::npos;
    int err = searchPath ? posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      result.error = args[0] + ": " + std::strerror(err);
      return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        result.error = std::strerror(errno);
        return result;
      }
    }
    result.started = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  // A run starts the same archiver for every tick file; PATH is searched
  // once for each name (and value of PATH), not each time.
  bool foundOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string key = std::string(path == nullptr ? "" : path) + '\0' + program;
    auto it = foundOnPath_.find(key);
    if (it == foundOnPath_.end()) it = foundOnPath_.emplace(std::move(key), findOnPath(program).has_value()).first;
    return it->second;
  }

  std::unordered_map<std::string, bool> foundOnPath_;
};

}  // namespace

ProcessRunner& hostProcessRunner() {
  static HostProcessRunner runner;
  return runner;
}

}  // namespace zel
