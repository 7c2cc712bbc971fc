/*
 * Writes the activity log and the error file, and builds the banner lines that frame a run in the
 * log. Log lines are joined into one string and appended once. ERRLINE appends, and
 * replaceErrorFile truncates the file first.
 */
#include "processor/logs.h"

#include "common/text.h"

namespace zel {

void ActivityLog::logLines(std::initializer_list<std::string_view> lines) {
  // With logging off the log file is not opened at all.
  if (!run_.loggingOn()) return;
  std::string text;
  for (std::string_view line : lines) {
    // Lines name tick files and values that peers and local users chose.
    text += blankControlBytes(line);
    text += "\r\n";
  }
  // One append for every line of the call, not one per line.
  appendText(run_.fs, kLogFile, text, OpenMode::kAppendOwn);
}

void ERRLINE(Run& run, std::string_view line) {
  appendText(run.fs, kErrorFile, blankControlBytes(line) + "\r\n", OpenMode::kAppendOwn);
}

void replaceErrorFile(Run& run, std::string_view line) {
  auto file = run.fs.open(kErrorFile, OpenMode::kWriteOwn);
  file->write(std::string(line) + "\r\n");
  file->close();
}

std::string openingBanner(const std::string& inboundDir, const LocalDateTime& t) {
  return "--------[ Processing " + inboundDir + " - " + formatDateLong(t) + " - " + formatTimeLong(t) + " ]------";
}

std::string abortBanner(const LocalDateTime& t) {
  return "--------[ Process Aborted! - " + formatDateLong(t) + " - " + formatTimeLong(t) + " ]--------";
}

std::string closingBanner(const LocalDateTime& t) {
  return "--------[ Process complete - " + formatDateLong(t) + " - " + formatTimeLong(t) + "]--------";
}

}  // namespace zel
