/*
 * Resolves area names against the configured table and builds the run's progress listener. find
 * makes two passes over entries 1 to count(): first an exact name, then a field-width name that
 * begins a longer tag. lookup falls back to the UNKNOWN entry. Every progress report goes to the
 * status screen, and log lines also go to the activity log.
 */
#include "processor/run.h"

#include "common/config_layout.h"
#include "processor/logs.h"
#include "processor/status_screen.h"

namespace zel {

int AreaTable::find(const std::string& name) const {
  constexpr size_t kAreaNameWidth = layout::area::kAreaName.width;
  // The exact pass runs first, so an exact match wins over a prefix match on an earlier entry.
  for (int i = 1; i <= count(); ++i) {
    if (entries[static_cast<size_t>(i)].areaName == name) return i;
  }
  for (int i = 1; i <= count(); ++i) {
    const std::string& areaName = entries[static_cast<size_t>(i)].areaName;
    // With a width of 10, area "ABCDEFGHIJ" matches tag "ABCDEFGHIJK". An area shorter than the
    // width never matches a longer tag.
    if (areaName.size() == kAreaNameWidth && name.size() > kAreaNameWidth &&
        name.compare(0, kAreaNameWidth, areaName) == 0) {
      return i;
    }
  }
  return 0;
}

int AreaTable::lookup(const std::string& name) const {
  int index = find(name);
  return index != 0 ? index : unknownIndex();
}

namespace {

// Every report goes to the screen first: the log announces its update on
// the status line before it writes.
class Listeners : public Progress {
 public:
  explicit Listeners(Run& run) : screen_(run), log_(run) {}
  void status(std::string_view text) override { screen_.status(text); }
  void field(ProgressField which, std::string_view value) override { screen_.field(which, value); }
  void number(ProgressField which, int value) override { screen_.number(which, value); }
  void preview(const std::vector<EntryLine>& lines) override { screen_.preview(lines); }
  void command(std::string_view text) override { screen_.command(text); }
  void clearPreview() override { screen_.clearPreview(); }
  void problem(std::string_view text) override { screen_.problem(text); }
  // The screen gets the lines before the log writes them.
  void logLines(std::initializer_list<std::string_view> lines) override {
    screen_.logLines(lines);
    log_.logLines(lines);
  }
  void runStarts() override { screen_.runStarts(); }
  void tickStarts() override { screen_.tickStarts(); }
  void ticksDone() override { screen_.ticksDone(); }
  void runEnds(bool keepEscHint) override { screen_.runEnds(keepEscHint); }
  void programEnds() override { screen_.programEnds(); }
  void batchStarts(std::string_view batchFile) override { screen_.batchStarts(batchFile); }
  void batchEnds() override { screen_.batchEnds(); }
  void alarm() override { screen_.alarm(); }
  void consoleLine(std::string_view line, bool beep) override { screen_.consoleLine(line, beep); }

 private:
  // screen_ is declared before log_, so it is constructed first.
  StatusScreen screen_;
  ActivityLog log_;
};

}  // namespace

// progress_ is the last member of Run, so it is initialised after host, fs and console.
Run::Run(Host h) : host(h), fs(h.fs), console(h.console), progress_(std::make_unique<Listeners>(*this)) {}
Run::~Run() = default;

}  // namespace zel
