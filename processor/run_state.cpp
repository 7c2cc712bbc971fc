#include "processor/run_state.h"

#include <algorithm>
#include <charconv>

#include "common/exists.h"
#include "common/file_error.h"

namespace zel {

namespace {

constexpr char kJournalHead[] = "ZELTRAN JOURNAL 2";  // 2: long names, description lines, replaces
constexpr char kJournalEnd[] = "END";

std::optional<std::string> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

// Values are written as hex digits, one per line: names and descriptions
// come from outside and may hold any byte, a line end included.
class Writer {
 public:
  Writer() { out_.reserve(1024); }
  // Straight into the record: a journal is written for every tick file.
  void text(const std::string& value) {
    static const char kDigits[] = "0123456789ABCDEF";
    const size_t at = out_.size();
    out_.resize(at + value.size() * 2 + 1);
    char* p = out_.data() + at;
    for (unsigned char c : value) {
      *p++ = kDigits[c >> 4];
      *p++ = kDigits[c & 15];
    }
    *p = '\n';
  }
  void number(int64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    out_ += '\n';
  }
  void identity(const std::optional<FileIdentity>& id) {
    number(id ? 1 : 0);
    const FileIdentity v = id.value_or(FileIdentity{});
    for (int64_t n : {static_cast<int64_t>(v.device), static_cast<int64_t>(v.inode), static_cast<int64_t>(v.size),
                      int64_t{v.modified.year}, int64_t{v.modified.month}, int64_t{v.modified.day},
                      int64_t{v.modified.hour}, int64_t{v.modified.minute}, int64_t{v.modified.second}}) {
      number(n);
    }
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// Reads what Writer wrote; any flaw makes ok() false.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  bool ok() const { return ok_; }
  std::string line() {
    const size_t end = in_.find('\n', pos_);
    if (end == std::string_view::npos) {
      ok_ = false;
      return {};
    }
    std::string value(in_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return value;
  }
  std::string text() {
    std::optional<std::string> value = fromHex(line());
    if (!value) ok_ = false;
    return value.value_or("");
  }
  int64_t number() {
    const std::string digits = line();
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) ok_ = false;
    return value;
  }
  std::optional<FileIdentity> identity() {
    const bool present = number() != 0;
    FileIdentity id;
    id.device = static_cast<uint64_t>(number());
    id.inode = static_cast<uint64_t>(number());
    id.size = static_cast<uint64_t>(number());
    id.modified.year = static_cast<int>(number());
    id.modified.month = static_cast<int>(number());
    id.modified.day = static_cast<int>(number());
    id.modified.hour = static_cast<int>(number());
    id.modified.minute = static_cast<int>(number());
    id.modified.second = static_cast<int>(number());
    if (!present) return std::nullopt;
    return id;
  }
  bool atEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The new file gets its name only when whole, so a kill keeps the old one
// or the new one. A failure names path, not the temporary.
void replaceOwnFile(Run& run, const std::string& path, const std::string& pattern, const std::string& bytes) {
  namingFailures(path, [&] {
    std::string temporary;
    auto file = run.fs.createUnique(pattern, path, &temporary);
    file->write(bytes);
    file->close();
    run.fs.replaceFile(temporary, path);
  });
}

void writePlan(Writer& w, const ImportPlan& p) {
  w.text(p.tickPath);
  for (const std::string* s :
       {&p.tick.area, &p.tick.fileName, &p.tick.description, &p.tick.crc, &p.tick.sizeText, &p.tick.sourcePath}) {
    w.text(*s);
  }
  const DirEntryInput& l = p.listing;
  for (const std::string* s :
       {&l.fileName, &l.sizeText, &l.listDate, &l.description, &l.runDate, &l.area, &l.dizText}) {
    w.text(*s);
  }
  w.number(l.sizePad);
  w.number(l.dizKind);
  w.number(l.rcvdByLine ? 1 : 0);
  w.text(p.descTail);
  for (const std::string* s : {&p.sys.dateShort, &p.sys.dateLong, &p.sys.timeShort, &p.sys.timeLong}) w.text(*s);
  w.number(p.areaIndex);
  w.text(p.destination);
  w.text(p.tick.fileWritten);
  w.text(l.longName);
  for (const std::vector<std::string>* list : {&p.tick.descriptionLines, &l.tickLines, &p.tick.replaces}) {
    w.number(static_cast<int64_t>(list->size()));
    for (const std::string& item : *list) w.text(item);
  }
}

ImportPlan readPlan(Reader& r) {
  ImportPlan p;
  p.tickPath = r.text();
  for (std::string* s :
       {&p.tick.area, &p.tick.fileName, &p.tick.description, &p.tick.crc, &p.tick.sizeText, &p.tick.sourcePath}) {
    *s = r.text();
  }
  DirEntryInput& l = p.listing;
  for (std::string* s : {&l.fileName, &l.sizeText, &l.listDate, &l.description, &l.runDate, &l.area, &l.dizText}) {
    *s = r.text();
  }
  l.sizePad = static_cast<int>(r.number());
  l.dizKind = static_cast<int>(r.number());
  l.rcvdByLine = r.number() != 0;
  p.descTail = r.text();
  for (std::string* s : {&p.sys.dateShort, &p.sys.dateLong, &p.sys.timeShort, &p.sys.timeLong}) *s = r.text();
  p.areaIndex = static_cast<int>(r.number());
  p.destination = r.text();
  p.tick.fileWritten = r.text();
  l.longName = r.text();
  for (std::vector<std::string>* list : {&p.tick.descriptionLines, &l.tickLines, &p.tick.replaces}) {
    const int64_t count = r.number();
    // A tick file holds at most a few hundred lines.
    for (int64_t i = 0; r.ok() && i < count && i < 100000; ++i) list->push_back(r.text());
  }
  return p;
}

}  // namespace

namespace {

void writeJournalTo(Writer& w, const TickJournal& journal) {
  w.text(kJournalHead);
  writePlan(w, journal.plan);
  w.identity(journal.tick);
  w.identity(journal.source);
  w.identity(journal.destinationBefore);
  w.number(static_cast<int64_t>(journal.marks.size()));
  for (const AppendMark& m : journal.marks) {
    w.text(m.path);
    w.number(static_cast<int64_t>(m.length));
    w.number(m.own ? 1 : 0);
  }
  w.text(kJournalEnd);
}

std::optional<TickJournal> readJournalFrom(Reader& r) {
  if (r.text() != kJournalHead) return std::nullopt;
  TickJournal journal;
  journal.plan = readPlan(r);
  journal.tick = r.identity().value_or(FileIdentity{});
  journal.source = r.identity();
  journal.destinationBefore = r.identity();
  const int64_t marks = r.number();
  for (int64_t i = 0; r.ok() && i < marks && i < 16; ++i) {
    AppendMark m;
    m.path = r.text();
    m.length = static_cast<uint64_t>(r.number());
    m.own = r.number() != 0;
    journal.marks.push_back(std::move(m));
  }
  if (r.text() != kJournalEnd || !r.ok()) return std::nullopt;
  return journal;
}

}  // namespace

void writeJournal(Run& run, const TickJournal& journal) {
  Writer w;
  writeJournalTo(w, journal);
  const std::string& bytes = w.bytes();
  if (!run.journal) {
    run.journal = run.fs.open(kJournalFile, OpenMode::kWriteOwn);
  } else {
    run.journal->seek(0);
  }
  run.journalHoldsTick = true;
  // One write: the end mark is on disk only when all before it is. A
  // longer record before this one leaves a tail after its end mark, so the
  // file is cut to it; a run that ends before that reads none, and nothing
  // of this tick has changed yet.
  run.journal->write(bytes);
  if (run.journalLength > bytes.size()) run.journal->truncate(bytes.size());
  run.journalLength = bytes.size();
}

std::optional<TickJournal> readJournal(Run& run) {
  if (!EXISTS(run.fs, kJournalFile, kAttrFiles)) return std::nullopt;
  const std::string bytes = readWholeFile(run.fs, kJournalFile, OpenMode::kReadRegular);
  Reader r(bytes);
  std::optional<TickJournal> journal = readJournalFrom(r);
  if (!r.atEnd()) return std::nullopt;
  return journal;
}

std::vector<TickJournal> readDeferredJournals(Run& run) {
  std::vector<TickJournal> journals;
  if (!EXISTS(run.fs, kDeferredFile, kAttrFiles)) return journals;
  const std::string bytes = readWholeFile(run.fs, kDeferredFile, OpenMode::kReadRegular);
  // Only ever replaced whole: a flaw is not ours, and what follows it is
  // not read.
  Reader r(bytes);
  while (!r.atEnd() && journals.size() < 10000) {
    std::optional<TickJournal> journal = readJournalFrom(r);
    if (!journal) break;
    journals.push_back(std::move(*journal));
  }
  return journals;
}

void writeDeferredJournals(Run& run, const std::vector<TickJournal>& journals) {
  if (journals.empty()) {
    run.fs.removeFiles({kDeferredFile});
    return;
  }
  Writer w;
  for (const TickJournal& journal : journals) writeJournalTo(w, journal);
  replaceOwnFile(run, kDeferredFile, "ZELTRAN.DF-XXXXXX", w.bytes());
}

void removeJournal(Run& run) {
  // Once this run has written it, it stays open for the next tick, and an
  // empty journal reads as none.
  if (run.journal) {
    run.journal->truncate(0);
    run.journalLength = 0;
    run.journalHoldsTick = false;
    return;
  }
  if (EXISTS(run.fs, kJournalFile, kAttrFiles)) run.fs.remove(kJournalFile);
}

void removeFinishedJournal(Run& run) {
  // The tick's done mark tells a later run that its record is finished
  // with; the record stays to be written over by the next tick's (emptying
  // the file every tick freed and took a block each time).
  if (run.journal) {
    run.journalHoldsTick = false;
    return;
  }
  // Written by the run before: no need to look for it first, and gone
  // since is as good as deleted.
  run.fs.removeFiles({kJournalFile});
}

void closeJournal(Run& run) {
  if (!run.journal) return;
  // One that still holds a tick (a batch file stopped) waits for the next run.
  const bool finished = !run.journalHoldsTick;
  run.journal->close();
  run.journal.reset();
  run.journalLength = 0;
  if (finished) run.fs.removeFiles({kJournalFile});
}

void TickMarks::load(Run& run) {
  entries_.clear();
  if (!EXISTS(run.fs, kTickMarksFile, kAttrFiles)) return;
  const std::string bytes = readWholeFile(run.fs, kTickMarksFile, OpenMode::kReadRegular);
  // One entry per line: its kind, then its record as Writer gives it with
  // blanks for line ends. A line cut short by a kill is skipped.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.size() < 2) continue;
    for (char& c : line) {
      if (c == ' ') c = '\n';
    }
    line += '\n';
    Reader r(std::string_view(line).substr(1));
    Entry e{static_cast<TickMark>(line[0]), r.text(), {}};
    const std::optional<FileIdentity> id = r.identity();
    if (!r.ok() || !r.atEnd() || !id || (e.kind != TickMark::kDone && e.kind != TickMark::kHeldLogged)) continue;
    e.id = *id;
    entries_.emplace(e.name, std::move(e));
  }
}

bool TickMarks::has(TickMark kind, const std::string& name, const FileIdentity& id) const {
  const auto [first, last] = entries_.equal_range(name);
  return std::any_of(first, last, [&](const auto& e) { return e.second.kind == kind && e.second.id == id; });
}

namespace {

std::string markLine(TickMark kind, const std::string& name, const FileIdentity& id) {
  Writer w;
  w.text(name);
  w.identity(id);
  std::string line = std::string(1, static_cast<char>(kind)) + w.bytes();
  line.pop_back();
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line + "\n";
}

}  // namespace

void TickMarks::add(Run& run, TickMark kind, const std::string& name, const FileIdentity& id) {
  appendText(run.fs, kTickMarksFile, markLine(kind, name, id), OpenMode::kAppendOwn);
  entries_.emplace(name, Entry{kind, name, id});
}

void TickMarks::prune(Run& run) {
  const size_t before = entries_.size();
  std::erase_if(entries_, [&](const auto& e) {
    const std::optional<FileIdentity> now = run.fs.identity(run.inboundDir + e.first, false);
    return !now || !(*now == e.second.id);
  });
  if (entries_.size() != before) rewrite(run);
}

void TickMarks::deleteDone(Run& run) {
  std::vector<std::string> paths;
  std::vector<FileIdentity> identities;
  for (const auto& [name, e] : entries_) {
    if (e.kind != TickMark::kDone) continue;
    paths.push_back(run.inboundDir + name);
    identities.push_back(e.id);
  }
  if (paths.empty()) return;
  run.fs.removeFilesStillSame(paths, identities);
  std::erase_if(entries_, [](const auto& e) { return e.second.kind == TickMark::kDone; });
  rewrite(run);
}

void TickMarks::rewrite(Run& run) {
  std::string text;
  for (const auto& [name, e] : entries_) text += markLine(e.kind, name, e.id);
  if (text.empty()) {
    run.fs.remove(kTickMarksFile);
    return;
  }
  replaceOwnFile(run, kTickMarksFile, "ZELTRAN.TX-XXXXXX", text);
}

}  // namespace zel
