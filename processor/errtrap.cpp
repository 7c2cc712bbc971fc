#include "processor/errtrap.h"

#include "common/file_error.h"
#include "common/text.h"

namespace zel {

namespace {

// A BASIC number as PRINT writes it: sign or blank, digits, blank.
std::string basicNumber(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

}  // namespace

std::string errorTrapLine(int errorNumber, const std::string& workPath, int location) {
  namespace be = basic_error;
  const std::string l = basicNumber(location);
  switch (errorNumber) {
    case be::kBadFileNameOrNumber:
      return workPath + " --- Bad file name! - Location:" + l;
    case be::kFileNotFound:
      return workPath + " not found! - Location:" + l;
    case be::kFileAlreadyOpen:
      return workPath + " already open! - Location:" + l;
    case be::kFileAlreadyExists:
      return workPath + " already exists! - Location:" + l;
    case be::kDiskFull:
      return workPath + "Disk Full - Location:" + l;
    case be::kBadFileName:
      return workPath + " is a bad file name! - Location:" + l;
    case be::kDiskNotReady:
      return workPath + "Disk not ready - Location:" + l;
    case be::kDiskMediaError:
      return workPath + "Disk media error - Location:" + l;
    case be::kRenameAcrossDisks:
      return "Cannot rename " + workPath + " to another drive - Location:" + l;
    case be::kPathFileAccessError:
      return workPath + "Path/File access error - Location:" + l;
    case be::kPathNotFound:
      return workPath + " --- Path not found. - Location:" + l;
    case be::kNotRegularFile:
      return workPath + " is a link or not a regular file! - Location:" + l;
    default:
      return "Basic error code" + basicNumber(errorNumber) + " on file " + workPath + " - Location:" + l;
  }
}

namespace {

int writeTrapLine(Run& run, const std::string& text) {
  // The path may name a tick file whose name a peer or local user chose.
  const std::string line = blankControlBytes(text);
  std::unique_ptr<File> errorFile;
  try {
    errorFile = run.fs.open(kErrorFile, OpenMode::kAppendOwn);
  } catch (const FileError&) {
  }
  run.progress().status("Error - Check ZELTRAN.ERR for details...");
  bool written = false;
  if (errorFile) {
    try {
      errorFile->append(line + "\r\n");
      errorFile->close();
      written = true;
    } catch (const FileError&) {
    }
  }
  // Headless, the line goes to standard error now; one that could not be
  // written goes there at the end, also from a terminal.
  if (written) {
    run.progress().problem(line);
  } else {
    run.hostNotes.push_back(line);
  }
  return 2;
}

}  // namespace

std::string errorTrapLine(const Run& run, const FileError& failure) {
  return errorTrapLine(failure.basicError(), failure.path().empty() ? run.workPath : failure.path(), run.location);
}

int ERRTRAP(Run& run, const FileError& failure) { return writeTrapLine(run, errorTrapLine(run, failure)); }

int ERRTRAP(Run& run, int errorNumber) {
  return writeTrapLine(run, errorTrapLine(errorNumber, run.workPath, run.location));
}

}  // namespace zel
