// The activity log ZELTRAN.LOG (written only when logging is on) and the
// error file ZELTRAN.ERR, both in the current directory, CR LF lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "processor/run.h"

namespace zel {

constexpr char kCheckMark = static_cast<char>(251);

// Appends lines to the activity log when logging is on, announcing it on
// the status line and naming the log as the work path.
void LOGLINE(Run& run, std::initializer_list<std::string_view> lines);
// Appends one line to the error file.
void ERRLINE(Run& run, std::string_view line);
// Replaces the error file with one line (configuration errors).
void replaceErrorFile(Run& run, std::string_view line);

std::string openingBanner(const std::string& inboundDir, const LocalDateTime& t);
std::string abortBanner(const LocalDateTime& t);
std::string closingBanner(const LocalDateTime& t);

}  // namespace zel
