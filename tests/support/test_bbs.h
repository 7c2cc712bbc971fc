// A small BBS on disk for tests: a temporary folder mapped as drive C:
// (host names in lower case, as a mailer writes them), a work folder as the
// current directory, a fixed clock, a scripted console, a recording process
// runner and the fault-injecting file system over the real one.
//
//   C:\FIDO\IN\          inbound       (host fido/in)
//   C:\FILES\UTILS\      area UTILS    (host files/utils)
//   C:\FILES\SECURE\     area SECURE, password SECRET
//   C:\FILES\DEFAULT\    unknown areas
//   C:\PCB\UTILS.DIR, C:\PCB\SECURE.DIR, C:\PCB\DEFAULT.DIR
//   C:\WORK\             current directory (ZELTRAN.LOG, ZELTRAN.ERR, ...)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "processor/run.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace zel::testing {

class RecordingRunner : public ProcessRunner {
 public:
  using ProcessRunner::run;
  RunResult run(const ParsedCommand& command) override {
    std::string line;
    for (const std::string& word : command.words) line += (line.empty() ? "" : " ") + word;
    if (!command.redirectTo.empty()) line += " > " + command.redirectTo;
    commands.push_back(line);
    return next;
  }
  std::vector<std::string> commands;
  RunResult next{true, 0, ""};
};

struct TestArea {
  std::string name;
  std::string dosDir;
  std::string pcbDirFile;
  std::string password;
  std::string msgBase;
};

// 22 January 1993, 02:15:07.
LocalDateTime testTime();

class TestBbs {
 public:
  TestBbs();

  // Host path of a DOS path on drive C: the existing file whatever its case,
  // else the lower-case name ("C:\FIDO\IN\X.TIC" -> fido/in/x.tic).
  std::string host(const std::string& dosPath) const;
  // Writes a file given by its DOS path; the host name is in lower case.
  void put(const std::string& dosPath, std::string_view content) const;
  std::string get(const std::string& dosPath) const;
  bool has(const std::string& dosPath) const;

  // The configuration of the tree above: two areas, switches at their
  // defaults of a new file (logging on, CRC on, DIZ on, Move, Overwrite).
  ConfigFile standardConfig() const;
  static AreaRecord areaRecord(const TestArea& area);
  // Writes config to C:\WORK\ZEL.CFG and returns that DOS path.
  std::string writeConfig(const ConfigFile& config) const;

  Host hostSeams() { return Host{fs, clock, *processRunner, console}; }
  std::unique_ptr<Run> makeRun() { return std::make_unique<Run>(hostSeams()); }

  TempDir dir;
  ScopedEnv driveC;
  ScopedCwd cwd;
  FixedClock clock;
  ScriptedConsole console;
  RecordingRunner runner;
  ProcessRunner* processRunner = &runner;  // tests of real child processes point it at the host runner
  FaultFileSystem fs;
};

}  // namespace zel::testing
