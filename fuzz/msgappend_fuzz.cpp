// The message work file: the input as the bytes of a FILE_ID.DIZ (kind 1),
// of a DESC.SDI (kind 2) and its first line as the tick description (kind
// 0), each appended by MSGAPPEND as an import does, then the work file
// posted by MSGPOST into an empty message base.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/coding.h"
#include "common/file_error.h"
#include "fuzz/fuzz_bbs.h"
#include "processor/direntry.h"
#include "processor/msgappend.h"
#include "processor/msgbase_layout.h"
#include "processor/msgpost.h"

namespace zel::fuzz {
namespace {

namespace mb = msgbase;

constexpr char kWorkFile[] = "UTILS.MSG";
constexpr char kBase[] = "C:\\PCB\\MSGS";

// Each entry is whole lines ended by CR LF, with no other line end, and
// followed by an empty line, so MSGPOST can cut the file between entries.
void checkEntry(const std::string& entry) {
  if (entry.size() < 4 || entry.compare(entry.size() - 4, 4, "\r\n\r\n") != 0) broken("entry without its empty line");
  if (const char* fault = loneLineEnd(entry)) broken(std::string(fault) + " in the work file");
}

void appendOnce(Run& run, int dizKind, const std::string& description, const std::string& file) {
  std::string descTail;
  DirEntryInput in = file1Entry(dizKind, description, descTail);
  in.dizText = file;
  const std::string before = readWholeFile(run.fs, kWorkFile);
  try {
    MSGAPPEND(run, 1, in, descTail);
  } catch (const FileError&) {
    return;
  }
  if (dizKind == 2 && !descTail.empty()) broken("split tail left over");
  const std::string after = readWholeFile(run.fs, kWorkFile);
  if (after.compare(0, before.size(), before) != 0) broken("work file changed before the new entry");
  checkEntry(after.substr(before.size()));
  if (dizKind != 0 && hasControlByte(after)) broken("control byte from the description file in the work file");
}

// The posted base is its header, then whole messages back to back, as many
// as its highest number says, each as long as its block count.
void checkBase(Run& run) {
  const std::string base = readWholeFile(run.fs, kBase);
  if (base.size() % mb::kBlockSize != 0) broken("base not whole blocks");
  const auto* bytes = reinterpret_cast<const uint8_t*>(base.data());
  const int32_t highest = decodeMbf(bytes + mb::base::kHighest.offset);
  if (decodeMbf(bytes + mb::base::kLowest.offset) != 1) broken("lowest number not 1");
  if (decodeMbf(bytes + mb::base::kActive.offset) != highest) broken("active count differs from highest");
  size_t at = mb::kBlockSize;
  int32_t count = 0;
  while (at < base.size()) {
    ++count;
    if (decodeMbf(bytes + at + mb::message::kNumber.offset) != count) broken("message numbers not consecutive");
    const size_t blocks = bytes[at + mb::message::kBlocks.offset];
    if (blocks < 2) broken("message without a text block");
    at += blocks * mb::kBlockSize;
  }
  if (at != base.size()) broken("block counts do not fill the base");
  if (count != highest || count < 1) broken("message count differs from the header");
  if (readWholeFile(run.fs, indexFileName(kBase, ".NDX")).size() != static_cast<size_t>(count) * mb::ndx::kEntrySize) {
    broken("index size differs from the message count");
  }
}

}  // namespace
}  // namespace zel::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zel::fuzz::prepareProcess(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::fuzz;
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.clearFolder("work", "ZEL.CFG");
  bbs.clearFolder("pcb");
  bbs.writeFile("work/UTILS.MSG", nullptr, 0);
  // An empty base: highest, lowest and active numbers 0.
  const std::string emptyBase = std::string(12, '\0') + std::string(116, ' ');
  bbs.writeFile("pcb/MSGS", reinterpret_cast<const uint8_t*>(emptyBase.data()), emptyBase.size());

  zel::Run run(bbs.seams());
  run.header = bbs.standardConfig().header;
  run.areas.entries = {zel::Area{}, zel::Area{"UTILS", "", "", "", kBase, "ALL", "", 0},
                       zel::Area{"UNKNOWN", "", "", "", "", "", "", 0}};
  const std::string input(reinterpret_cast<const char*>(data), size);
  appendOnce(run, 1, "", input);
  appendOnce(run, 2, "", input);
  appendOnce(run, 0, input.substr(0, input.find_first_of("\r\n")), "");
  try {
    zel::MSGPOST(run, "01-22-93", zel::PostOptions{std::chrono::milliseconds(0)});
  } catch (const zel::FileError&) {
    return 0;
  }
  checkBase(run);
  return 0;
}
