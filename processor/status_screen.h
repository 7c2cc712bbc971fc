// The processor's full-screen status display: a framed panel with the tick
// counters and the values of the file in hand, the import window (rows 10 to
// 20) and the status box where every step announces itself. In monochrome
// mode the colour changes marked "(colour)" are skipped.
#pragma once

#include <string_view>
#include <vector>

#include "processor/progress.h"
#include "processor/run.h"

namespace zel {

// The screen as a listener of the steps' progress.
class StatusScreen : public Progress {
 public:
  explicit StatusScreen(Run& run) : run_(run) {}
  void status(std::string_view text) override;
  void field(ProgressField which, std::string_view value) override;
  void number(ProgressField which, int value) override;
  void preview(const std::vector<EntryLine>& lines) override;
  // In the import window, in 7 on 0 even in monochrome mode.
  void command(std::string_view text) override;
  void clearPreview() override;
  // The status line tells that the log is being updated.
  void logLines(std::initializer_list<std::string_view> lines) override;
  void runStarts() override;
  void tickStarts() override;
  void ticksDone() override;
  void runEnds(bool keepEscHint) override;
  void programEnds() override;
  // "Executing" on a cleared screen; afterwards the display is drawn anew,
  // with the inbound and the total but without the Esc hint.
  void batchStarts(std::string_view batchFile) override;
  void batchEnds() override;
  void alarm() override;
  void consoleLine(std::string_view line, bool beep) override;
  // Headless only, as a problem line: on a terminal the status line shows
  // it already.
  void problem(std::string_view text) override;

 private:
  Run& run_;
};

void DRAWSCRN(Run& run);
void SHOWSTAT(Run& run, std::string_view text);
void SHOWNUM(Run& run, int number);
void SHOWTOT(Run& run, int number);
void SHOWINB(Run& run, std::string_view text);
void SHOWTICK(Run& run, std::string_view text);
void SHOWFILE(Run& run, std::string_view text);
void SHOWCRC(Run& run, std::string_view text);
void SHOWAREA(Run& run, std::string_view text);
void SHOWDOS(Run& run, std::string_view text);
void SHOWPCB(Run& run, std::string_view text);
void CLRFIELD(Run& run);
// Draws a listing entry in the import window from row 10, column 1. Colour
// changes are skipped in monochrome mode. Rows past the window are not drawn.
void drawEntry(Run& run, const std::vector<EntryLine>& lines);
void CLRVIEW(Run& run);
void CLRALL(Run& run);

// A colour change that monochrome mode skips.
void setColour(Run& run, int fg, int bg);
// Row 1: product, version, date and the maker's notice.
void drawBanner(Run& run);
void drawEscHint(Run& run);
// 25 blanks at row 24, column 30, in 7 on 0 whatever the mode.
void eraseEscHint(Run& run);
// The counters' form: at least three digits, "0" in front.
std::string counterText(int number);
// Three 700 Hz tones separated by inaudible ones, unless silenced.
void soundAlarm(Run& run);

}  // namespace zel
