// The DIR listing entry built from a description: the input as the bytes of
// a FILE_ID.DIZ (kind 1), of a DESC.SDI (kind 2) and its first line as the
// tick description (kind 0), each previewed (SHOWDIR) and appended
// (DIRENTRY) as an import does.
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
// description can never add or break listing lines of its own; a
// description file's other control bytes are blanks by then.
void checkListing(const std::string& listing, int dizKind) {
  if (listing.size() < 2 || listing.compare(listing.size() - 2, 2, "\r\n") != 0) broken("entry without CR LF");
  if (const char* fault = loneLineEnd(listing)) broken(std::string(fault) + " in the listing");
  if (dizKind != 0 && hasControlByte(listing)) broken("control byte from the description file in the listing");
}

void entryOnce(Run& run, int dizKind, const std::string& description, const std::string& file) {
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.clearFolder("pcb");
  std::string descTail;
  DirEntryInput in = file1Entry(dizKind, description, descTail);
  in.dizText = file;
  try {
    SHOWDIR(run, in, descTail);
    DIRENTRY(run, kDirFile, in, descTail);
  } catch (const FileError&) {
    return;
  }
  if (dizKind == 2 && !descTail.empty()) broken("split tail left over");
  checkListing(readWholeFile(run.fs, kDirFile), dizKind);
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
  zel::Run run(bbs.seams());
  const std::string input(reinterpret_cast<const char*>(data), size);
  entryOnce(run, 1, "", input);
  entryOnce(run, 2, "", input);
  // A tick description is one line of the tick file.
  entryOnce(run, 0, input.substr(0, input.find_first_of("\r\n")), "");
  return 0;
}
