#include "processor/getdiz.h"

#include "common/exists.h"
#include "processor/arctype.h"
#include "processor/logs.h"
#include "processor/status_screen.h"

namespace zel {

namespace {

constexpr int kWindowRow = 10;

// Anything the archiver shows belongs in the import window, in 7 on 0 even
// in monochrome mode.
void prepareWindow(Run& run) {
  Screen& s = run.console.screen();
  s.color(7, 0);
  s.locate(kWindowRow, 1);
}

void removeIfPresent(Run& run, const std::string& name) {
  run.workPath = name;
  if (EXISTS(run.fs, name, kAttrFiles)) run.fs.remove(name);
}

// Deletes an old copy of member, runs the archiver for it and deletes its
// console output. True when the member is there afterwards.
bool extract(Run& run, const std::string& archivePath, const std::string& command, const std::string& member) {
  removeIfPresent(run, member);
  run.host.runner.run(command + " " + archivePath + " " + member + " > " + kArchiverOutput);
  removeIfPresent(run, kArchiverOutput);
  run.workPath = member;
  return EXISTS(run.fs, member, kAttrFiles);
}

uint64_t fileLength(Run& run, const std::string& name) {
  run.workPath = name;
  std::unique_ptr<File> file = run.fs.open(name, OpenMode::kRead);
  const uint64_t length = file->length();
  file->close();
  return length;
}

// Tries one description file; returns kind when it is there and short
// enough, else 0 (a too long one is logged and deleted).
int tryMember(Run& run, const std::string& archivePath, const std::string& command, const std::string& member, int kind,
              uint64_t limit, const std::string& logLine, const std::string& tooLong) {
  if (!extract(run, archivePath, command, member)) {
    SHOWSTAT(run, member + " not found.");
    return 0;
  }
  SHOWSTAT(run, member + " found.");
  if (fileLength(run, member) <= limit) return kind;
  LOGLINE(run, {logLine});
  SHOWSTAT(run, tooLong);
  run.workPath = member;
  run.fs.remove(member);
  return 0;
}

}  // namespace

void GETDIZ(Run& run, const std::string& archivePath, const std::string& command) {
  prepareWindow(run);
  run.dizKind = tryMember(run, archivePath, command, kDizName, 1, kDizLimit,
                          "D - FILE_ID.DIZ not used from archive " + archivePath + " - Length > 450 bytes.",
                          "FILE_ID.DIZ is greater than 450 bytes");
  if (run.dizKind == 0) {
    CLRVIEW(run);
    prepareWindow(run);
    run.dizKind = tryMember(run, archivePath, command, kSdiName, 2, kSdiLimit,
                            "S - DECS.SDI not used from archive " + archivePath + " - Length > 85 bytes.",
                            "DESC.SDI is greater than 85 bytes");
  }
  CLRVIEW(run);
}

void checkArchiveDescription(Run& run) {
  const std::string path = run.inboundDir + run.tick.fileName;
  run.workPath = path;
  const ArcType type = ARCTYPE(run.fs, path);
  if (type.number <= 0) return;
  SHOWSTAT(run, "Checking for FILE_ID.DIZ or DESC.SDI...  Archive type is " + type.name);
  GETDIZ(run, path, type.command);
}

}  // namespace zel
