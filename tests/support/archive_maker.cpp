/*
 * Builds archive bytes for tests in three ways: by staging members in a temporary directory and
 * running an external archiver there, by reading a fixture file, or by hand-assembling a ZIP whose
 * one member inflates to zeros. makeArchive stages files with putMember, builds the tool's
 * argument list and runs it through runIn, which throws when the tool is missing or exits
 * non-zero. zipBomb pairs deflatedZeros, which drives BitWriter to emit one fixed-Huffman deflate
 * block, with a CRC computed over the zeros in chunks and little-endian headers written by le16
 * and le32.
 */
#include "tests/support/archive_maker.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "processor/filecrc.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace zel::testing {

const char kZooFixtureDiz[] = "Zeltran ZOO test archive\r\nStored member, no compression\r\n";

namespace {

// Runs argv in dir; throws with the tool's output when it cannot start or
// fails.
void runIn(const std::string& dir, const std::vector<std::string>& argv) {
  // Checking PATH first turns a missing archiver into a message that names it.
  if (!toolInstalled(argv[0])) throw std::runtime_error(argv[0] + " is not installed: run scripts/deps.sh");
  const ChildResult r = runChild({.argv = argv, .dir = dir, .err = Err::kWithOutput});
  // Both captured streams go into the message, so the test log shows why the tool refused.
  if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.out + r.err);
}

void putMember(const TempDir& stage, const ArchiveMember& m) {
  const std::filesystem::path path = stage / m.name;
  // Parent folders are made first, so a nested name such as "docs/file_id.diz" needs no separate
  // folder member.
  std::filesystem::create_directories(path.parent_path());
  if (!m.name.empty() && m.name.back() == '/') {
    std::filesystem::create_directories(path);
  } else if (m.link) {
    // The content becomes the link's target, not file data.
    std::filesystem::create_symlink(m.content, path);
  } else {
    writeHostFile(path.string(), m.content);
  }
}

// Deflate output, least significant bit first.
class BitWriter {
 public:
  // Bits go above those still pending and whole bytes leave low byte first; fewer than 8 bits stay
  // pending between calls, so a count of at most 32 keeps the shift inside the 64-bit accumulator.
  void put(uint32_t bits, int count) {
    accumulator_ |= static_cast<uint64_t>(bits) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_ += static_cast<char>(accumulator_ & 0xFF);
      accumulator_ >>= 8;
      filled_ -= 8;
    }
  }
  std::string finish() {
    // Pads the last partial byte with zero bits; out_ is moved out, so finish is called once, at
    // the end.
    if (filled_ > 0) put(0, 8 - filled_);
    return std::move(out_);
  }
  void reserve(size_t n) { out_.reserve(n); }

 private:
  std::string out_;
  uint64_t accumulator_ = 0;
  int filled_ = 0;
};

// One fixed-Huffman block: a literal zero, then copies of 258 bytes at
// distance 1, then literal zeros for the rest. The Huffman codes below are
// already bit-reversed for the LSB-first writer.
std::string deflatedZeros(uint64_t size) {
  constexpr uint32_t kLiteralZero = 0x0C;  // code 00110000, 8 bits
  constexpr uint32_t kCopy258 = 0xA3;      // length code 285: 11000101, 8 bits; distance code 0: 5 zero bits
  // The first zero is a literal because a distance-1 copy needs a byte before it; the other size-1
  // bytes become whole 258-byte copies plus up to 257 literals. For size 600: 2 copies and 83
  // literals, 1 + 516 + 83 = 600 bytes, in 3 + 8 + 26 + 664 + 7 = 708 bits, padded to 89 bytes.
  const uint64_t copies = (size - 1) / 258;
  const uint64_t literals = (size - 1) % 258;
  BitWriter w;
  w.reserve(static_cast<size_t>(copies * 13 / 8 + 64));
  w.put(1, 1);  // last block
  w.put(1, 2);  // fixed Huffman codes
  w.put(kLiteralZero, 8);
  for (uint64_t i = 0; i < copies; ++i) w.put(kCopy258, 13);
  for (uint64_t i = 0; i < literals; ++i) w.put(kLiteralZero, 8);
  w.put(0, 7);  // end of block
  return w.finish();
}

// Low byte first, as ZIP header fields are stored; le32 writes the low half, then the high.
void le16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& out, uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

}  // namespace

// Tries each colon-separated PATH entry joined with the name and accepts the first the process may
// execute; with no PATH set, nothing counts as installed.
bool toolInstalled(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Members and side files are both staged, but only members are named on the command line, after
// extraArgs and the output name; the tool runs inside the stage so names stay relative, and the
// archive is read back before the TempDir is destroyed.
std::string makeArchive(ArchiveTool tool, const std::vector<ArchiveMember>& members,
                        const std::vector<std::string>& extraArgs, const std::vector<ArchiveMember>& sideFiles) {
  TempDir stage;
  for (const ArchiveMember& m : members) putMember(stage, m);
  for (const ArchiveMember& m : sideFiles) putMember(stage, m);
  std::vector<std::string> argv;
  std::string out;
  switch (tool) {
    case ArchiveTool::kZip:
      argv = {"zip", "-q", "-X", "-y"};
      out = "out.zip";
      break;
    case ArchiveTool::kArj:
      argv = {"arj", "a", "-y", "-i"};
      out = "out.arj";
      break;
    case ArchiveTool::kArc:
      argv = {"arc", "a"};
      out = "out.arc";
      break;
    case ArchiveTool::kLzh5:
      argv = {"lha", "a"};
      out = "out.lzh";
      break;
    case ArchiveTool::kLzh1:
      argv = {"java", "-cp", "/usr/share/java/jlha.jar", std::string(ZEL_SOURCE_DIR) + "/tests/support/lzh_method.java",
              "-lh1-"};
      out = "out.lzh";
      break;
  }
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(out);
  for (const ArchiveMember& m : members) argv.push_back(m.name);
  runIn(stage.path(), argv);
  return readHostFile(stage / out);
}

std::string zooFixture() { return readHostFile(std::string(ZEL_FIXTURES_DIR) + "/archives/ZELTEST.ZOO"); }

std::string zipBomb(std::string_view member, uint64_t inflatedSize) {
  // Sizes sit in 32-bit header fields, hence the upper bound; 0 is refused because deflatedZeros
  // always emits one literal.
  if (inflatedSize < 1 || inflatedSize >= (uint64_t{1} << 32)) throw std::invalid_argument("zipBomb size");
  const std::string data = deflatedZeros(inflatedSize);
  const std::string zeros(1 << 20, '\0');
  uint32_t crc = 0xFFFFFFFFu;
  // One 1 MiB buffer of zeros is fed to the CRC chunk by chunk, so a multi-gigabyte member never
  // exists in memory; the register starts at all ones and is inverted at the end.
  for (uint64_t done = 0; done < inflatedSize;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), inflatedSize - done));
    crc = CRC32UPD(crc, zeros.data(), n);
    done += n;
  }
  crc = ~crc;
  constexpr uint32_t kDosTime = (2 << 11) | (15 << 5) | 3;  // 02:15:06
  constexpr uint32_t kDosDate = (13 << 9) | (1 << 5) | 22;  // 1993-01-22
  // Fields shared by the local header and the central directory record, so both agree on method,
  // stamp, CRC and sizes.
  const auto common = [&](std::string& out) {
    le16(out, 20);  // version needed: deflate
    le16(out, 0);   // flags
    le16(out, 8);   // deflated
    le16(out, kDosTime);
    le16(out, kDosDate);
    le32(out, crc);
    le32(out, static_cast<uint32_t>(data.size()));
    le32(out, static_cast<uint32_t>(inflatedSize));
    le16(out, static_cast<uint32_t>(member.size()));
    le16(out, 0);  // extra field length
  };
  std::string zip;
  le32(zip, 0x04034B50);
  common(zip);
  zip += member;
  zip += data;
  const uint32_t central = static_cast<uint32_t>(zip.size());
  le32(zip, 0x02014B50);
  le16(zip, 20);  // made by: MS-DOS
  common(zip);
  le16(zip, 0);  // comment length
  le16(zip, 0);  // disk
  le16(zip, 0);  // internal attributes
  le32(zip, 0);  // external attributes
  le32(zip, 0);  // local header offset
  zip += member;
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  // End record: disk numbers 0, one entry on this disk and in all, the directory's size and
  // offset, no comment.
  le32(zip, 0x06054B50);
  le16(zip, 0);
  le16(zip, 0);
  le16(zip, 1);
  le16(zip, 1);
  le32(zip, centralSize);
  le32(zip, central);
  le16(zip, 0);
  return zip;
}

std::string descriptionText(size_t n) {
  std::string text;
  // Whole lines are appended until at least n bytes exist, then cut to n, so the last line may
  // stop mid-line without CR LF; n of 0 gives an empty string.
  for (int line = 1; text.size() < n; ++line) {
    text += "Line " + std::to_string(line) + " of a description that compresses well\r\n";
  }
  text.resize(n);
  return text;
}

}  // namespace zel::testing
