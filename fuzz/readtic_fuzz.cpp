// checkTick, then READTIC, on the input as the tick file C:\FIDO\IN\X.TIC,
// with FILE1.ZIP delivered, an open area UTILS and an area SECURE with a
// password, logging and CRC checking on. Each input is read twice: with
// unknown areas rejected and with them accepted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "fuzz/fuzz_bbs.h"
#include "processor/loadcfg.h"
#include "processor/readtic.h"

namespace zel::fuzz {
namespace {

constexpr char kTickPath[] = "C:\\FIDO\\IN\\X.TIC";

struct Loaded {
  ConfigHeader header;
  AreaTable areas;
  std::string inboundDir;
};

const Loaded& loaded() {
  static const Loaded l = [] {
    Run run(FuzzBbs::instance().seams());
    LOADCFG(run, kConfigPath);
    return Loaded{run.header, run.areas, run.inboundDir};
  }();
  return l;
}

void readOnce(const uint8_t* data, size_t size, bool unknownAccepted) {
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.clearFolder("fido/in", "FILE1.ZIP");
  std::remove("ZELTRAN.LOG");
  bbs.writeFile("fido/in/X.TIC", data, size);

  Run run(bbs.seams());
  run.header = loaded().header;
  run.areas = loaded().areas;
  run.inboundDir = loaded().inboundDir;
  run.header.setInteger(layout::header::kUnknownAreas, unknownAccepted ? kFlagTrue : kFlagFalse);
  // The read-only check first: it must change nothing and decide as
  // READTIC then does.
  std::optional<TickRead> checked;
  try {
    checked = checkTick(run, kTickPath);
  } catch (const FileError&) {
  }
  if (!EXISTS(run.fs, kTickPath, kAttrFiles) || EXISTS(run.fs, "ZELTRAN.LOG", kAttrFiles)) {
    broken("the check changed a file");
  }
  bool failed = false;
  std::string failedPath;
  TickRead read;
  try {
    read = READTIC(run, kTickPath);
  } catch (const FileError& e) {
    failed = true;
    failedPath = e.path();
  }
  if (checked && !failed) {
    const Rejection* a = std::get_if<Rejection>(&*checked);
    const Rejection* b = std::get_if<Rejection>(&read);
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && a->reason != b->reason)) {
      broken("check and READTIC disagree");
    }
  }
  // Past the keyword check the reader works on the delivered file: a
  // rejection is about it, and a failure names it.
  const ParsedTick parsed = parseTick(std::string_view(reinterpret_cast<const char*>(data), size), run.areas);
  const std::string& fileName = parsed.tick.fileName;
  const Rejection* rejection = failed ? nullptr : std::get_if<Rejection>(&read);
  const bool namePassed = !fileName.empty() && (failed ? equalsIgnoreCase(failedPath, run.inboundDir + fileName)
                                                       : rejection == nullptr || rejection->filePath != kTickPath);
  if (namePassed && (!isPlainFileName(fileName) || hasWildcards(fileName))) broken("unsafe file name accepted");
  if (failed) return;

  const Tick* tick = std::get_if<Tick>(&read);
  if (std::getenv("ZEL_FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "unknown %s: %s area [%s] file [%s] crc [%s]\n", unknownAccepted ? "accepted" : "rejected",
                 tick != nullptr ? "accepted" : "rejected", parsed.tick.area.c_str(), fileName.c_str(),
                 parsed.tick.crc.c_str());
  }
  // A rejected tick file is renamed away (unless it waits for its file); an
  // accepted one names a plain file of the inbound folder that exists and is
  // left in place.
  const bool tickLeft = EXISTS(run.fs, kTickPath, kAttrFiles);
  if (tick == nullptr) {
    // One waiting for its file stays as it is.
    if (std::get<Rejection>(read).held) {
      if (!tickLeft) broken("waiting tick file moved");
      return;
    }
    const std::string& renamedTo = std::get<Rejection>(read).renamedTo;
    if (renamedTo.empty() || !EXISTS(run.fs, renamedTo, kAttrFiles)) broken("rejected tick file not renamed");
    if (tickLeft) broken("rejected tick file left in place");
    return;
  }
  for (const char* reason : {"ERR", "FIL", "PWD", "UNK", "CRC"}) {
    if (EXISTS(run.fs, std::string("C:\\FIDO\\IN\\X.") + reason, kAttrFiles)) broken("accepted tick file renamed");
  }
  if (!tickLeft) broken("accepted tick file gone");
  if (tick->fileName != fileName || tick->area != parsed.tick.area) broken("reader and parser disagree");
  // The delivered file may lie under the tick's long name (Lfile).
  if (!EXISTS(run.fs, tick->sourcePath, kAttrFiles)) broken("missing delivered file accepted");
  if (tick->sizeText.empty()) broken("accepted without a size");
}

}  // namespace
}  // namespace zel::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel::fuzz::prepareProcess(argc, argv);
  zel::fuzz::loaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::readOnce(data, size, false);
  zel::fuzz::readOnce(data, size, true);
  return 0;
}
