/*
 * Turns the binary configuration (a header, its area records and any trailing bytes) into key =
 * value text, and parses such text back into the same bytes. Both directions walk the same key
 * tables, which tie each name to a field of the record layout and to how its value is written:
 * text, hexadecimal bytes or a 16-bit choice. Export reads the header's area count to know how
 * many records follow. Import puts keys before the first [area] into the header and later ones
 * into the latest [area], takes hex lines after [tail] as trailing bytes, and writes the count
 * from the number of sections.
 */
#include "manager/config_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/config_file.h"
#include "common/config_model.h"
#include "common/text.h"

namespace zel {

namespace {

namespace a = layout::area;
namespace h = layout::header;

// Text: bare (taken in upper case), quoted with escapes (taken exactly), or
// "unset" for a field that holds only NUL bytes. Bytes: hexadecimal.
// Choice: a word from its list, or the stored number.
enum class Kind { kText, kBytes, kChoice };

// A word a value may be written as, with the number or byte it stands for.
struct Word {
  const char* word;
  int16_t value;
};

// One configuration key: its name in the text, the field it fills, and how its value is read and
// written.
struct Key {
  const char* name;
  layout::Field field;
  Kind kind;
  std::vector<Word> words;  // kChoice; for kText words that stand for one byte
};

// Used by logging, rcvd_by_line, diz_checking and crc_checking: on stores kFlagFalse and off
// kFlagTrue, the reverse of list_file_mode's words.
const std::vector<Word> kOnOff = {{"on", kFlagFalse}, {"off", kFlagTrue}};

// Export writes the header keys in this order; import accepts them in any order, but each only
// once.
const std::vector<Key>& headerKeys() {
  static const std::vector<Key> keys = {
      {"node_number", h::kNodeNumber, Kind::kText, {}},
      {"reserved_13", h::kReserved1, Kind::kBytes, {}},
      {"pcb_dat_path", h::kPcbDatPath, Kind::kText, {}},
      {"inbound_dir", h::kInboundDir, Kind::kText, {}},
      {"default_dos_dir", h::kDefaultDosDir, Kind::kText, {}},
      {"default_pcb_dir", h::kDefaultPcbDir, Kind::kText, {}},
      {"default_msg_base", h::kDefaultMsgBase, Kind::kText, {}},
      {"download_txt", h::kDownloadTxt, Kind::kText, {}},
      {"batch_file", h::kBatchFile, Kind::kText, {}},
      {"list_file_mode", h::kListFileMode, Kind::kChoice, {{"on", kFlagTrue}, {"off", kFlagFalse}}},
      {"duplicates",
       h::kDuplicates,
       Kind::kChoice,
       {{"overwrite", stored(Duplicates::kOverwrite)},
        {"kill", stored(Duplicates::kKill)},
        {"hold", stored(Duplicates::kHold)}}},
      {"import_type", h::kImportType, Kind::kChoice, {{"copy", kFlagTrue}, {"move", kFlagFalse}}},
      {"tic_files", h::kTicFiles, Kind::kChoice, {{"keep", kFlagTrue}, {"kill", kFlagFalse}}},
      {"dir_file_date", h::kDirFileDate, Kind::kChoice, {{"archive", kFlagTrue}, {"current", kFlagFalse}}},
      {"logging", h::kLogging, Kind::kChoice, kOnOff},
      {"rcvd_by_line", h::kRcvdByLine, Kind::kChoice, kOnOff},
      {"diz_checking", h::kDizChecking, Kind::kChoice, kOnOff},
      {"crc_checking", h::kCrcChecking, Kind::kChoice, kOnOff},
      {"unknown_areas", h::kUnknownAreas, Kind::kChoice, {{"reject", kFlagFalse}, {"import", kFlagTrue}}},
      {"reserved_263", h::kReserved2, Kind::kBytes, {}},
  };
  return keys;
}

// msg_security is text with words: its one-byte field exports as private for '*' and public for a
// blank, and either word or a bare byte reads back.
const std::vector<Key>& areaKeys() {
  static const std::vector<Key> keys = {
      {"name", a::kAreaName, Kind::kText, {}},
      {"dos_dir", a::kDosDir, Kind::kText, {}},
      {"pcb_dir_file", a::kPcbDirFile, Kind::kText, {}},
      {"password", a::kAreaPassword, Kind::kText, {}},
      {"msg_base", a::kMsgBase, Kind::kText, {}},
      {"send_msgs_to", a::kSendMsgsTo, Kind::kText, {}},
      {"msg_security", a::kMsgSecurity, Kind::kText, {{"private", '*'}, {"public", ' '}}},
      {"echo_msgs", a::kEchoMsgs, Kind::kChoice, {{"yes", kFlagTrue}, {"no", kFlagFalse}}},
  };
  return keys;
}

constexpr char kUnset[] = "unset";
// Tail bytes per hex line, so each full line carries 64 digits.
constexpr size_t kTailBytesPerLine = 32;
constexpr int kMaxAreas = 32767;  // what the 16-bit count can hold

// Two upper-case hex digits; the buffer leaves room for the terminating NUL.
std::string hexByte(uint8_t b) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02X", b);
  return buffer;
}

std::string hexOf(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += hexByte(static_cast<uint8_t>(c));
  return out;
}

bool printableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// A value written as it is: nothing that the reader would trim, upper-case,
// take for a quote or a word.
bool bare(std::string_view value, const Key& key) {
  // Import would trim leading blanks, and a leading quote would start a quoted value.
  if (value.empty() || value.front() == ' ' || value.front() == '"') return false;
  for (char c : value) {
    // Lower case would come back upper-cased, and bytes outside printable ASCII cannot be written
    // bare.
    if (!printableAscii(c) || (c >= 'a' && c <= 'z')) return false;
  }
  // A value spelt like unset or one of the key's words would be read as that, not as the text.
  if (equalsIgnoreCase(value, kUnset)) return false;
  for (const Word& w : key.words) {
    if (equalsIgnoreCase(value, w.word)) return false;
  }
  return true;
}

// Example: the bytes A, " and a tab give "A\"\x09".
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (printableAscii(c)) {
      out += c;
    } else {
      out += "\\x" + hexByte(static_cast<uint8_t>(c));
    }
  }
  return out + "\"";
}

std::string exportText(std::string_view field, const Key& key) {
  // An all-NUL field, and so also an empty one, is written as unset.
  if (field.find_first_not_of('\0') == std::string_view::npos) return kUnset;
  // A one-byte field equal to a word's byte is written as the word, e.g. a msg_security of '*' as
  // private.
  if (field.size() == 1) {
    for (const Word& w : key.words) {
      if (field[0] == static_cast<char>(w.value)) return w.word;
    }
  }
  // Trailing blanks are the padding the reader puts back.
  const size_t end = field.find_last_not_of(' ');
  // An all-blank field becomes empty here and is then written as two quotes, since bare refuses
  // it.
  const std::string_view value = end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
  return bare(value, key) ? std::string(value) : quoted(value);
}

std::string exportValue(std::string_view record, const Key& key) {
  // The field is cut at its layout offset from the start of record; for areas, record runs on to
  // the end of the file.
  const std::string_view field = record.substr(key.field.offset, key.field.width);
  switch (key.kind) {
    case Kind::kText:
      return exportText(field, key);
    case Kind::kBytes:
      return hexOf(field);
    case Kind::kChoice:
      break;
  }
  // Choices are a stored 16-bit value, read signed; a value with no word, such as 7, is written as
  // the number 7.
  const auto value = static_cast<int16_t>(decodeFixed16(reinterpret_cast<const uint8_t*>(field.data())));
  for (const Word& w : key.words) {
    if (w.value == value) return w.word;
  }
  return std::to_string(value);
}

void exportFields(std::string& out, std::string_view record, const std::vector<Key>& keys) {
  for (const Key& key : keys) out += std::string(key.name) + " = " + exportValue(record, key) + "\n";
}

// A name or value from the text, fit for a message on a terminal.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) out += printableAscii(c) ? std::string(1, c) : "\\x" + hexByte(static_cast<uint8_t>(c));
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks and tabs at both ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A parsed text value; unset for the word "unset".
struct TextValue {
  bool unset = false;
  std::string bytes;
};

// Returns an error message, empty on success.
std::string parseText(std::string_view raw, const Key& key, TextValue& out) {
  // A bare value: every byte must be printable, then unset and the key's words are tried
  // regardless of case before the text itself is taken.
  if (raw.empty() || raw.front() != '"') {
    for (char c : raw) {
      if (!printableAscii(c)) {
        return "byte 0x" + hexByte(static_cast<uint8_t>(c)) + " in a value: write it as \\x" +
               hexByte(static_cast<uint8_t>(c)) + " inside double quotes";
      }
    }
    if (equalsIgnoreCase(raw, kUnset)) {
      out.unset = true;
      return "";
    }
    for (const Word& w : key.words) {
      if (equalsIgnoreCase(raw, w.word)) {
        out.bytes = std::string(1, static_cast<char>(w.value));
        return "";
      }
    }
    // As the editor stores what is typed.
    out.bytes = upperAscii(raw);
    return "";
  }
  // A quoted value: bytes are read up to the first unescaped quote.
  size_t i = 1;
  for (;;) {
    if (i >= raw.size()) return "the closing double quote is missing";
    const char c = raw[i++];
    if (c == '"') break;
    if (c == '\\') {
      if (i >= raw.size()) return "the closing double quote is missing";
      const char e = raw[i++];
      if (e == '\\' || e == '"') {
        out.bytes += e;
      } else if (e == 'x' && i + 1 < raw.size() && hexDigit(raw[i]) >= 0 && hexDigit(raw[i + 1]) >= 0) {
        out.bytes += static_cast<char>(hexDigit(raw[i]) * 16 + hexDigit(raw[i + 1]));
        i += 2;
      } else {
        return "unknown escape \\" + shown(std::string_view(&e, 1)) + " (only \\\\, \\\" and \\xHH)";
      }
    } else if (!printableAscii(c)) {
      return "byte 0x" + hexByte(static_cast<uint8_t>(c)) + " in a value: write it as \\x" +
             hexByte(static_cast<uint8_t>(c));
    } else {
      out.bytes += c;
    }
  }
  // raw is already trimmed, so only a non-blank character after the quote fails here.
  if (i != raw.size()) return "text after the closing double quote";
  return "";
}

// Blanks may sit anywhere, even between a byte's two digits: 0A 1 B gives 0x0A and 0x1B. Bytes are
// appended to out, so tail lines add up, but each call must end on a full pair and a byte cannot
// span lines.
std::string parseHex(std::string_view raw, std::string& out) {
  int high = -1;
  for (char c : raw) {
    if (isBlank(c)) continue;
    const int d = hexDigit(c);
    if (d < 0) return "'" + shown(std::string_view(&c, 1)) + "' is not a hexadecimal digit";
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  if (high >= 0) return "an odd number of hexadecimal digits";
  return "";
}

std::string parseChoice(std::string_view raw, const Key& key, int16_t& value) {
  for (const Word& w : key.words) {
    if (equalsIgnoreCase(raw, w.word)) {
      value = w.value;
      return "";
    }
  }
  // Otherwise a decimal number with an optional minus sign; a plus sign is refused.
  std::string_view digits = raw;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  long number = 0;
  // At most six digits keep number far inside long before the range check; -40000 reads but fails
  // that check, 1234567 fails here.
  bool ok = !digits.empty() && digits.size() <= 6;
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    if (ok) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  if (ok && number >= INT16_MIN && number <= INT16_MAX) {
    value = static_cast<int16_t>(number);
    return "";
  }
  std::string choices;
  for (const Word& w : key.words) choices += std::string(w.word) + ", ";
  return "'" + shown(raw) + "' is no value for " + key.name + ": " + choices +
         "or a stored number from -32768 to 32767";
}

// Stores raw into the key's field of record; returns an error message.
template <size_t N>
std::string store(Record<N>& record, const Key& key, std::string_view raw) {
  const layout::Field f = key.field;
  switch (key.kind) {
    case Kind::kText: {
      TextValue value;
      std::string error = parseText(raw, key, value);
      if (!error.empty()) return error;
      // unset clears the whole field to NUL bytes, which export writes back as unset.
      if (value.unset) {
        for (size_t i = 0; i < f.width; ++i) record.setByte(f.offset + i, 0);
        return "";
      }
      // Longer text is refused, not cut; shorter text goes to setText.
      if (value.bytes.size() > f.width) {
        return std::string(key.name) + " is " + std::to_string(value.bytes.size()) + " bytes long; its field holds " +
               std::to_string(f.width);
      }
      record.setText(f, value.bytes);
      return "";
    }
    case Kind::kBytes: {
      std::string bytes;
      std::string error = parseHex(raw, bytes);
      if (!error.empty()) return error;
      if (bytes.size() > f.width) {
        return std::string(key.name) + " is " + std::to_string(bytes.size()) + " bytes long; its field holds " +
               std::to_string(f.width);
      }
      // Fewer bytes than the field are padded with NULs: reserved_13 = 01 sets its first byte to 1
      // and zeroes the rest.
      bytes.resize(f.width, '\0');
      for (size_t i = 0; i < f.width; ++i) record.setByte(f.offset + i, static_cast<uint8_t>(bytes[i]));
      return "";
    }
    case Kind::kChoice:
      break;
  }
  int16_t value = 0;
  std::string error = parseChoice(raw, key, value);
  if (!error.empty()) return error;
  record.setInteger(f, value);
  return "";
}

// Keys given in one section, with the line each was given on.
struct Section {
  // Line of the section's [area] line; 0 for the header.
  int line = 0;
  std::vector<std::pair<std::string, int>> given;

  // Line where key was given, or 0 when it was not; line numbers start at 1, so 0 cannot clash.
  int lineOf(std::string_view key) const {
    for (const auto& [name, at] : given) {
      if (name == key) return at;
    }
    return 0;
  }
};

// Exact, case-sensitive match; import lower-cases keys first.
const Key* findKey(const std::vector<Key>& keys, std::string_view name) {
  for (const Key& key : keys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

}  // namespace

ConfigTextExport exportConfigText(std::string_view file) {
  ConfigTextExport result;
  // Too short to hold the header, so nothing is exported.
  if (file.size() < layout::kHeaderSize) {
    result.error = "not a configuration file: shorter than 313 bytes";
    return result;
  }
  const std::string_view header = file.substr(0, layout::kHeaderSize);
  // The count is read signed, so a stored value above 32767 shows as negative and is refused.
  const int count =
      static_cast<int16_t>(decodeFixed16(reinterpret_cast<const uint8_t*>(header.data() + h::kAreaCount.offset)));
  if (count < 0) {
    result.error = "not a configuration file: its area count is negative";
    return result;
  }
  // Example: a count of 2 needs kHeaderSize + 2 × kAreaRecordSize bytes; more bytes are exported
  // as the tail, fewer are an error.
  const size_t end = layout::kHeaderSize + layout::kAreaRecordSize * static_cast<size_t>(count);
  if (file.size() < end) {
    result.error = "damaged: it holds fewer areas than its area count says";
    return result;
  }
  std::string& out = result.text;
  out = "# Zeltran configuration, as written by zelcfg --export (see zelcfg(1)).\n";
  exportFields(out, header, headerKeys());
  for (int i = 0; i < count; ++i) {
    out += "\n[area]\n";
    // Each area gets the file from its own record onward; exportValue reads only its fields'
    // offsets within it.
    exportFields(out, file.substr(layout::kHeaderSize + layout::kAreaRecordSize * static_cast<size_t>(i)), areaKeys());
  }
  if (file.size() > end) {
    out += "\n# Bytes beyond the last area, which no program reads.\n[tail]\n";
    // The last hex line holds whatever is left, fewer than 32 bytes when the tail length is not a
    // multiple of 32.
    for (size_t at = end; at < file.size(); at += kTailBytesPerLine) {
      out += "hex = " + hexOf(file.substr(at, kTailBytesPerLine)) + "\n";
    }
  }
  return result;
}

ConfigTextImport importConfigText(std::string_view text) {
  ConfigTextImport result;
  // Every failure reports the line and reason and returns no bytes.
  auto fail = [&](int line, std::string reason) {
    result.line = line;
    result.error = std::move(reason);
    result.bytes.clear();
    return result;
  };
  ConfigHeader header;
  std::vector<AreaRecord> areas;
  std::vector<Section> areaSections;
  Section headerSection;
  std::string tail;
  bool inTail = false;
  int tailLine = 0;

  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // CRLF line ends are accepted; a blank line or one starting with # is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[') {
      if (line.back() != ']') return fail(lineNumber, "a section line ends with ']'");
      // Section names are matched after trimming and lower-casing, so [ Area ] counts as [area].
      const std::string name = lowerAscii(trimmed(line.substr(1, line.size() - 2)));
      if (name == "area") {
        if (inTail) return fail(lineNumber, "[area] after [tail]: the tail comes last");
        // Refused once 32767 areas exist, since the header's count is a signed 16-bit value.
        if (areas.size() >= static_cast<size_t>(kMaxAreas))
          return fail(lineNumber, "more areas than the file can count (32767)");
        areas.emplace_back();
        // From here on, keys go to this area.
        areaSections.push_back(Section{lineNumber, {}});
      } else if (name == "tail") {
        if (inTail) return fail(lineNumber, "[tail] given twice (first on line " + std::to_string(tailLine) + ")");
        inTail = true;
        tailLine = lineNumber;
      } else {
        return fail(lineNumber, "unknown section [" + shown(name) + "]: [area] or [tail]");
      }
      continue;
    }

    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail(lineNumber, "expected key = value");
    // Keys are case-insensitive; the value is trimmed but keeps its case for the parsers.
    const std::string key = lowerAscii(trimmed(line.substr(0, equals)));
    const std::string_view raw = trimmed(line.substr(equals + 1));
    if (key.empty()) return fail(lineNumber, "expected key = value");

    if (inTail) {
      // Only hex lines may follow [tail], and they keep adding to the same tail.
      if (key != "hex") return fail(lineNumber, "unknown key '" + shown(key) + "' in [tail]: only hex");
      std::string error = parseHex(raw, tail);
      if (!error.empty()) return fail(lineNumber, error);
      continue;
    }
    // Keys before the first [area] belong to the header, later ones to the latest area.
    const bool inArea = !areas.empty();
    const Key* def = findKey(inArea ? areaKeys() : headerKeys(), key);
    if (def == nullptr) {
      // When the key belongs to the other table, the message says where it should go.
      const bool elsewhere = findKey(inArea ? headerKeys() : areaKeys(), key) != nullptr;
      return fail(lineNumber, "unknown key '" + shown(key) + "'" +
                                  (elsewhere ? (inArea ? " in [area]: it belongs before the first [area]"
                                                       : ": it belongs in an [area] section")
                                             : ""));
    }
    Section& section = inArea ? areaSections.back() : headerSection;
    // Each key is allowed once per section; the message gives the line of its first use.
    if (const int first = section.lineOf(key); first != 0) {
      return fail(lineNumber, key + " given twice (first on line " + std::to_string(first) + ")");
    }
    section.given.emplace_back(key, lineNumber);
    std::string error = inArea ? store(areas.back(), *def, raw) : store(header, *def, raw);
    if (!error.empty()) return fail(lineNumber, error);
  }

  // An empty text is far more likely a failed export in a pipe than a wish
  // for a configuration of NUL bytes.
  if (headerSection.given.empty() && areas.empty() && !inTail) {
    return fail(std::max(lineNumber, 1), "no configuration in the text: not one key = value line");
  }
  for (size_t i = 0; i < areas.size(); ++i) {
    // Every area needs a name line, even one that sets it to unset or to empty quotes; the failure
    // points at the [area] line.
    if (areaSections[i].lineOf("name") == 0) return fail(areaSections[i].line, "[area] without a name");
  }
  // The count comes from the sections, so no key sets it.
  header.setInteger(h::kAreaCount, static_cast<int16_t>(areas.size()));
  result.bytes.assign(reinterpret_cast<const char*>(header.bytes().data()), layout::kHeaderSize);
  for (const AreaRecord& r : areas) {
    result.bytes.append(reinterpret_cast<const char*>(r.bytes().data()), layout::kAreaRecordSize);
  }
  // The tail bytes follow the last record as given.
  result.bytes += tail;
  return result;
}

}  // namespace zel
