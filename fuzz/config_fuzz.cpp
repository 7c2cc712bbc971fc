// readConfigFile and LOADCFG on the input as the configuration file
// C:\WORK\ZEL.CFG, in the tree of fuzz_bbs.h (the folders of its standard
// configuration exist, so a well-formed input can load completely).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/config_file.h"
#include "common/file_error.h"
#include "fuzz/fuzz_bbs.h"
#include "processor/loadcfg.h"

namespace zel::fuzz {
namespace {

// Tracing is on whenever the variable ZEL_FUZZ_TRACE is set, whatever its value, and then only
// adds lines on stderr.
bool tracing() { return std::getenv("ZEL_FUZZ_TRACE") != nullptr; }

// The status follows from the size and the area count alone.
void checkRead(const uint8_t* data, size_t size) {
  const ConfigReadResult read = readConfigFile(FuzzBbs::instance().seams().fs, kConfigPath);
  ConfigReadStatus expected = ConfigReadStatus::kOk;
  long count = 0;
  if (size < layout::kHeaderSize) {
    expected = ConfigReadStatus::kShortHeader;
  } else {
    const size_t at = layout::header::kAreaCount.offset;
    // The area count is a signed 16-bit little-endian value at its header offset: bytes 02 00 give
    // 2, bytes FF FF give -1 and so kNegativeCount.
    count = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
    if (count < 0) {
      expected = ConfigReadStatus::kNegativeCount;
    } else if (size < layout::kHeaderSize + static_cast<size_t>(count) * layout::kAreaRecordSize) {
      expected = ConfigReadStatus::kShortAreas;
    }
  }
  if (read.status != expected) broken("unexpected read status");
  if (expected == ConfigReadStatus::kOk && read.config.areas.size() != static_cast<size_t>(count)) {
    broken("area count differs from the header");
  }
}

void loadOnce(const uint8_t* data, size_t size) {
  FuzzBbs& bbs = FuzzBbs::instance();
  // The current directory is the work folder, so this clears the error file an earlier input may
  // have left before this one runs.
  std::remove("ZELTRAN.ERR");
  bbs.writeFile("work/ZEL.CFG", data, size);
  try {
    checkRead(data, size);
  } catch (const FileError&) {
    return;
  }

  Run run(bbs.seams());
  try {
    LOADCFG(run, kConfigPath);
  } catch (const ProgramExit& e) {
    if (tracing()) std::fprintf(stderr, "configuration error: %s\n", run.lastStatus.c_str());
    // Any configuration error must stop the program with exit code 1.
    if (e.code != 1) broken("configuration error with an exit code other than 1");
    return;
  } catch (const FileError&) {
    return;
  }
  if (tracing()) std::fprintf(stderr, "loaded: %d areas, inbound %s\n", run.areas.count(), run.inboundDir.c_str());
  if (run.inboundDir.empty()) broken("loaded without an inbound folder");
  // A loaded table holds at least two entries, and the one at unknownIndex is named UNKNOWN.
  if (run.areas.entries.size() < 2 || run.areas[run.areas.unknownIndex()].areaName != "UNKNOWN") {
    broken("area table without its UNKNOWN entry");
  }
}

}  // namespace
}  // namespace zel::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel::fuzz::prepareProcess(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::loadOnce(data, size);
  return 0;
}
