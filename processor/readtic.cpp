#include "processor/readtic.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/config_layout.h"
#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "processor/filecrc.h"
#include "processor/msgappend.h"

namespace zel {

namespace {

// The keyword tally counts each keyword in its own decimal digit.
constexpr int kAreaCounts = 1;
constexpr int kFileCounts = 100;
constexpr int kCrcCounts = 1000;
constexpr int kPasswordCounts = 10000;
// DESC lines are not counted: there may be any number, or none.
constexpr int kComplete = kAreaCounts + kFileCounts + kCrcCounts + kPasswordCounts;

// Tick files are a few hundred bytes; what lies beyond this is not read.
constexpr size_t kMaxTickBytes = size_t{1} << 20;

enum class Key { kNone, kArea, kDesc, kFile, kCrc, kPassword, kLongDesc, kLongFile, kSize, kReplaces };

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isSeparator(char c) { return c == ' ' || c == '\t'; }

std::string readTickBytes(FileSystem& fs, const std::string& path, std::optional<FileIdentity>& seen) {
  auto file = fs.open(path, OpenMode::kReadRegular);
  seen = file->identity();
  std::string bytes;
  char chunk[16384];
  while (bytes.size() < kMaxTickBytes) {
    const size_t want = std::min(sizeof chunk, kMaxTickBytes - bytes.size());
    const size_t got = file->read(chunk, want);
    bytes.append(chunk, got);
    if (got < want) break;
  }
  file->close();
  return bytes;
}

// A cursor over the tick file's bytes. A line ends at CR LF, LF or CR; CR LF
// counts as one line end wherever a value or a discard consumes it, so that
// LF-only files read exactly like CR LF files.
class TickText {
 public:
  explicit TickText(std::string_view bytes) : s_(bytes) {}

  bool atEnd() const { return pos_ >= s_.size(); }
  size_t left() const { return s_.size() - pos_; }

  // The next four bytes upper-cased, or nothing when the line (or the file)
  // ends within them: such a line holds no key, and it has been consumed.
  std::optional<std::string> key() {
    const std::string_view next = s_.substr(pos_, 4);
    const size_t lineEnd = next.find_first_of("\r\n");
    if (lineEnd != std::string_view::npos || next.size() < 4) {
      pos_ += std::min(lineEnd, next.size());
      consumeLineEnd();
      return std::nullopt;
    }
    pos_ += 4;
    return upperAscii(next);
  }

  // The rest of the keyword a key began, upper-cased; skip() passes it.
  std::string keywordRest() const {
    size_t end = pos_;
    while (end < s_.size() && !isSeparator(s_[end]) && !isLineEnd(s_[end])) ++end;
    return upperAscii(s_.substr(pos_, end - pos_));
  }
  void skip(size_t n) { pos_ += n; }

  // True when the byte after a key ends the keyword: a blank, a tab, a line
  // end or the end of the file.
  bool keywordEnds() const { return atEnd() || isSeparator(s_[pos_]) || isLineEnd(s_[pos_]); }

  // A value of AREA, FILE, CRC or PW: quoted (commas kept) or up to the
  // first comma or the line end. After a comma the rest of the line is left
  // for the next round.
  std::string value() {
    skipSeparators();
    if (!atEnd() && s_[pos_] == '"') {
      ++pos_;
      const size_t start = pos_;
      while (!atEnd() && s_[pos_] != '"' && !isLineEnd(s_[pos_])) ++pos_;
      std::string v(s_.substr(start, pos_ - start));
      if (!atEnd() && s_[pos_] == '"') {
        ++pos_;
        while (!atEnd() && s_[pos_] == ' ') ++pos_;
        if (!atEnd() && s_[pos_] == ',') {
          ++pos_;
          return v;
        }
      }
      consumeLineEnd();
      return v;
    }
    const size_t start = pos_;
    while (!atEnd() && s_[pos_] != ',' && !isLineEnd(s_[pos_])) ++pos_;
    std::string v = trimBlanks(s_.substr(start, pos_ - start));
    if (!atEnd() && s_[pos_] == ',') {
      ++pos_;
    } else {
      consumeLineEnd();
    }
    return v;
  }

  // The DESC value: the whole rest of the line, commas included, without
  // trailing blanks and without surrounding double quotes.
  std::string description() {
    skipSeparators();
    std::string v = trimBlanks(restOfLine());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }

  // An LDESC value: the rest of the line after one blank, so that the
  // indentation of a multi-line description stays, without trailing blanks.
  std::string line() {
    if (!atEnd() && isSeparator(s_[pos_])) ++pos_;
    std::string_view v = restOfLine();
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return std::string(v);
  }

  void discardLine() { restOfLine(); }

 private:
  void skipSeparators() {
    while (!atEnd() && isSeparator(s_[pos_])) ++pos_;
  }

  void consumeLineEnd() {
    if (atEnd()) return;
    if (s_[pos_] == '\r') {
      ++pos_;
      if (!atEnd() && s_[pos_] == '\n') ++pos_;
    } else if (s_[pos_] == '\n') {
      ++pos_;
    }
  }

  std::string_view restOfLine() {
    const size_t start = pos_;
    while (!atEnd() && !isLineEnd(s_[pos_])) ++pos_;
    std::string_view line = s_.substr(start, pos_ - start);
    consumeLineEnd();
    return line;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

Key classify(const std::string& key, TickText& text) {
  if (key == "CRC ") return Key::kCrc;
  if (key.find("PW ") != std::string::npos) return Key::kPassword;
  Key kind = Key::kNone;
  if (key == "AREA") kind = Key::kArea;
  if (key == "DESC") kind = Key::kDesc;
  if (key == "FILE") kind = Key::kFile;
  if (text.keywordEnds()) return key == "SIZE" ? Key::kSize : kind;
  // "Areadesc" and the like are other keywords, not AREA. A line of none of
  // these is read on as it always was.
  const std::string rest = text.keywordRest();
  const std::string keyword = key + rest;
  Key longer = Key::kNone;
  if (keyword == "LDESC") longer = Key::kLongDesc;
  if (keyword == "LFILE" || keyword == "FULLNAME") longer = Key::kLongFile;
  if (keyword == "REPLACES") longer = Key::kReplaces;
  if (longer != Key::kNone) text.skip(rest.size());
  return longer;
}

bool isSeedKey(Key kind) {
  return kind == Key::kArea || kind == Key::kFile || kind == Key::kCrc || kind == Key::kPassword;
}

// The keyword tally and the password as the parser goes.
struct Reading {
  int tally = 0;
  bool passwordRequired = false;
  std::string areaPassword;
  std::optional<std::string> password;  // the last PW value read
};

// A password that fills the area's field (8 characters) also stands for
// longer tick passwords that begin with it: the field cannot hold more.
bool passwordMatches(const std::string& tickPassword, const std::string& areaPassword) {
  if (tickPassword == areaPassword) return true;
  constexpr size_t kWidth = layout::area::kAreaPassword.width;
  return areaPassword.size() == kWidth && tickPassword.size() > kWidth &&
         tickPassword.compare(0, kWidth, areaPassword) == 0;
}

}  // namespace

void ShownValues::add(ProgressField field, const std::string& value) {
  if (count_ < first_.size()) {
    first_[count_].field = field;
    first_[count_].value = value;
  } else {
    more_.push_back({field, value});
  }
  ++count_;
}

ParsedTick parseTick(std::string_view bytes, const AreaTable& areas) {
  ParsedTick p;
  Tick& tick = p.tick;
  Reading r;
  TickText text(bytes);
  std::vector<std::string> descLines;
  std::vector<std::string> longDescLines;
  int previous = 0;
  // The whole file is read: description lines, the long name, the size and
  // what the file replaces may follow the last counted keyword.
  while (!text.atEnd()) {
    // A complete tally still lacks the password when its digit came from a
    // round before the AREA line: go on looking for the PW line.
    const bool seekingPassword = r.tally == kComplete && r.passwordRequired && !r.password;
    // Past this point the counted keywords are no longer read.
    const bool settled = r.tally >= kComplete && !seekingPassword;

    const std::optional<std::string> key = text.key();
    Key kind = key ? classify(*key, text) : Key::kNone;
    if (settled && isSeedKey(kind)) kind = Key::kNone;
    if (seekingPassword && isSeedKey(kind) && kind != Key::kPassword) kind = Key::kNone;

    bool lineConsumed = !key;
    switch (kind) {
      case Key::kArea: {
        tick.area = blankControlBytes(upperAscii(text.value()));
        p.shown.add(ProgressField::kArea, tick.area);
        r.tally += kAreaCounts;
        const int index = areas.find(tick.area);
        p.unknownArea = index == 0;
        r.areaPassword = index == 0 ? "" : areas[index].areaPassword;
        r.passwordRequired = !r.areaPassword.empty();
        break;
      }
      case Key::kDesc:
        descLines.push_back(blankControlBytes(text.description()));
        lineConsumed = true;
        break;
      case Key::kLongDesc:
        longDescLines.push_back(blankControlBytes(text.line()));
        lineConsumed = true;
        break;
      case Key::kFile:
        p.fileWritten = text.value();
        tick.fileName = upperAscii(p.fileWritten);
        p.shown.add(ProgressField::kFile, tick.fileName);
        r.tally += kFileCounts;
        break;
      case Key::kLongFile: {
        std::string name = text.value();
        if (p.longFile.empty()) p.longFile = std::move(name);
        lineConsumed = true;
        break;
      }
      case Key::kCrc:
        tick.crc = blankControlBytes(upperAscii(text.value()));
        p.shown.add(ProgressField::kCrc, tick.crc);
        r.tally += kCrcCounts;
        break;
      case Key::kSize: {
        const std::string value = text.value();
        if (!value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string::npos) {
          p.size = std::stoull(value);
        }
        lineConsumed = true;
        break;
      }
      case Key::kReplaces: {
        std::string mask = blankControlBytes(upperAscii(text.value()));
        if (!mask.empty()) tick.replaces.push_back(std::move(mask));
        lineConsumed = true;
        break;
      }
      case Key::kPassword:
      case Key::kNone:
        break;
    }

    if (kind == Key::kPassword) {
      // The key holds the password's first characters.
      r.password = (*key + upperAscii(text.value())).substr(3);
      if ((r.tally / kPasswordCounts) % 10 == 0) r.tally += kPasswordCounts;
      lineConsumed = true;
    } else if (!r.passwordRequired && r.tally < 9999) {
      r.tally += kPasswordCounts;
    }

    if (r.tally == previous && !lineConsumed) {
      text.discardLine();
    } else {
      previous = r.tally;
    }
  }
  // LDESC lines, where a tick has them, are the description.
  tick.descriptionLines = longDescLines.empty() ? std::move(descLines) : std::move(longDescLines);
  if (!tick.descriptionLines.empty()) tick.description = tick.descriptionLines.front();
  tick.fileWritten = p.fileWritten;
  p.complete = r.tally == kComplete;
  p.passwordRequired = r.passwordRequired;
  p.passwordMatches = !r.passwordRequired || (r.password && passwordMatches(*r.password, r.areaPassword));
  return p;
}

namespace {

// The extensions a tick file has in the inbound: its own and those of a
// rejected or held one. Such files carry area passwords.
constexpr std::string_view kTickExtensions[] = {"TIC", "ERR", "FIL", "PWD", "UNK", "CRC", "DUP"};

// Tick files and the run's own files (log, error and list file, the
// configuration, the areas' message work files), by name.
bool isTickOrRunFile(const Run& run, const std::string& name) {
  const std::string upper = upperAscii(name);
  if (upper == kLogFile || upper == kErrorFile || upper == kListFile || upper == kJournalFile ||
      upper == kTickMarksFile || upper == kPostingFile || upper == kDeferredFile) {
    return true;
  }
  if (!run.configName.empty() && upper == upperAscii(splitPath(run.configName).name)) return true;
  const size_t dot = upper.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(upper).substr(dot + 1);
  // Every work file name ends in .MSG: the areas are looked at only then,
  // not for every tick file.
  if (extension == "MSG") {
    for (const Area& area : run.areas.entries) {
      if (!area.areaName.empty() && upper == upperAscii(workFileName(area.areaName))) return true;
    }
    return false;
  }
  return std::find(std::begin(kTickExtensions), std::end(kTickExtensions), extension) != std::end(kTickExtensions);
}

std::optional<uint32_t> crcNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t first = 0;
  while (first < text.size() && text[first] == '0') ++first;
  if (text.size() - first > 8) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

using Reason = Rejection::Reason;

}  // namespace

Rejection rejectionOf(const Run& run, const std::string& tickPath, const Tick& tick, Reason reason,
                      const std::string& tickSize) {
  const std::string delivered = run.inboundDir + tick.fileName;
  Rejection r{reason, tickPath, {}, {}, {}, {}, {}, false, tick.sourcePath};
  std::string extension;
  switch (reason) {
    case Reason::kNotRegularFile:
    case Reason::kKeywords:
      r.filePath = tickPath;
      extension = ".ERR";
      r.status = "Error in Tick file ";
      r.logLine = "E - An error has been detected in tic file " + tickPath;
      r.why = "keywords missing, repeated or not valid";
      break;
    case Reason::kFileMissing:
      r.filePath = delivered;
      extension = ".FIL";
      r.status = delivered + " does not exist";
      r.logLine = "F - File " + delivered + " does not exist.";
      r.why = "file " + delivered + " does not exist";
      break;
    case Reason::kPassword:
      extension = ".PWD";
      r.status = "Incorrect password in TICK file!";
      r.logLine = "P - An incorrect password has been detected in Tick file " + tickPath;
      r.why = "incorrect password";
      break;
    case Reason::kUnknownArea:
      extension = ".UNK";
      r.status = "Unknown file AREA in " + tickPath + "!";
      r.logLine = "A - An unknown AREA (" + tick.area + ") was encountered in Tick file " + tickPath;
      r.why = "unknown area " + tick.area;
      break;
    case Reason::kCrc:
      extension = ".CRC";
      r.status = "Invalid CRC-32 checksum on file " + delivered;
      r.logLine = "C - Invalid CRC-32 checksum on file " + delivered;
      r.why = "CRC-32 of " + delivered + " differs";
      break;
    case Reason::kSize:
      // A damaged file, as a wrong CRC-32 says: the same new name.
      extension = ".CRC";
      r.status = "Wrong size of file " + delivered;
      r.logLine =
          "C - Wrong size of file " + delivered + ": " + tick.sizeText + " bytes, the tick file says " + tickSize;
      break;
  }
  r.renamedTo = renamedTickPath(tickPath, extension);
  r.actionLine = "    Renamed " + tickPath + " as " + r.renamedTo;
  return r;
}

namespace {

// A link, FIFO or device named like a tick file is nobody's tick file: it is
// neither read nor renamed nor deleted.
Rejection leftAlone(const std::string& tickPath) {
  return Rejection{Reason::kNotRegularFile,
                   tickPath,
                   {},
                   tickPath + " is not a regular file",
                   "E - " + tickPath + " is a link or not a regular file - left alone.",
                   {},
                   "a link or not a regular file",
                   false,
                   tickPath};
}

// A tick file may come before its file (another mailer session, a slow
// link): it waits the hold time, counted from its own stamp.
bool waitsForItsFile(Run& run, const std::string& tickPath) {
  if (run.holdHours <= 0) return false;
  const std::optional<FileIdentity> tick = run.fs.identity(tickPath, false);
  if (!tick) return false;
  const int64_t age = calendarSeconds(run.host.clock.now()) - calendarSeconds(tick->modified);
  return age < int64_t{run.holdHours} * 3600;
}

struct Delivered {
  std::string path;
  std::optional<std::string> crc;  // when it had to be computed to choose
};

// The delivered file among the regular files of the inbound whose names
// equal the FILE value ignoring case: the tick's own spelling, else the only
// one, else the one whose CRC-32 is the tick's (two peers may deliver FILE.ZIP
// and file.zip). Nothing when there is none.
std::optional<Delivered> findDelivered(Run& run, const std::string& written, const std::string& tickCrc) {
  // An inbound that cannot be listed is named with the name looked for as
  // DOS shows it.
  const std::vector<std::string> names =
      namingFailures(run.inboundDir + upperAscii(written), [&] { return run.fs.spellings(run.inboundDir + written); });
  if (names.empty()) return std::nullopt;
  // Alone, the name finds its file in any case, and is shown as DOS shows it.
  if (names.size() == 1) return Delivered{run.inboundDir + upperAscii(written), {}};
  if (std::find(names.begin(), names.end(), written) != names.end()) return Delivered{run.inboundDir + written, {}};
  for (const std::string& name : names) {
    std::string path = run.inboundDir + name;
    std::string crc = FILECRC(run.fs, path);
    if (crcMatches(tickCrc, crc)) return Delivered{std::move(path), std::move(crc)};
  }
  return Delivered{run.inboundDir + names.front(), {}};
}

}  // namespace

bool isDeliveredFileName(const Run& run, const std::string& name) {
  return isPlainFileName(name) && !hasWildcards(name) && !isTickOrRunFile(run, name);
}

bool crcMatches(std::string_view tickCrc, std::string_view fileCrc) {
  const auto want = crcNumber(tickCrc);
  const auto got = crcNumber(fileCrc);
  return want && got && *want == *got;
}

std::string renamedTickPath(const std::string& tickPath, const std::string& extension) {
  // Only the file name's extension: a dot in a folder name must not move the
  // tick file out of its folder.
  const size_t nameStart = tickPath.find_last_of("\\/:") + 1;  // npos + 1 == 0
  const size_t dot = tickPath.rfind('.');
  const size_t cut = dot == std::string::npos || dot < nameStart ? tickPath.size() : dot;
  return tickPath.substr(0, cut) + extension;
}

Rejection missingFile(Run& run, const std::string& tickPath, const Tick& tick) {
  const bool waits = waitsForItsFile(run, tickPath);
  Rejection r = rejectionOf(run, tickPath, tick, Reason::kFileMissing);
  r.held = waits;
  return r;
}

TickReading checkTickFile(Run& run, const std::string& tickPath) {
  TickReading reading;
  std::string bytes;
  try {
    bytes = readTickBytes(run.fs, tickPath, reading.tickSeen);
  } catch (const FileError& e) {
    if (e.basicError() != basic_error::kNotRegularFile) throw;
    reading.rejection = leftAlone(tickPath);
    return reading;
  }
  ParsedTick parsed = parseTick(bytes, run.areas);
  reading.shown = std::move(parsed.shown);
  reading.declaredSize = parsed.size;
  Tick& tick = reading.tick;
  tick = std::move(parsed.tick);

  if (!parsed.complete || !isDeliveredFileName(run, tick.fileName)) {
    reading.rejection = rejectionOf(run, tickPath, tick, Reason::kKeywords);
    return reading;
  }
  std::optional<Delivered> delivered = findDelivered(run, parsed.fileWritten, tick.crc);
  // A mailer may have stored the file under its long name.
  if (!delivered && !parsed.longFile.empty() && isDeliveredFileName(run, parsed.longFile)) {
    delivered = findDelivered(run, parsed.longFile, tick.crc);
  }
  if (!delivered) {
    reading.rejection = missingFile(run, tickPath, tick);
    return reading;
  }
  tick.sourcePath = std::move(delivered->path);
  reading.deliveredCrc = std::move(delivered->crc);
  if (!parsed.passwordMatches) {
    reading.rejection = rejectionOf(run, tickPath, tick, Reason::kPassword);
  } else if (parsed.unknownArea && !run.unknownAreasAccepted()) {
    reading.rejection = rejectionOf(run, tickPath, tick, Reason::kUnknownArea);
  }
  return reading;
}

TickRead checkDeliveredFile(Run& run, const std::string& tickPath, TickReading&& reading) {
  Tick& tick = reading.tick;
  {
    auto file = run.fs.open(tick.sourcePath, OpenMode::kReadRegular);
    tick.sourceSeen = file->identity();
    tick.sizeText = std::to_string(file->length());
    file->close();
  }
  // Cheaper than the CRC-32, and a check even when that is off.
  if (reading.declaredSize && std::to_string(*reading.declaredSize) != tick.sizeText) {
    return rejectionOf(run, tickPath, tick, Reason::kSize, std::to_string(*reading.declaredSize));
  }
  if (run.crcCheckingOn() &&
      !crcMatches(tick.crc, reading.deliveredCrc ? *reading.deliveredCrc : FILECRC(run.fs, tick.sourcePath))) {
    return rejectionOf(run, tickPath, tick, Reason::kCrc);
  }
  return std::move(tick);
}

TickRead checkTick(Run& run, const std::string& tickPath) {
  TickReading reading = checkTickFile(run, tickPath);
  if (reading.rejection) return std::move(*reading.rejection);
  return checkDeliveredFile(run, tickPath, std::move(reading));
}

void applyRejection(Run& run, Rejection& rejection) {
  // A waiting tick file stays as it is; the driver reports it.
  if (rejection.held) return;
  run.progress().status(rejection.status);
  if (rejection.renamedTo.empty()) {
    run.ticksLeftAlone.push_back(rejection.tickPath);
    run.progress().logLines({rejection.logLine});
    run.progress().problem("Rejected " + rejection.tickPath + ": " + rejection.why + " (left alone)");
    return;
  }
  // An earlier rejection of the same name is kept; this tick file goes.
  std::string fate = "renamed as " + rejection.renamedTo;
  if (EXISTS(run.fs, rejection.renamedTo, kAttrFiles)) {
    run.fs.remove(rejection.tickPath);
    fate = "deleted, as " + rejection.renamedTo + " exists";
    rejection.renamedTo.clear();
  } else {
    run.fs.rename(rejection.tickPath, rejection.renamedTo);
  }
  run.progress().logLines({rejection.logLine, rejection.actionLine});
  run.progress().problem("Rejected " + rejection.tickPath + ": " + rejection.why + " (" + fate + ")");
}

TickRead READTIC(Run& run, const std::string& tickPath, std::optional<FileIdentity>* seen) {
  TickReading reading = checkTickFile(run, tickPath);
  if (seen != nullptr) *seen = reading.tickSeen;
  reading.shown.forEach([&](const ShownValue& v) { run.progress().field(v.field, v.value); });
  TickRead read;
  if (reading.rejection) {
    read = std::move(*reading.rejection);
  } else {
    // Announced first: the CRC-32 of a large file takes a while.
    run.progress().status((run.crcCheckingOn() ? "Checking CRC-32 for " : "Getting file size of ") +
                          reading.tick.sourcePath);
    read = checkDeliveredFile(run, tickPath, std::move(reading));
  }
  if (Rejection* r = std::get_if<Rejection>(&read)) applyRejection(run, *r);
  return read;
}

}  // namespace zel
