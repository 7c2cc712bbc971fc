// A small BBS on disk shared by the fuzz targets: one temporary folder per
// process, mapped as drive C: and removed at exit, with the work folder as
// the current directory, plus host seams that do nothing visible.
//
//   C:\FIDO\IN\          inbound, holds FILE1.ZIP ("123456789", CRC CBF43926)
//   C:\FILES\UTILS\      area UTILS
//   C:\FILES\SECURE\     area SECURE, password SECRET
//   C:\FILES\DEFAULT\    unknown areas
//   C:\PCB\UTILS.DIR, C:\PCB\SECURE.DIR, C:\PCB\DEFAULT.DIR
//   C:\WORK\             current directory, ZEL.CFG
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/archivers.h"
#include "common/clock.h"
#include "common/config_file.h"
#include "common/console.h"
#include "common/host_file_system.h"
#include "common/process_runner.h"
#include "processor/direntry.h"
#include "processor/run.h"

namespace zel::fuzz {

inline constexpr char kConfigPath[] = "C:\\WORK\\ZEL.CFG";
inline constexpr char kDeliveredContent[] = "123456789";

class SilentConsole : public Console {
 public:
  int pollKey() override { return kNoKey; }
  int waitKey() override { return kKeyEsc; }
  void beep() override {}
  void tone(int, int) override {}
  void printLine(std::string_view) override {}
  void refresh(bool) override {}
  void finish(std::string_view) override {}
  bool isTerminal() const override { return false; }
};

// Starts nothing: no reader under test should run a program.
class RefusingRunner : public ProcessRunner {
 public:
  RunResult run(const ProcessRequest&) override {
    RunResult refused;
    refused.error = "not in a fuzz run";
    return refused;
  }
};

class FuzzBbs {
 public:
  // The tree is made on the first call; later calls return the same one.
  static FuzzBbs& instance();

  // Host path of a path below the root, in the case given ("fido/in/X.TIC").
  std::string host(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  // The configuration of the tree: logging, CRC and DIZ checking on.
  ConfigFile standardConfig() const;
  Host seams() { return Host{fs(), clock_, runner_, archives_, console_}; }
  // Removes what a run may have left in a folder below the root, except
  // the named file.
  void clearFolder(std::string_view relative, std::string_view keep = "") const;
  void writeFile(std::string_view relative, const uint8_t* data, size_t size) const;

 private:
  FuzzBbs();
  FileSystem& fs() { return *fs_; }

  std::string root_;
  std::unique_ptr<HostFileSystem> fs_;
  FixedClock clock_;
  RefusingRunner runner_;
  // ZIP and LZH are read in-process; other kinds find no program to run.
  HostArchiveReader archives_{runner_};
  SilentConsole console_;
};

// For LLVMFuzzerInitialize: makes libFuzzer's path arguments absolute (the
// tree becomes the current directory), sends crash reproducers to the
// folder the run was started in unless told otherwise, and makes the tree.
void prepareProcess(int* argc, char*** argv);

// The listing input of FILE1.ZIP in area UTILS with this description, split
// as the import step splits a tick file's description (the rest goes to
// descTail).
DirEntryInput file1Entry(int dizKind, const std::string& description, std::string& descTail);

// Reports a broken property as "<target>: what" and aborts, so that libFuzzer
// keeps the input.
[[noreturn]] void broken(const char* what);
[[noreturn]] void broken(const std::string& what);

// "lone CR" or "lone LF" for the first line end of text that is not part of
// a CR LF pair; nullptr when there is none.
const char* loneLineEnd(std::string_view text);
// True when text holds a byte below 20h other than CR and LF, or 7Fh.
bool hasControlByte(std::string_view text);

}  // namespace zel::fuzz
