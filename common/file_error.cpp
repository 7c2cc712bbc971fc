/*
 * Turns host errno values into BASIC error numbers, and those into DOS date-service codes.
 * throwErrno chains them: the errno is mapped by basicErrorFromErrno and kept beside the BASIC
 * number in the FileError it throws.
 */
#include "common/file_error.h"

#include <cerrno>
#include <cstring>

namespace zel {

int basicErrorFromErrno(int err) {
  namespace be = basic_error;
  switch (err) {
    case ENOENT:
      return be::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return be::kPathNotFound;
    case EEXIST:
    case ENOTEMPTY:
      return be::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return be::kDiskFull;
    case EACCES:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return be::kPathFileAccessError;
    case EPERM:
      return be::kPermissionDenied;
    case ENAMETOOLONG:
    case EINVAL:
      return be::kBadFileName;
    case EMFILE:
    case ENFILE:
      return be::kTooManyFiles;
    case EXDEV:
      return be::kRenameAcrossDisks;
    case ENOMEM:
      return be::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return be::kDeviceUnavailable;
    case EBADF:
      return be::kBadFileNameOrNumber;
    // Any errno not listed, such as EIO, becomes a device I/O error.
    default:
      return be::kDeviceIoError;
  }
}

int dosErrorFromBasic(int basicError) {
  namespace be = basic_error;
  switch (basicError) {
    case be::kFileNotFound:
      return 2;
    case be::kPathNotFound:
      return 3;
    case be::kTooManyFiles:
      return 4;
    // Every other BASIC error, disk full and permission errors included, reports DOS code 5,
    // access denied.
    default:
      return 5;
  }
}

void throwErrno(int err, const std::string& what, const std::string& path) {
  // The message joins what and the system's text for err, such as "open: " followed by
  // strerror(ENOENT).
  throw FileError(basicErrorFromErrno(err), what + ": " + std::strerror(err), err, path);
}

}  // namespace zel
