#include "processor/arctype.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zel {

namespace {

constexpr size_t kHeadSize = 10;
// Files up to this size are examined with a single read.
constexpr size_t kSmallFile = 8192;

struct Signature {
  std::string_view bytes;
  int16_t number;
};

// In test order: a later match overrides an earlier one.
constexpr std::array<Signature, 5> kSignatures = {{
    {std::string_view("\x1A", 1), 1},
    {std::string_view("\x60\xEA", 2), 2},
    {std::string_view("-lh5-", 5), 3},
    {std::string_view("PK\x03\x04", 4), 5},
    {std::string_view("ZOO", 3), 6},
}};
constexpr int16_t kPak = 4;
constexpr char kPakMark = '\xFE';

constexpr std::array<std::string_view, 6> kNeverExamined = {"EXE", "COM", "PCX", "GIF", "TXT", "TIC"};

struct Kind {
  const char* name;
  std::optional<ArchiveKind> kind;
};
constexpr std::array<Kind, 7> kKinds = {{
    {"UNKNOWN", std::nullopt},
    {"ARC", ArchiveKind::kArc},
    {"ARJ", ArchiveKind::kArj},
    {"LZH", ArchiveKind::kLzh},
    {"PAK", ArchiveKind::kPak},
    {"ZIP", ArchiveKind::kZip},
    {"ZOO", ArchiveKind::kZoo},
}};

}  // namespace

ArcType ARCTYPE(FileSystem& fs, const std::string& path) {
  ArcType result;
  const std::string_view ending = std::string_view(path).substr(path.size() < 3 ? 0 : path.size() - 3);
  for (std::string_view excluded : kNeverExamined) {
    if (ending == excluded) return result;
  }

  std::unique_ptr<File> file = fs.open(path, OpenMode::kReadRegular);
  const uint64_t length = file->length();
  if (length > kHeadSize) {
    // A small file is read whole at once: its head and the byte before its
    // last come from one read instead of two.
    std::array<char, kSmallFile> bytes;
    const bool whole = length <= bytes.size();
    const size_t got = file->read(bytes.data(), whole ? static_cast<size_t>(length) : kHeadSize);
    const std::string_view first(bytes.data(), std::min(got, kHeadSize));
    for (const Signature& s : kSignatures) {
      if (first.find(s.bytes) != std::string_view::npos) result.number = s.number;
    }
    if (result.number == 0) {
      char beforeLast = 0;
      bool read = false;
      if (whole) {
        // A file cut since its length was taken has no such byte.
        read = got >= length - 1;
        if (read) beforeLast = bytes[static_cast<size_t>(length) - 2];
      } else {
        file->seek(length - 2);
        read = file->read(&beforeLast, 1) == 1;
      }
      if (read && beforeLast == kPakMark) result.number = kPak;
    }
  }
  file->close();

  const Kind& kind = kKinds[static_cast<size_t>(result.number)];
  result.name = kind.name;
  result.kind = kind.kind;
  if (kind.kind) result.command = extractCommandText(*kind.kind);
  return result;
}

}  // namespace zel
