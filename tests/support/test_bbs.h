// A small BBS on disk for tests: a temporary folder mapped as drive C:
// (host names in lower case, as a mailer writes them), a work folder as the
// current directory, a fixed clock, a scripted console, a recording process
// runner (for the batch file), the real archive reader and the
// fault-injecting file system over the real one.
//
//   C:\FIDO\IN\          inbound       (host fido/in)
//   C:\FILES\UTILS\      area UTILS    (host files/utils)
//   C:\FILES\SECURE\     area SECURE, password SECRET
//   C:\FILES\DEFAULT\    unknown areas
//   C:\PCB\UTILS.DIR, C:\PCB\SECURE.DIR, C:\PCB\DEFAULT.DIR
//   C:\WORK\             current directory (ZELTRAN.LOG, ZELTRAN.ERR, ...)
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/host_file_system.h"
#include "processor/run.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace zel::testing {

class RecordingRunner : public ProcessRunner {
 public:
  RunResult run(const ProcessRequest& request) override {
    requests.push_back(request);
    return next;
  }
  std::vector<ProcessRequest> requests;
  RunResult next{true, 0, 0, "", "", ""};
};

// Answers from a table of members (anything else is absent), or hands the
// question to another reader; remembers every question.
class FakeArchiveReader : public ArchiveReader {
 public:
  struct Call {
    ArchiveKind kind;
    std::string path;
    std::string member;
    size_t cap;
  };
  MemberRead readMember(ArchiveKind kind, const std::string& path, std::string_view member, size_t cap) override {
    calls.push_back({kind, path, std::string(member), cap});
    if (delegate != nullptr) return delegate->readMember(kind, path, member, cap);
    const auto it = answers.find(std::string(member));
    return it == answers.end() ? MemberRead{} : it->second;
  }
  std::vector<Call> calls;
  std::map<std::string, MemberRead> answers;
  ArchiveReader* delegate = nullptr;
};

struct TestArea {
  std::string name;
  std::string dosDir;
  std::string pcbDirFile;
  std::string password;
  std::string msgBase;
};

// The bytes writeConfigFile gives a new file: the header with areaCount set
// to the number of areas, then the areas.
std::string configBytes(const ConfigFile& config);

// The CRC-32 of data as a tick file's Crc line gives it (hex, no leading zeros).
std::string crcText(const std::string& data);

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

  Host hostSeams() { return Host{fs, clock, *processRunner, *archiveReader, console}; }
  std::unique_ptr<Run> makeRun() { return std::make_unique<Run>(hostSeams()); }

  TempDir dir;
  // Drive D:, empty, for files placed on a second drive.
  TempDir driveD;
  ScopedEnv driveC;
  ScopedCwd cwd;
  FixedClock clock;
  ScriptedConsole console;
  RecordingRunner runner;
  ProcessRunner* processRunner = &runner;  // tests of real child processes point it at the host runner
  HostArchiveReader archives{hostProcessRunner()};
  ArchiveReader* archiveReader = &archives;  // the real archivers unless a test fakes them
  // The host's file services on drives C: and D:; fs wraps them.
  std::unique_ptr<HostFileSystem> hostFs;
  FaultFileSystem fs;
};

}  // namespace zel::testing
