// The activity log ZELTRAN.LOG (written only when logging is on) and the
// error file ZELTRAN.ERR, both in the current directory, CR LF lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "processor/progress.h"
#include "processor/run.h"

namespace zel {

constexpr char kCheckMark = static_cast<char>(251);

// The activity log as a listener of the steps' progress: appends their log
// lines when logging is on.
class ActivityLog : public Progress {
 public:
  explicit ActivityLog(Run& run) : run_(run) {}
  void status(std::string_view) override {}
  void field(ProgressField, std::string_view) override {}
  void number(ProgressField, int) override {}
  void preview(const std::vector<EntryLine>&) override {}
  void command(std::string_view) override {}
  void clearPreview() override {}
  void logLines(std::initializer_list<std::string_view> lines) override;

 private:
  Run& run_;
};
// Appends one line to the error file.
void ERRLINE(Run& run, std::string_view line);
// Replaces the error file with one line (configuration errors).
void replaceErrorFile(Run& run, std::string_view line);

std::string openingBanner(const std::string& inboundDir, const LocalDateTime& t);
std::string abortBanner(const LocalDateTime& t);
std::string closingBanner(const LocalDateTime& t);

}  // namespace zel
