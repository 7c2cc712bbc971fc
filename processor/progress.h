// What the steps of a run report as they work: the status line, the values
// of the tick file in hand, the listing entry's preview and the activity
// log's lines. The status screen and the activity log listen; the steps
// neither draw nor write the log themselves.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// One run of a listing entry's line and the colour the preview draws it in.
inline constexpr int kKeepColour = -1;  // the colour in force stays
struct EntrySpan {
  int colour;
  std::string text;
};
using EntryLine = std::vector<EntrySpan>;

enum class ProgressField { kTickNumber, kTickTotal, kInbound, kTickName, kFile, kCrc, kArea, kDosDir, kPcbFile };

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void status(std::string_view text) = 0;
  virtual void field(ProgressField which, std::string_view value) = 0;
  virtual void number(ProgressField which, int value) = 0;
  virtual void preview(const std::vector<EntryLine>& lines) = 0;
  // The DOS command a step stands for, where its output would have shown.
  virtual void command(std::string_view text) = 0;
  virtual void clearPreview() = 0;
  virtual void logLines(std::initializer_list<std::string_view> lines) = 0;

  // The moments of a run that the screen marks with its frame and clearing.
  // The full display: at start-up, before the configuration is read.
  virtual void runStarts() {}
  // A tick file is about to be read: the previous one's values go.
  virtual void tickStarts() {}
  // The tick files are done with: their values go (before they are deleted).
  virtual void ticksDone() {}
  // The run is over: counters, values and preview go, and the Esc hint
  // unless it is kept.
  virtual void runEnds(bool /*keepEscHint*/) {}
  // The program is about to end; whatever is shown stays.
  virtual void programEnds() {}
  // The batch file takes the console while it runs, and gives it back.
  virtual void batchStarts(std::string_view /*batchFile*/) {}
  virtual void batchEnds() {}
  // A stop for missing or bad configuration, before its message.
  virtual void alarm() {}
  // A problem the operator is told about on the console at once.
  virtual void consoleLine(std::string_view /*line*/, bool /*beep*/) {}
  // A problem the operator must hear of (a rejected tick file, a broken
  // area, an error that ends the run). A terminal shows it on the status
  // line already; headless it becomes a line on standard error.
  virtual void problem(std::string_view) {}
};

}  // namespace zel
