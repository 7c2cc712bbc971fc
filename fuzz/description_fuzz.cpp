// The DIR listing entry built from a description: the input as FILE_ID.DIZ
// (kind 1), as DESC.SDI (kind 2) and its first line as the tick description
// (kind 0), each previewed (SHOWDIR) and appended (DIRENTRY) as an import
// does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file_error.h"
#include "fuzz/fuzz_bbs.h"
#include "processor/direntry.h"

namespace zel::fuzz {
namespace {

constexpr char kDirFile[] = "C:\\PCB\\UTILS.DIR";

// Every entry line ends in CR LF and holds no other line end, so a
// description can never add or break listing lines of its own.
void checkListing(const std::string& listing) {
  if (listing.size() < 2 || listing.compare(listing.size() - 2, 2, "\r\n") != 0) broken("entry without CR LF");
  if (const char* fault = loneLineEnd(listing)) broken(std::string(fault) + " in the listing");
}

void entryOnce(Run& run, int dizKind, const std::string& description) {
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.clearFolder("pcb");
  DirEntryInput in = file1Entry(run, dizKind, description);
  try {
    SHOWDIR(run, in, run.descTail);
    DIRENTRY(run, kDirFile, in, run.descTail);
  } catch (const FileError&) {
    return;
  }
  if (dizKind == 2 && !run.descTail.empty()) broken("split tail left over");
  checkListing(readWholeFile(run.fs, kDirFile));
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
  bbs.writeFile("work/FILE_ID.DIZ", data, size);
  bbs.writeFile("work/DESC.SDI", data, size);
  zel::Run run(bbs.seams());
  entryOnce(run, 1, "");
  entryOnce(run, 2, "");
  // A tick description is one line of the tick file.
  const std::string input(reinterpret_cast<const char*>(data), size);
  entryOnce(run, 0, input.substr(0, input.find_first_of("\r\n")));
  return 0;
}
