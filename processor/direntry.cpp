#include "processor/direntry.h"

#include <algorithm>

#include "common/file_system.h"
#include "common/text.h"

namespace zel {

namespace {

constexpr size_t kSplitFrom = 45;
constexpr size_t kSplitDownTo = 25;
constexpr size_t kBarIndent = 31;

constexpr int kNameColour = 15;
constexpr int kSizeColour = 14;
constexpr int kDateColour = 2;
constexpr int kDescriptionColour = 11;
constexpr int kContinuationColour = 3;

// DOS text files may end with Ctrl-Z, and anything after it (an ANSI
// picture's SAUCE record, say) is not text.
constexpr char kEndOfText = '\x1A';

EntryLine continuation(const std::string& text) {
  return {{kContinuationColour, std::string(kBarIndent, ' ') + "| " + text}};
}

// Lines end at CR, at CR LF, and at a lone LF, which archives made on other
// systems use. The text comes from outside: any other control byte (an ANSI
// escape, a NUL, a tab) is blanked, so that it can neither break the
// listing nor reach the terminal.
std::vector<std::string> descriptionLines(std::string_view data) {
  const size_t end = std::min(data.find(kEndOfText), data.size());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    lines.push_back(blankControlBytes(data.substr(start, i - start)));
    if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < end) lines.push_back(blankControlBytes(data.substr(start, end - start)));
  return lines;
}

}  // namespace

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

  if (in.dizKind == 1) {
    const std::vector<std::string> diz = descriptionLines(in.dizText);
    first.push_back({kDescriptionColour, diz.empty() ? std::string() : diz.front()});
    lines.push_back(std::move(first));
    for (size_t i = 1; i < diz.size(); ++i) lines.push_back(continuation(diz[i]));
  } else if (in.dizKind == 2) {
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
    if (!descTail.empty()) lines.push_back(continuation(descTail));
  }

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

std::string entryText(const std::vector<EntryLine>& lines) {
  std::string text;
  for (const EntryLine& line : lines) text += lineText(line) + "\r\n";
  return text;
}

void SHOWDIR(Run& run, const DirEntryInput& in, std::string& descTail) {
  run.progress().preview(buildEntryLines(in, descTail));
}

void DIRENTRY(Run& run, const std::string& target, const DirEntryInput& in, std::string& descTail) {
  const std::string text = entryText(buildEntryLines(in, descTail));
  run.workPath = target;
  appendText(run.fs, target, text);
}

}  // namespace zel
