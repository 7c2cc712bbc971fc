#include "processor/setup_check.h"

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"

namespace zel {

namespace {

// kListing: a file that is appended to, so it must take writes too.
enum class Kind { kFolder, kFile, kListing, kProgram };

// The configured path and where the host looks for it.
std::string lookedFor(FileSystem& fs, const std::string& path) {
  try {
    return path + " (" + fs.hostPathFor(path) + ")";
  } catch (const FileError& e) {
    return path + " (cannot be looked for: " + e.what() + ")";
  }
}

bool reachable(FileSystem& fs, const std::string& path) {
  try {
    return fs.identity(path, true).has_value();
  } catch (const FileError&) {
    return false;
  }
}

// A question to the host that fails counts as a no.
template <typename Question>
bool answersYes(Question question) {
  try {
    return question();
  } catch (const FileError&) {
    return false;
  }
}

// value is the configured text: a folder keeps its closing backslash, a
// program its leading "@" (list-file mode).
void check(FileSystem& fs, std::vector<SetupProblem>& problems, int area, const std::string& subject,
           const std::string& what, const std::string& value, Kind kind) {
  auto add = [&](const std::string& finding) { problems.push_back({area, subject, what + " " + finding}); };
  // NULs: a field the editor never filled in.
  if (trimTrailingNuls(value).empty()) {
    add("is not set");
    return;
  }
  std::string path = value;
  // A folder is looked for without its closing backslash, except a root
  // ("\", "D:\"), which has nothing else.
  const bool root = path.size() == 1 || (path.size() == 3 && path[1] == ':');
  if (kind == Kind::kFolder && (path.back() == '\\' || path.back() == '/') && !root) path.pop_back();
  if (kind == Kind::kProgram && path[0] == '@') path.erase(0, 1);
  if (std::optional<char> drive = fs.unmappedDrive(path)) {
    add(path + ": " + driveNotMapped(*drive));
    return;
  }
  const bool file = EXISTS(fs, path, kAttrFiles);
  // kAttrDirectory finds files too. A root is no folder's entry: it is
  // there when it can be looked at.
  const bool folder = !file && (kind == Kind::kFolder && root ? reachable(fs, path) : EXISTS(fs, path, kAttrDirectory));
  std::string finding;
  if (kind == Kind::kFolder) {
    if (file) finding = "is a file, not a folder";
    if (!file && !folder) finding = "does not exist";
  } else if (folder) {
    finding = "is a folder, not a file";
  } else if (!file) {
    finding = "does not exist";
  } else if (kind == Kind::kListing) {
    // A read-only file (or mount) would otherwise end the run at the area's
    // first entry, with the other areas' tick files still waiting.
    if (!answersYes([&] { return fs.isWritable(path); })) finding = "cannot be written";
  } else if (kind == Kind::kProgram) {
    if (!answersYes([&] { return fs.isExecutable(path); })) finding = "is not executable";
  }
  // The host path only for a problem: a run checks its areas every time.
  if (!finding.empty()) add(lookedFor(fs, path) + " " + finding);
}

}  // namespace

std::vector<SetupProblem> checkAreas(FileSystem& fs, const AreaTable& areas) {
  std::vector<SetupProblem> problems;
  for (int i = 1; i <= areas.unknownIndex(); ++i) {
    const Area& a = areas[i];
    const std::string subject = i == areas.unknownIndex() ? "Unknown areas" : "Area " + a.areaName;
    check(fs, problems, i, subject, "DOS folder", a.dosDir, Kind::kFolder);
    check(fs, problems, i, subject, "DIR file", a.pcbDirFile, Kind::kListing);
    // An area without a message base gets no announcements.
    if (!a.msgBase.empty()) check(fs, problems, i, subject, "message base", a.msgBase, Kind::kFile);
  }
  return problems;
}

std::vector<SetupProblem> checkSetup(FileSystem& fs, const Configuration& config) {
  std::vector<SetupProblem> problems;
  check(fs, problems, 0, "Inbound", "folder", config.inboundDir, Kind::kFolder);
  for (SetupProblem& p : checkAreas(fs, config.areas)) problems.push_back(std::move(p));
  if (!config.downloadTxt.empty()) check(fs, problems, 0, "DOWNLOAD.TXT", "file", config.downloadTxt, Kind::kFile);
  if (!config.batchFile.empty()) check(fs, problems, 0, "Batch file", "program", config.batchFile, Kind::kProgram);
  return problems;
}

std::vector<std::string> findBrokenAreas(Run& run) {
  run.brokenAreas.clear();
  std::vector<std::string> lines;
  for (const SetupProblem& p : checkAreas(run.fs, run.areas)) {
    if (run.brokenAreas.empty()) run.brokenAreas.assign(run.areas.entries.size(), false);
    if (run.brokenAreas[static_cast<size_t>(p.area)]) {
      lines.back() += "; " + p.finding;
    } else {
      run.brokenAreas[static_cast<size_t>(p.area)] = true;
      lines.push_back(p.text());
    }
  }
  return lines;
}

bool areaBroken(const Run& run, const std::string& area) {
  const auto index = static_cast<size_t>(run.areas.lookup(area));
  return index < run.brokenAreas.size() && run.brokenAreas[index];
}

}  // namespace zel
