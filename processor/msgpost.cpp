#include "processor/msgpost.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <sstream>

#include "common/coding.h"
#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "processor/msgappend.h"
#include "processor/msgbase_layout.h"

namespace zel {

namespace {

namespace mb = msgbase;
using Block = std::array<uint8_t, mb::kBlockSize>;

constexpr char kSubject[] = "FILE ANNOUNCEMENT";
constexpr char kSysop[] = "SYSOP";
constexpr char kFromPrefix[] = "ZELTRAN ";
constexpr char kNdxExtension[] = ".NDX";
constexpr char kIdxExtension[] = ".IDX";
// QuickBASIC's error for a record position below 1.
constexpr int kBadRecordNumber = 63;
// The base numbers its messages in single-precision numbers: every whole
// number up to 2^24 is held exactly, none beyond it. A damaged header that
// counts past it would have its index entries written gigabytes out.
constexpr int64_t kLargestMessageNumber = int64_t{1} << 24;

// How one area's messages are addressed.
struct Addressing {
  char status;
  std::string to;
  bool echo;
};

void putText(uint8_t* record, layout::Field f, std::string_view value) {
  for (size_t i = 0; i < f.width; ++i) record[f.offset + i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
}

// Lines of a work file, ended by CR LF (a lone CR or LF also ends one).
std::vector<std::string> workFileLines(Run& run, const std::string& name) {
  // A work file is ours: never read through a link planted in its place.
  const std::string data = readWholeFile(run.fs, name, OpenMode::kReadRegular);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    lines.push_back(data.substr(start, i - start));
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.push_back(data.substr(start));
  return lines;
}

// Days since 31 December 1899, the date of PCBoard's .IDX records.
uint16_t idxDate(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
  const sys_days epoch{year{1899} / December / 31};
  return static_cast<uint16_t>((date - epoch).count());
}

Block messageHeader(const Addressing& a, int64_t number, size_t textBytes, const LocalDateTime& now,
                    const std::string& from) {
  namespace m = mb::message;
  Block h{};
  h[m::kStatus.offset] = static_cast<uint8_t>(a.status);
  encodeMbf(&h[m::kNumber.offset], number);
  h[m::kBlocks.offset] = static_cast<uint8_t>(textBytes / mb::kBlockSize + 1);
  putText(h.data(), m::kDate, formatDateShort(now));
  putText(h.data(), m::kTime, formatTimeShort(now));
  putText(h.data(), m::kTo, a.to);
  putText(h.data(), m::kFrom, from);
  putText(h.data(), m::kSubject, kSubject);
  h[m::kActiveFlag.offset] = m::kActiveMessage;
  if (a.echo) h[m::kEchoFlag.offset] = static_cast<uint8_t>(m::kEchoed);
  return h;
}

std::array<uint8_t, mb::idx::kRecordSize> idxRecord(const Addressing& a, int64_t number, uint64_t headerOffset,
                                                    const LocalDateTime& now, const std::string& from) {
  namespace x = mb::idx;
  std::array<uint8_t, x::kRecordSize> r{};
  encodeFixed32(&r[x::kOffset.offset], static_cast<uint32_t>(headerOffset));
  encodeFixed32(&r[x::kNumber.offset], static_cast<uint32_t>(number));
  putText(r.data(), x::kTo, upperAscii(a.to));
  putText(r.data(), x::kFrom, from);
  r[x::kStatus.offset] = static_cast<uint8_t>(a.status);
  encodeFixed16(&r[x::kDate.offset], idxDate(now));
  return r;
}

void writeAt(Run& run, const std::string& name, uint64_t offset, const void* data, size_t size) {
  auto file = run.fs.open(name, OpenMode::kReadWrite);
  file->seek(offset);
  file->write(data, size);
  file->close();
}

[[noreturn]] void noBase(const std::string& name, const std::string& why) {
  throw FileError(basic_error::kFileNotFound, "post to " + name + ": " + why, 0, name);
}

// Appends the messages to the base, each one complete: header and text, its
// index entries, then the base header, which makes it known to PCBoard.
void postToBase(Run& run, const std::string& baseName, const Addressing& address, const std::vector<std::string>& texts,
                const std::string& from, const PostOptions& options) {
  namespace b = mb::base;
  if (!EXISTS(run.fs, baseName, kAttrFiles)) noBase(baseName, "no message base");
  auto base = run.fs.open(baseName, OpenMode::kReadWrite);
  base->lockRange(b::kLockField.offset, b::kLockField.width, options.lockWait);
  uint64_t length = base->length();
  if (length < mb::kBlockSize) noBase(baseName, "shorter than its header block");
  Block header;
  base->seek(0);
  base->read(header.data(), header.size());
  int64_t highest = decodeMbf(&header[b::kHighest.offset]);
  int64_t lowest = decodeMbf(&header[b::kLowest.offset]);
  int64_t active = decodeMbf(&header[b::kActive.offset]);
  // PCBoard numbers an empty base from 1 when it adds the first message.
  const bool numberFromOne = lowest == 0;
  if (numberFromOne) lowest = 1;

  const std::string ndxName = indexFileName(baseName, kNdxExtension);
  const std::string idxName = indexFileName(baseName, kIdxExtension);
  const bool keepsIdx = EXISTS(run.fs, idxName, kAttrFiles);
  const LocalDateTime now = run.host.clock.now();

  for (const std::string& text : texts) {
    ++highest;
    ++active;
    // A header whose lowest number lies above the new one has no index
    // place for it.
    if (highest < lowest) {
      throw FileError(kBadRecordNumber, "post to " + baseName + ": message number below the lowest", 0, baseName);
    }
    if (highest > kLargestMessageNumber) {
      throw FileError(kBadRecordNumber, "post to " + baseName + ": message number beyond the largest a base holds", 0,
                      baseName);
    }
    const auto slot = static_cast<uint64_t>(highest - lowest);
    // The first whole block after the end, so no byte of the base is overwritten.
    const uint64_t blockNumber = (length + mb::kBlockSize - 1) / mb::kBlockSize + 1;
    const uint64_t at = (blockNumber - 1) * mb::kBlockSize;

    const Block messageHead = messageHeader(address, highest, text.size(), now, from);
    std::string bytes(reinterpret_cast<const char*>(messageHead.data()), messageHead.size());
    bytes += text;
    base->seek(at);
    base->write(bytes);
    length = at + bytes.size();

    const MbfBytes entry = encodeMbf(static_cast<int64_t>(blockNumber));
    writeAt(run, ndxName, slot * mb::ndx::kEntrySize, entry.data(), entry.size());
    if (keepsIdx) {
      const auto record = idxRecord(address, highest, at, now, from);
      writeAt(run, idxName, slot * mb::idx::kRecordSize, record.data(), record.size());
    }

    encodeMbf(&header[b::kHighest.offset], highest);
    if (numberFromOne) encodeMbf(&header[b::kLowest.offset], lowest);
    encodeMbf(&header[b::kActive.offset], active);
    base->seek(0);
    base->write(header.data(), header.size());
  }
  base->close();
}

}  // namespace

std::string indexFileName(const std::string& base, const std::string& extension) {
  const PathParts parts = splitPath(base);
  return parts.directory + parts.name.substr(0, parts.name.find('.')) + extension;
}

std::vector<std::string> announcementTexts(const std::string& opening, const std::vector<std::string>& lines,
                                           const std::string& closing) {
  const size_t fixed = opening.size() + closing.size();
  // REQUIRES: the opening and closing leave room for one byte and a line end.
  const size_t room = fixed + 2 <= mb::kMaxTextBytes ? mb::kMaxTextBytes - fixed : 2;

  std::vector<std::string> entries(1);
  for (const std::string& line : lines) {
    entries.back() += line + mb::kLineEnd;
    if (line.empty()) entries.emplace_back();
  }
  if (entries.back().empty()) entries.pop_back();

  std::vector<std::string> texts;
  std::string body;
  auto finish = [&] {
    texts.push_back(opening + body + closing);
    body.clear();
  };
  for (const std::string& entry : entries) {
    if (body.size() + entry.size() <= room) {
      body += entry;
      continue;
    }
    if (!body.empty()) finish();
    if (entry.size() <= room) {
      body = entry;
      continue;
    }
    // An entry longer than a whole message: cut between its lines, and a
    // line longer than a message within the line.
    for (size_t start = 0; start < entry.size();) {
      const size_t end = entry.find(mb::kLineEnd, start) + 1;
      std::string piece = entry.substr(start, end - start);
      start = end;
      while (!piece.empty()) {
        if (body.size() + piece.size() <= room) {
          body += piece;
          break;
        }
        if (!body.empty()) {
          finish();
          continue;
        }
        body = piece.substr(0, room - 1) + mb::kLineEnd;
        piece.erase(0, room - 1);
        finish();
      }
    }
  }
  if (!body.empty() || texts.empty()) finish();
  return texts;
}

namespace {

// Posts the work file of entry i into its base. REQUIRES: the entry has a
// base and its work file exists.
void postEntry(Run& run, int i, const std::string& runDate, const PostOptions& options) {
  const std::string node = trimBlanks(run.header.text(layout::header::kNodeNumber));
  const std::string from = kFromPrefix + node;
  const std::string closing =
      std::string(2, mb::kLineEnd) + kProductName + " v" + kVersion + " * " + kMakersNotice + mb::kLineEnd;
  const Area& entry = run.areas[i];
  const std::string workFile = workFileName(entry.areaName);
  const bool isPrivate = entry.msgSecurity == std::string(1, mb::message::kPrivate);
  run.progress().status(std::string("Sending a ") + (isPrivate ? "PRIVATE" : "PUBLIC") + " arrival message to " +
                        entry.msgBase);

  const std::string opening = "The following file(s) arrived at " + node + " on " + runDate +
                              " From Area: " + entry.areaName + std::string(3, mb::kLineEnd);
  std::vector<std::string> texts = announcementTexts(opening, workFileLines(run, workFile), closing);
  for (std::string& text : texts) {
    text.append((mb::kBlockSize - text.size() % mb::kBlockSize) % mb::kBlockSize, mb::kTextPad);
  }

  // A message with no recipient goes privately to the sysop, not echoed.
  Addressing address{isPrivate ? mb::message::kPrivate : mb::message::kPublic, entry.sendMsgsTo,
                     entry.echoesMessages()};
  if (entry.sendMsgsTo.empty()) address = Addressing{mb::message::kPrivate, kSysop, false};
  postToBase(run, entry.msgBase, address, texts, from, options);
}

// The entries from `first` on that post the work file `name`: those with a
// base (a work file shared with an area that has none is no message for
// that one, which has nowhere to post it).
std::vector<int> entriesPosting(const Run& run, int first, const std::string& name) {
  std::vector<int> entries;
  for (int i = first; i <= run.areas.unknownIndex(); ++i) {
    const Area& entry = run.areas[i];
    if (!entry.msgBase.empty() && workFileName(entry.areaName) == name) entries.push_back(i);
  }
  return entries;
}

}  // namespace

void MSGPOST(Run& run, const std::string& runDate, const PostOptions& options) {
  for (int i = 1; i <= run.areas.unknownIndex(); ++i) {
    const Area& entry = run.areas[i];
    if (!EXISTS(run.fs, workFileName(entry.areaName), kAttrFiles)) continue;
    if (entry.msgBase.empty()) continue;
    postEntry(run, i, runDate, options);
  }
}

namespace {

// Where a base stood before a message was posted to it.
struct BaseMark {
  int area;
  uint64_t length;
  int64_t highest;
};

std::string fromField(const Run& run) { return kFromPrefix + trimBlanks(run.header.text(layout::header::kNodeNumber)); }

// The length and highest message number of a base; nullopt when it cannot
// hold a message.
std::optional<std::pair<uint64_t, int64_t>> baseState(Run& run, const std::string& baseName) {
  if (!EXISTS(run.fs, baseName, kAttrFiles)) return std::nullopt;
  auto base = run.fs.open(baseName, OpenMode::kRead);
  const uint64_t length = base->length();
  if (length < mb::kBlockSize) return std::nullopt;
  Block header;
  base->read(header.data(), header.size());
  base->close();
  return std::make_pair(length, decodeMbf(&header[mb::base::kHighest.offset]));
}

// Whether the base took this program's announcement after mark: its header
// counts a message more, and the block where the message went holds one
// from us (the base header is written last, so the message is whole).
bool postedSince(Run& run, const BaseMark& mark) {
  const std::string& baseName = run.areas[mark.area].msgBase;
  const auto state = baseState(run, baseName);
  const uint64_t at = (mark.length + mb::kBlockSize - 1) / mb::kBlockSize * mb::kBlockSize;
  if (!state || state->second <= mark.highest || state->first < at + mb::kBlockSize) return false;
  auto base = run.fs.open(baseName, OpenMode::kRead);
  base->seek(at);
  Block head;
  base->read(head.data(), head.size());
  base->close();
  const std::string from = fromField(run);
  auto starts = [&](layout::Field f, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(&head[f.offset]), f.width).starts_with(text);
  };
  return starts(mb::message::kFrom, from) && starts(mb::message::kSubject, kSubject);
}

// The posting marker: written before a work file is posted, so that a run
// stopped between a post and the deletion of the work file does not post it
// twice. First line the work file, then one line per area to post.
std::vector<BaseMark> readPostingMarker(Run& run, const std::string& workFile) {
  std::vector<BaseMark> marks;
  if (!EXISTS(run.fs, kPostingFile, kAttrFiles)) return marks;
  const std::string text = readWholeFile(run.fs, kPostingFile, OpenMode::kReadRegular);
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != workFile) return marks;
  BaseMark m{};
  while (in >> m.area >> m.length >> m.highest) {
    if (m.area >= 1 && m.area <= run.areas.unknownIndex() && !run.areas[m.area].msgBase.empty()) marks.push_back(m);
  }
  return marks;
}

void writePostingMarker(Run& run, const std::string& workFile, const std::vector<int>& areas) {
  std::string text = workFile + "\n";
  for (int area : areas) {
    const auto state = baseState(run, run.areas[area].msgBase);
    if (!state) continue;  // posting fails with its own message
    text += std::to_string(area) + " " + std::to_string(state->first) + " " + std::to_string(state->second) + "\n";
  }
  auto file = run.fs.open(kPostingFile, OpenMode::kWriteOwn);
  file->write(text);
  file->close();
}

// Posts one work file to every area that shares it, then deletes it.
void postWorkFile(Run& run, int first, const std::string& name, const std::string& runDate,
                  const PostOptions& options) {
  std::vector<int> areas = entriesPosting(run, first, name);
  for (const BaseMark& mark : readPostingMarker(run, name)) {
    if (postedSince(run, mark)) std::erase(areas, mark.area);
  }
  writePostingMarker(run, name, areas);
  for (int area : areas) postEntry(run, area, runDate, options);
  run.fs.remove(name);
  run.fs.remove(kPostingFile);
}

}  // namespace

void postAnnouncements(Run& run, const PostOptions& options) {
  // Work files left by an earlier run carry no date of their own: they are
  // announced with today's.
  const std::string runDate =
      run.lastSysDateShort.empty() ? formatDateShort(run.host.clock.now()) : run.lastSysDateShort;
  std::vector<std::string> seen;
  std::optional<FileError> firstFailure;
  for (int i = 1; i <= run.areas.unknownIndex(); ++i) {
    const Area& entry = run.areas[i];
    const std::string name = workFileName(entry.areaName);
    if (entry.msgBase.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!EXISTS(run.fs, name, kAttrFiles)) continue;
    // A base that cannot take its message keeps its work file for a later
    // run; the other areas still get theirs.
    try {
      postWorkFile(run, i, name, runDate, options);
    } catch (const FileError& e) {
      if (!firstFailure) firstFailure = e;
    }
  }
  if (firstFailure) throw *firstFailure;
}

}  // namespace zel
