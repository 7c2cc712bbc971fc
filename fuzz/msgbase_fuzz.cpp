// The message base header reader: MSGPOST over a base, its .NDX and .IDX
// and a work file, all from the input. Layout: one byte of switches, three
// 16-bit little-endian lengths (base, .NDX, .IDX, each cut to what is
// left), those three files, and the rest as the work file.
//   switches bit 0: the .NDX exists   bit 1: the .IDX exists (PCBoard 15)
//            bit 2: private           bit 3: echoed
//            bit 4: no recipient
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/file_error.h"
#include "fuzz/fuzz_bbs.h"
#include "processor/msgbase_layout.h"
#include "processor/msgpost.h"

namespace zel::fuzz {
namespace {

namespace mb = msgbase;

constexpr char kBase[] = "C:\\PCB\\MSGS";

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t length() { return byte() | static_cast<size_t>(byte()) << 8; }
  std::string take(size_t n) {
    n = std::min(n, size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::string rest() { return take(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void put(FuzzBbs& bbs, const char* relative, const std::string& content) {
  bbs.writeFile(relative, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

std::string hostContent(FuzzBbs& bbs, const char* relative) {
  std::error_code ec;
  if (!std::filesystem::exists(bbs.host(relative), ec)) return {};
  FILE* f = std::fopen(bbs.host(relative).c_str(), "rb");
  if (f == nullptr) return {};
  std::string s;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, got);
  std::fclose(f);
  return s;
}

// A post writes only the base and its two indexes: the message folder holds
// nothing else afterwards, and the work folder keeps the work file.
void checkFolders(FuzzBbs& bbs, bool idxGiven) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.host("pcb"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "MSGS" || name == "MSGS.NDX" || (idxGiven && name == "MSGS.IDX")) continue;
    if (name == "utils.dir" || name == "secure.dir" || name == "default.dir") continue;
    std::fprintf(stderr, "msgbase_fuzz: unexpected file %s\n", name.c_str());
    std::abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(bbs.host("work"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "ZEL.CFG" && name != "UTILS.MSG") {
      std::fprintf(stderr, "msgbase_fuzz: unexpected file %s in the work folder\n", name.c_str());
      std::abort();
    }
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
  namespace mb = zel::msgbase;
  FuzzBbs& bbs = FuzzBbs::instance();
  bbs.clearFolder("work", "ZEL.CFG");
  bbs.clearFolder("pcb");

  Input in(data, size);
  const uint8_t switches = in.byte();
  const size_t baseLength = in.length();
  const size_t ndxLength = in.length();
  const size_t idxLength = in.length();
  const std::string base = in.take(baseLength);
  const std::string ndx = in.take(ndxLength);
  const std::string idx = in.take(idxLength);
  const std::string work = in.rest();
  const bool idxGiven = (switches & 2) != 0;
  put(bbs, "pcb/MSGS", base);
  if ((switches & 1) != 0) put(bbs, "pcb/MSGS.NDX", ndx);
  if (idxGiven) put(bbs, "pcb/MSGS.IDX", idx);
  put(bbs, "work/UTILS.MSG", work);

  zel::Run run(bbs.seams());
  run.header = bbs.standardConfig().header;
  const std::string to = (switches & 16) != 0 ? "" : "ALL";
  const std::string security = (switches & 4) != 0 ? "*" : "";
  run.areas.entries = {zel::Area{},
                       zel::Area{"UTILS", "", "", "", kBase, to, security, static_cast<int16_t>((switches & 8) != 0)},
                       zel::Area{"UNKNOWN", "", "", "", "", "", "", 0}};
  bool posted = true;
  try {
    zel::MSGPOST(run, "01-22-93", zel::PostOptions{std::chrono::milliseconds(0)});
  } catch (const zel::FileError&) {
    posted = false;
  }
  checkFolders(bbs, idxGiven);
  const std::string after = hostContent(bbs, "pcb/MSGS");
  if (base.size() < mb::kBlockSize) {
    // Too short to hold a header: refused and left alone.
    if (posted) broken("posted to a base without a header");
    if (after != base) broken("short base changed");
    return 0;
  }
  if (!posted) return 0;
  // The old messages and the header's other fields stay; messages only
  // add blocks after them.
  if (after.size() <= base.size()) broken("post added nothing");
  if (after.compare(mb::kBlockSize, base.size() - mb::kBlockSize, base, mb::kBlockSize, base.size() - mb::kBlockSize) !=
      0) {
    broken("old messages changed");
  }
  constexpr size_t kKept = mb::base::kActive.offset + mb::base::kActive.width;
  if (after.compare(kKept, mb::kBlockSize - kKept, base, kKept, mb::kBlockSize - kKept) != 0)
    broken("header fields changed");
  // A high message number puts the entry far into a sparse .NDX: look at
  // its size only.
  std::error_code ec;
  if (std::filesystem::file_size(bbs.host("pcb/MSGS.NDX"), ec) < mb::ndx::kEntrySize) broken("no index entry");
  return 0;
}
