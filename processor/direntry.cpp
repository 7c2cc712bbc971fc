/*
 * Builds the coloured lines of one file's entry in a file listing, and keeps a listing file up to
 * date with such entries. buildEntryLines lays out the name, size, date and a description taken
 * from one of several sources, splitting long lines. SHOWDIR previews those lines, and DIRENTRY
 * turns them into CR LF-ended text that it appends to the listing or puts in place of an old
 * entry. Reading a listing splits it into entries, each made of a line that starts without a blank
 * plus the indented lines after it, so joining the entries' texts gives back the listing byte for
 * byte. Changes to a listing are made under its file lock, and removals and replacements rewrite
 * the file whole.
 */
#include "processor/direntry.h"

#include <algorithm>

#include "common/exists.h"
#include "common/file_system.h"
#include "common/text.h"

namespace zel {

namespace {

// A long line is broken at the highest space found at 1-based positions kSplitFrom down to
// kSplitDownTo.
constexpr size_t kSplitFrom = 45;
constexpr size_t kSplitDownTo = 25;
// Each continuation line starts with this many spaces, then "| ".
constexpr size_t kBarIndent = 31;

constexpr int kNameColour = 15;
constexpr int kSizeColour = 14;
constexpr int kDateColour = 2;
constexpr int kDescriptionColour = 11;
constexpr int kContinuationColour = 3;

// DOS text files may end with Ctrl-Z, and anything after it (an ANSI
// picture's SAUCE record, say) is not text.
constexpr char kEndOfText = '\x1A';

// One span in the continuation colour: 31 spaces, "| ", then the text.
EntryLine continuation(const std::string& text) {
  return {{kContinuationColour, std::string(kBarIndent, ' ') + "| " + text}};
}

// Lines end at CR, at CR LF, and at a lone LF, which archives made on other
// systems use. The text comes from outside: any other control byte (an ANSI
// escape, a NUL, a tab) is blanked, so that it can neither break the
// listing nor reach the terminal.
std::vector<std::string> descriptionLines(std::string_view data) {
  // Without a Ctrl-Z, find gives npos and min turns that into the whole length.
  const size_t end = std::min(data.find(kEndOfText), data.size());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    lines.push_back(blankControlBytes(data.substr(start, i - start)));
    // CR LF counts as one line end, two line ends in a row give an empty line, and a final line
    // end adds no empty line after it: "a\r\r\nb" gives "a", "" and "b".
    if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < end) lines.push_back(blankControlBytes(data.substr(start, end - start)));
  return lines;
}

}  // namespace

// The space itself is dropped: the text before it stays in text and the rest goes to tail. A
// 60-character text whose highest space in that range is at position 40 keeps 39 characters and
// passes 20 to tail. Positions past the text's end are not tested, and without such a space both
// strings are left unchanged.
void SPLITDSC(std::string& text, std::string& tail) {
  for (size_t position = kSplitFrom; position >= kSplitDownTo; --position) {
    if (position <= text.size() && text[position - 1] == ' ') {
      tail = text.substr(position);
      text.resize(position - 1);
      return;
    }
  }
}

std::vector<EntryLine> buildEntryLines(const DirEntryInput& in, std::string& descTail) {
  // A name and size longer than 21 characters together get no blank between
  // them rather than a broken entry.
  const size_t pad = static_cast<size_t>(std::max(in.sizePad, 0));
  EntryLine first{{kNameColour, in.fileName},
                  {kSizeColour, std::string(pad, ' ') + in.sizeText + "  "},
                  {kDateColour, in.listDate + "  "}};
  std::vector<EntryLine> lines;

  // The first string becomes the description on the entry's first line (empty when there are
  // none), and each further one gets a continuation line of its own.
  auto layLines = [&](const std::vector<std::string>& text) {
    first.push_back({kDescriptionColour, text.empty() ? std::string() : text.front()});
    lines.push_back(std::move(first));
    for (size_t i = 1; i < text.size(); ++i) lines.push_back(continuation(text[i]));
  };
  if (in.dizKind == 1) {
    layLines(descriptionLines(in.dizText));
  } else if (in.dizKind == 0 && in.tickLines.size() > 1) {
    layLines(in.tickLines);
  } else if (in.dizKind == 2) {
    // The description span starts empty and is filled by the first text line. Each line longer
    // than kFirstLineDescription is split by SPLITDSC, with its tail on a continuation line right
    // after it, and descTail is then cleared so the tail cannot appear twice.
    const std::vector<std::string> sdi = descriptionLines(in.dizText);
    first.push_back({kDescriptionColour, std::string()});
    lines.push_back(std::move(first));
    bool firstLineOpen = true;
    for (std::string line : sdi) {
      const bool tooLong = line.size() > kFirstLineDescription;
      if (tooLong) SPLITDSC(line, descTail);
      // Only the first line sets the description colour; later lines keep
      // the colour in force, which is the continuation colour after a split.
      if (firstLineOpen) {
        lines.back().back().text = line;
        firstLineOpen = false;
      } else {
        lines.push_back({{kKeepColour, line}});
      }
      if (tooLong) {
        lines.push_back(continuation(descTail));
        descTail.clear();
      }
    }
  } else {
    first.push_back({kDescriptionColour, in.description});
    lines.push_back(std::move(first));
    // Here descTail is an input: a tail left by an earlier split is shown under the description
    // and not cleared.
    if (!descTail.empty()) lines.push_back(continuation(descTail));
  }

  // This uses the same "| " prefix and label that entryLongName looks for when the listing is read
  // back.
  if (!in.longName.empty()) lines.push_back(continuation(kLongNameLabel + blankControlBytes(in.longName)));
  if (in.rcvdByLine) {
    lines.push_back({{kContinuationColour, std::string(kBarIndent, ' ') + "| Received by: " + kProductName + " " +
                                               in.runDate + " From:" + in.area}});
  }
  return lines;
}

std::string lineText(const EntryLine& line) {
  std::string text;
  for (const EntrySpan& span : line) text += span.text;
  return text;
}

// Every line ends in CR LF, the last one too, so entries appended one after another stay on
// separate lines.
std::string entryText(const std::vector<EntryLine>& lines) {
  std::string text;
  for (const EntryLine& line : lines) text += lineText(line) + "\r\n";
  return text;
}

// Previews the lines DIRENTRY would write; for dizKind 2 it also leaves descTail cleared, as
// DIRENTRY does.
void SHOWDIR(Run& run, const DirEntryInput& in, std::string& descTail) {
  run.progress().preview(buildEntryLines(in, descTail));
}

namespace {

// An empty line or a bare line end is not a continuation and starts an entry of its own.
bool isContinuation(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The listing's lines, each with its line end.
std::vector<std::string_view> listingLines(std::string_view listing) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find_first_of("\r\n", start);
    // A lone CR or LF ends a line by itself, a last line without an end is kept as it is, and an
    // empty listing gives no lines.
    if (end == std::string_view::npos) {
      end = listing.size();
    } else if (listing[end] == '\r' && end + 1 < listing.size() && listing[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(listing.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// REQUIRES: the listing's lock is held. A reader sees the old listing or
// the new one, whole.
void replaceListing(Run& run, const std::string& target, const std::string& text) {
  replaceWholeFile(run.fs, target, text, ".ZELTRAN-");
}

std::string readListingText(Run& run, const std::string& target) {
  // A listing that does not exist yet reads as empty and yields no entries.
  if (!EXISTS(run.fs, target, kAttrFiles)) return {};
  return readWholeFile(run.fs, target);
}

}  // namespace

std::vector<ListingEntry> listingEntries(std::string_view listing) {
  std::vector<ListingEntry> entries;
  for (std::string_view line : listingLines(listing)) {
    // Continuation lines before the first named line still form an entry, with an empty name, so
    // no byte is lost when entries are joined again.
    if (entries.empty() || !isContinuation(line)) {
      ListingEntry entry;
      if (!isContinuation(line)) {
        const std::string_view text = withoutLineEnd(line);
        // The name is the text up to the first blank or tab, or the whole line when it has
        // neither.
        entry.name = std::string(text.substr(0, text.find_first_of(" \t")));
      }
      entries.push_back(std::move(entry));
    }
    entries.back().text += line;
  }
  return entries;
}

std::string entryLongName(const ListingEntry& entry) {
  const std::string label = std::string("| ") + kLongNameLabel;
  const std::vector<std::string_view> lines = listingLines(entry.text);
  // The first line is skipped because it holds the name, size and date.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = withoutLineEnd(lines[i]);
    // min keeps an all-blank line from passing npos to remove_prefix.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.substr(0, label.size()) == label) return std::string(line.substr(label.size()));
  }
  return {};
}

void DIRENTRY(Run& run, const std::string& target, const DirEntryInput& in, std::string& descTail, bool replaceOld) {
  // The text is built before the lock is taken, so the lock covers only reading and writing the
  // listing.
  const std::string text = entryText(buildEntryLines(in, descTail));
  const std::unique_ptr<FileLock> lock = run.fs.lockFile(target);
  if (replaceOld) {
    std::vector<ListingEntry> entries = listingEntries(readListingText(run, target));
    // Only the first entry whose name matches in.fileName, ignoring case, is replaced, and the
    // other entries are written back unchanged; with no match, or with replaceOld false, the entry
    // is appended instead.
    const auto old = std::find_if(entries.begin(), entries.end(),
                                  [&](const ListingEntry& e) { return equalsIgnoreCase(e.name, in.fileName); });
    if (old != entries.end()) {
      old->text = text;
      std::string listing;
      for (const ListingEntry& e : entries) listing += e.text;
      replaceListing(run, target, listing);
      return;
    }
  }
  appendText(run.fs, target, text);
}

// Takes no lock; a missing listing gives no entries.
std::vector<ListingEntry> readListing(Run& run, const std::string& target) {
  return listingEntries(readListingText(run, target));
}

std::vector<std::string> removeEntries(Run& run, const std::string& target,
                                       const std::function<bool(const std::string& name)>& drop) {
  const std::unique_ptr<FileLock> lock = run.fs.lockFile(target);
  std::vector<std::string> removed;
  std::string listing;
  // Entries with an empty name are always kept, since drop is asked only about named ones; the
  // file is rewritten only when something was removed, and the names come back in listing order.
  for (const ListingEntry& e : listingEntries(readListingText(run, target))) {
    if (!e.name.empty() && drop(e.name)) {
      removed.push_back(e.name);
    } else {
      listing += e.text;
    }
  }
  if (!removed.empty()) replaceListing(run, target, listing);
  return removed;
}

}  // namespace zel
