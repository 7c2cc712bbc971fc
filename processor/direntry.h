// The PCBoard DIR listing entry of an imported file: its fixed layout, the
// preview in the import window (SHOWDIR) and the append to the area's DIR
// file (DIRENTRY). The message work file writes the same lines, so the line
// building is exposed on its own.
//
// First line:    name, pad blanks, size (ending in column 21), two blanks,
//                MM-DD-YY (columns 24 to 31), two blanks, description (34 on)
// Continuation:  31 blanks, "| ", text (34 on)
// Received by:   31 blanks, "| Received by: Zeltran MM-DD-YY From:AREA"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processor/run.h"

namespace zel {

// Descriptions longer than this do not fit the first line and are split.
inline constexpr size_t kFirstLineDescription = 45;

// Splits text at the blank nearest to position 45, searching positions 45
// down to 25 (counted from 1); the blank is dropped and what follows it goes
// to tail. Without such a blank both are left as they are.
void SPLITDSC(std::string& text, std::string& tail);

struct DirEntryInput {
  std::string fileName;
  std::string sizeText;
  std::string listDate;  // MM-DD-YY
  std::string description;
  std::string runDate;  // MM-DD-YY
  std::string area;
  int sizePad = 0;      // blanks between name and size: 21 - both lengths
  int dizKind = 0;      // 0 tick description, 1 FILE_ID.DIZ, 2 DESC.SDI
  std::string dizText;  // kinds 1 and 2: the description file's bytes
  // Kind 0: a tick description of several lines, laid out as kind 1 lays
  // out the lines of its file.
  std::vector<std::string> tickLines;
  // The name the file arrived under, when it is filed under a DOS name of
  // its own; a continuation line keeps it.
  std::string longName;
  bool rcvdByLine = true;
};

// The entry's lines in CP437 bytes, without line ends. Kinds 1 and 2 take
// the lines of dizText: they end at CR, CR LF or LF, the text ends at
// Ctrl-Z, and every other control byte becomes a blank. Kind 2 splits its
// long lines through descTail and leaves it empty. Kind 0 only reads
// descTail.
std::vector<EntryLine> buildEntryLines(const DirEntryInput& in, std::string& descTail);
std::string lineText(const EntryLine& line);
// Every line followed by CR LF.
std::string entryText(const std::vector<EntryLine>& lines);

// The continuation line that names a file's long name.
inline constexpr char kLongNameLabel[] = "Long name: ";

// One entry of a DIR listing: its first line and the continuation lines
// (those that begin with a blank) after it, with their line ends, and the
// name at the start of its first line. Lines before the first entry come
// as an entry without a name.
struct ListingEntry {
  std::string name;
  std::string text;
};
std::vector<ListingEntry> listingEntries(std::string_view listing);
// The long name an entry's continuation line keeps, or "".
std::string entryLongName(const ListingEntry& entry);

// Shows the entry in the import window, as the listing preview.
void SHOWDIR(Run& run, const DirEntryInput& in, std::string& descTail);

// Appends the entry to target (created when missing) in a single write, so
// a failure never leaves half an entry behind. Failures throw FileError
// naming the file concerned: target for the listing itself.
// With replaceOld, the first entry of the same name is replaced where it
// stands instead (the entry is added when there is none).
void DIRENTRY(Run& run, const std::string& target, const DirEntryInput& in, std::string& descTail,
              bool replaceOld = false);

// The entries of target (nothing when it does not exist).
std::vector<ListingEntry> readListing(Run& run, const std::string& target);

// Takes out of target the entries whose names drop() accepts, under the
// lock appends take, by writing the new listing beside it and renaming it
// into place. Returns the names taken out.
std::vector<std::string> removeEntries(Run& run, const std::string& target,
                                       const std::function<bool(const std::string& name)>& drop);

}  // namespace zel
