// The one exception type of file and system failures. It carries the BASIC
// error number that the processor's error trap reports.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zel {

namespace basic_error {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfMemory = 7;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kRenameAcrossDisks = 74;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
// Not one of BASIC's: a link, FIFO, device, socket or folder where only a
// regular file may be read or written.
constexpr int kNotRegularFile = 80;
}  // namespace basic_error

class FileError : public std::runtime_error {
 public:
  FileError(int basicError, const std::string& what, int sysErrno = 0, std::string path = {})
      : std::runtime_error(what), basicError_(basicError), sysErrno_(sysErrno), path_(std::move(path)) {}
  int basicError() const { return basicError_; }
  int sysErrno() const { return sysErrno_; }
  // The file the failed operation was asked to work on, as its caller wrote
  // it (a DOS path), which the error trap names; empty when no one file is
  // concerned.
  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }

 private:
  int basicError_;
  int sysErrno_;
  std::string path_;
};

// Runs f; a FileError from it names path, whatever it named before: for an
// operation on path that works on other files to do it (a temporary, a
// resolved link), whose names mean nothing to its caller.
template <typename F>
decltype(auto) namingFailures(const std::string& path, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (FileError& e) {
    e.setPath(path);
    throw;
  }
}

// Maps an errno value to the BASIC error number. ENOENT is "file not found";
// callers that know the directory is missing use kPathNotFound themselves.
int basicErrorFromErrno(int err);

// DOS error codes as the date services report them (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied).
int dosErrorFromBasic(int basicError);

[[noreturn]] void throwErrno(int err, const std::string& what, const std::string& path = {});

}  // namespace zel
