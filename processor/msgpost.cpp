#include "processor/msgpost.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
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

// A work file is ours: never read through a link planted in its place.
std::string readWorkFile(Run& run, const std::string& name) {
  run.workPath = name;
  return readWholeFile(run.fs, name, OpenMode::kReadRegular);
}

// Lines of a work file, ended by CR LF (a lone CR or LF also ends one).
std::vector<std::string> workFileLines(std::string_view data) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    lines.emplace_back(data.substr(start, i - start));
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.emplace_back(data.substr(start));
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
  run.workPath = name;
  auto file = run.fs.open(name, OpenMode::kReadWrite);
  file->seek(offset);
  file->write(data, size);
  file->close();
}

[[noreturn]] void noBase(const std::string& name, const std::string& why) {
  throw FileError(basic_error::kFileNotFound, "post to " + name + ": " + why);
}

// Appends the messages to the base, each one complete: header and text, its
// index entries, then the base header, which makes it known to PCBoard.
void postToBase(Run& run, const std::string& baseName, const Addressing& address, const std::vector<std::string>& texts,
                const std::string& from, const PostOptions& options) {
  namespace b = mb::base;
  run.workPath = baseName;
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
      throw FileError(kBadRecordNumber, "post to " + baseName + ": message number below the lowest");
    }
    if (highest > kLargestMessageNumber) {
      throw FileError(kBadRecordNumber, "post to " + baseName + ": message number beyond the largest a base holds");
    }
    const auto slot = static_cast<uint64_t>(highest - lowest);
    // The first whole block after the end, so no byte of the base is overwritten.
    const uint64_t blockNumber = (length + mb::kBlockSize - 1) / mb::kBlockSize + 1;
    const uint64_t at = (blockNumber - 1) * mb::kBlockSize;

    const Block messageHead = messageHeader(address, highest, text.size(), now, from);
    std::string bytes(reinterpret_cast<const char*>(messageHead.data()), messageHead.size());
    bytes += text;
    run.workPath = baseName;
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
    run.workPath = baseName;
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

std::string fromField(const Run& run) { return kFromPrefix + trimBlanks(run.header.text(layout::header::kNodeNumber)); }

// An area's message opens with a line that names it and the run's date:
// before + date + after.
std::string openingBefore(const Run& run) {
  return "The following file(s) arrived at " + trimBlanks(run.header.text(layout::header::kNodeNumber)) + " on ";
}
std::string openingAfter(const Area& entry) { return " From Area: " + entry.areaName + std::string(3, mb::kLineEnd); }

// The texts, padded to whole blocks, of the messages that announce the
// parts of a work file (data) in the area of entry: each part ends at the
// next of partEnds and makes messages of its own.
std::vector<std::string> messageTexts(const Run& run, const Area& entry, const std::string& runDate,
                                      std::string_view data, const std::vector<uint64_t>& partEnds) {
  const std::string closing =
      std::string(2, mb::kLineEnd) + kProductName + " v" + kVersion + " * " + kMakersNotice + mb::kLineEnd;
  const std::string opening = openingBefore(run) + runDate + openingAfter(entry);
  std::vector<std::string> texts;
  uint64_t start = 0;
  for (const uint64_t end : partEnds) {
    for (std::string& text : announcementTexts(opening, workFileLines(data.substr(start, end - start)), closing)) {
      text.append((mb::kBlockSize - text.size() % mb::kBlockSize) % mb::kBlockSize, mb::kTextPad);
      texts.push_back(std::move(text));
    }
    start = end;
  }
  return texts;
}

// Posts texts as messages into the base of entry.
void postTexts(Run& run, const Area& entry, const std::vector<std::string>& texts, const PostOptions& options) {
  const bool isPrivate = entry.msgSecurity == std::string(1, mb::message::kPrivate);
  run.progress().status(std::string("Sending a ") + (isPrivate ? "PRIVATE" : "PUBLIC") + " arrival message to " +
                        entry.msgBase);
  // A message with no recipient goes privately to the sysop, not echoed.
  Addressing address{isPrivate ? mb::message::kPrivate : mb::message::kPublic, entry.sendMsgsTo,
                     entry.echoesMessages()};
  if (entry.sendMsgsTo.empty()) address = Addressing{mb::message::kPrivate, kSysop, false};
  postToBase(run, entry.msgBase, address, texts, fromField(run), options);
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
    const std::string data = readWorkFile(run, workFileName(entry.areaName));
    postTexts(run, entry, messageTexts(run, entry, runDate, data, {data.size()}), options);
  }
}

namespace {

constexpr char kPartsWord[] = "parts";
constexpr char kPostingTemporary[] = "ZELTRAN.PS-XXXXXX";

// Where a base stood before the first message of a work file was posted to it.
struct BaseMark {
  int area;
  uint64_t length;
  int64_t highest;
};

// A work file whose post has begun. Its messages are those of each of its
// parts in turn: the work file up to the first of partEnds, and each later
// part the entries that a run appended before it posted them. A base's
// messages since its mark tell how many of them it has taken, so a stopped
// post is continued with the next message, none posted twice.
struct Posting {
  std::string workFile;
  std::vector<uint64_t> partEnds;
  std::vector<BaseMark> marks;
};

// The length and highest message number of a base; nullopt when it cannot
// hold a message.
std::optional<std::pair<uint64_t, int64_t>> baseState(Run& run, const std::string& baseName) {
  run.workPath = baseName;
  if (!EXISTS(run.fs, baseName, kAttrFiles)) return std::nullopt;
  auto base = run.fs.open(baseName, OpenMode::kRead);
  const uint64_t length = base->length();
  if (length < mb::kBlockSize) return std::nullopt;
  Block header;
  base->read(header.data(), header.size());
  base->close();
  return std::make_pair(length, decodeMbf(&header[mb::base::kHighest.offset]));
}

bool fieldHolds(const Block& head, layout::Field f, std::string_view text) {
  Block expected{};
  putText(expected.data(), f, text);
  return std::equal(&head[f.offset], &head[f.offset + f.width], &expected[f.offset]);
}

// How many of the area's announcements the base took after mark: the
// messages numbered above the mark's highest whose index entry leads past
// the mark's length to a message of that number from us that opens as the
// area's do (of any date). The base header is written last, so each of them
// is whole.
int64_t postedSince(Run& run, const BaseMark& mark, const std::string& runDate) {
  const Area& entry = run.areas[mark.area];
  const std::string before = openingBefore(run);
  const std::string after = openingAfter(entry);
  const auto state = baseState(run, entry.msgBase);
  if (!state || state->second <= mark.highest || state->second > kLargestMessageNumber) return 0;
  const std::string ndxName = indexFileName(entry.msgBase, kNdxExtension);
  run.workPath = ndxName;
  if (!EXISTS(run.fs, ndxName, kAttrFiles)) return 0;
  auto base = run.fs.open(entry.msgBase, OpenMode::kRead);
  Block header;
  base->read(header.data(), header.size());
  const int64_t lowest = std::max<int64_t>(decodeMbf(&header[mb::base::kLowest.offset]), 1);
  const int64_t first = std::max(mark.highest + 1, lowest);
  if (state->second < first) return 0;
  auto ndx = run.fs.open(ndxName, OpenMode::kRead);
  ndx->seek(static_cast<uint64_t>(first - lowest) * mb::ndx::kEntrySize);
  std::string entries(static_cast<size_t>(state->second - first + 1) * mb::ndx::kEntrySize, '\0');
  entries.resize(ndx->read(entries.data(), entries.size()));
  ndx->close();

  const std::string from = fromField(run);
  const size_t openingSize = before.size() + runDate.size() + after.size();
  std::string text(openingSize, '\0');
  int64_t count = 0;
  for (size_t i = 0; i + mb::ndx::kEntrySize <= entries.size(); i += mb::ndx::kEntrySize) {
    const int64_t number = first + static_cast<int64_t>(i / mb::ndx::kEntrySize);
    const int64_t block = decodeMbf(reinterpret_cast<const uint8_t*>(&entries[i]));
    const uint64_t at = static_cast<uint64_t>(block - 1) * mb::kBlockSize;
    if (block < 2 || at < mark.length || at + mb::kBlockSize + openingSize > state->first) continue;
    Block head;
    base->seek(at);
    base->read(head.data(), head.size());
    base->read(text.data(), text.size());
    const std::string_view dated(text);
    if (decodeMbf(&head[mb::message::kNumber.offset]) == number && fieldHolds(head, mb::message::kFrom, from) &&
        fieldHolds(head, mb::message::kSubject, kSubject) && dated.starts_with(before) &&
        dated.substr(before.size() + runDate.size()) == after) {
      ++count;
    }
  }
  base->close();
  return count;
}

// All blank-separated words of text as numbers; nullopt when one is not.
std::optional<std::vector<int64_t>> numbersIn(const std::string& text) {
  std::istringstream in(text);
  std::vector<int64_t> numbers;
  std::string word;
  while (in >> word) {
    if (word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    numbers.push_back(std::stoll(word));
  }
  return numbers;
}

// The posting marker ZELTRAN.PST: for each work file whose post has begun,
// a line with its name, a line "parts" with the part ends, and one line per
// area with the area, the length and the highest message number of its
// base before the first post. (A marker without a parts line has one part.)
std::vector<Posting> readPostingMarker(Run& run) {
  std::vector<Posting> postings;
  if (!EXISTS(run.fs, kPostingFile, kAttrFiles)) return postings;
  run.workPath = kPostingFile;
  std::istringstream in(readWholeFile(run.fs, kPostingFile, OpenMode::kReadRegular));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const bool parts = line.starts_with(std::string(kPartsWord) + " ");
    const auto numbers = numbersIn(parts ? line.substr(sizeof kPartsWord) : line);
    if (!numbers) {
      postings.push_back(Posting{line, {}, {}});
    } else if (postings.empty()) {
      continue;
    } else if (parts) {
      postings.back().partEnds.assign(numbers->begin(), numbers->end());
      if (!std::is_sorted(numbers->begin(), numbers->end())) postings.back().partEnds.clear();
    } else if (numbers->size() == 3) {
      const BaseMark m{static_cast<int>(std::min<int64_t>((*numbers)[0], INT32_MAX)),
                       static_cast<uint64_t>((*numbers)[1]), (*numbers)[2]};
      if (m.area >= 1 && m.area <= run.areas.unknownIndex() && !run.areas[m.area].msgBase.empty()) {
        postings.back().marks.push_back(m);
      }
    }
  }
  return postings;
}

// Replaces the marker in one step, so that a kill leaves the old one or the
// new one; none left is no marker.
void writePostingMarker(Run& run, const std::vector<Posting>& postings) {
  run.workPath = kPostingFile;
  if (postings.empty()) {
    if (EXISTS(run.fs, kPostingFile, kAttrFiles)) run.fs.remove(kPostingFile);
    return;
  }
  std::string text;
  for (const Posting& p : postings) {
    text += p.workFile + "\n";
    if (!p.partEnds.empty()) {
      text += kPartsWord;
      for (const uint64_t end : p.partEnds) text += " " + std::to_string(end);
      text += "\n";
    }
    for (const BaseMark& m : p.marks) {
      text += std::to_string(m.area) + " " + std::to_string(m.length) + " " + std::to_string(m.highest) + "\n";
    }
  }
  std::string temporary = kPostingTemporary;
  run.workPath = temporary;
  auto file = run.fs.createUnique(kPostingTemporary, kPostingFile, &temporary);
  run.workPath = temporary;
  file->write(text);
  file->close();
  run.fs.replaceFile(temporary, kPostingFile);
}

// Posts one work file to every area that shares it, then deletes it. A post
// that an earlier run began goes on where it stopped.
void postWorkFile(Run& run, int first, const std::string& name, const std::string& runDate,
                  const PostOptions& options) {
  const std::vector<int> areas = entriesPosting(run, first, name);
  const std::string data = readWorkFile(run, name);
  std::vector<Posting> postings = readPostingMarker(run);
  auto posting = std::find_if(postings.begin(), postings.end(), [&](const Posting& p) { return p.workFile == name; });
  bool changed = false;
  // A work file shorter than the parts posted is not the one the marker
  // speaks of.
  if (posting != postings.end() && !posting->partEnds.empty() && posting->partEnds.back() > data.size()) {
    postings.erase(posting);
    posting = postings.end();
  }
  if (posting == postings.end()) {
    postings.push_back(Posting{name, {}, {}});
    posting = std::prev(postings.end());
    changed = true;
  }
  // What runs appended after the post began is a part of its own, so the
  // messages already posted stay the first ones.
  if (posting->partEnds.empty() || posting->partEnds.back() < data.size()) {
    posting->partEnds.push_back(data.size());
    changed = true;
  }
  // Marks taken now have nothing after them yet.
  const size_t earlierMarks = posting->marks.size();
  for (const int area : areas) {
    const auto marked = [area](const BaseMark& m) { return m.area == area; };
    if (std::any_of(posting->marks.begin(), posting->marks.end(), marked)) continue;
    const auto state = baseState(run, run.areas[area].msgBase);
    if (!state) continue;  // posting fails with its own message
    posting->marks.push_back(BaseMark{area, state->first, state->second});
    changed = true;
  }
  if (changed) writePostingMarker(run, postings);

  for (const int area : areas) {
    const Area& entry = run.areas[area];
    std::vector<std::string> texts = messageTexts(run, entry, runDate, data, posting->partEnds);
    for (size_t i = 0; i < earlierMarks; ++i) {
      if (posting->marks[i].area != area) continue;
      const int64_t done = std::min<int64_t>(postedSince(run, posting->marks[i], runDate), texts.size());
      texts.erase(texts.begin(), texts.begin() + static_cast<ptrdiff_t>(done));
    }
    if (!texts.empty()) postTexts(run, entry, texts, options);
  }
  run.workPath = name;
  run.fs.remove(name);
  postings.erase(posting);
  writePostingMarker(run, postings);
}

}  // namespace

void dropFinishedPostings(Run& run) {
  std::vector<Posting> postings = readPostingMarker(run);
  const size_t before = postings.size();
  std::erase_if(postings, [&](const Posting& p) { return !EXISTS(run.fs, p.workFile, kAttrFiles); });
  if (postings.size() != before) writePostingMarker(run, postings);
}

void postAnnouncements(Run& run, const PostOptions& options) {
  // Work files left by an earlier run carry no date of their own: they are
  // announced with today's.
  const std::string runDate =
      run.lastSysDateShort.empty() ? formatDateShort(run.host.clock.now()) : run.lastSysDateShort;
  std::vector<std::string> seen;
  std::optional<FileError> firstFailure;
  std::string failedPath;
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
      if (!firstFailure) {
        firstFailure = e;
        failedPath = run.workPath;
      }
    }
  }
  if (firstFailure) {
    run.workPath = failedPath;
    throw *firstFailure;
  }
}

}  // namespace zel
