// File services: every file operation of both programs goes through this
// interface, so tests can make any operation fail with any error. Paths are
// DOS-form strings (see dos_path.h). Failures throw FileError naming the
// path the caller gave (FileError::path): for a copy or a move the source,
// for a rename or replaceFile the file renamed, for removeFiles and
// tryLockDirectories the one that failed, for a file's own operations the
// path it was opened or created under. The host's implementation is in
// host_file_system.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace zel {

// The plain modes follow links: they serve the paths the sysop configured.
// Files from outside and the files whose names the programs choose use the
// modes that never follow a link in the last component; those fail with
// basic_error::kNotRegularFile on anything but a regular file.
enum class OpenMode {
  kRead,       // must exist
  kWrite,      // created or truncated
  kAppend,     // created when missing, writes go to the end
  kReadWrite,  // created when missing, never truncated
  // Must exist as a regular file; a FIFO or device is never opened. Reads
  // end at the size the file had at open, however it grows meanwhile.
  kReadRegular,
  kAppendOwn,  // as kAppend, but never through a link and only a regular file
  kWriteOwn,   // as kWrite, but never through a link and only a regular file
};

// What tells one file from another that later takes its name: the device
// and inode. Size and stamp tell whether it changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  LocalDateTime modified;
  bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes; fewer only at the end of the file.
  virtual size_t read(void* buffer, size_t n) = 0;
  virtual void write(const void* buffer, size_t n) = 0;
  virtual uint64_t length() = 0;
  // The file's modification time in local time, asked of the open file as
  // DOS does by handle.
  virtual LocalDateTime stamp() = 0;
  virtual void seek(uint64_t offset) = 0;
  // Closing twice is harmless; the destructor closes without throwing.
  virtual void close() = 0;
  // A write lock on bytes offset to offset + length - 1 that other programs
  // honour (a POSIX byte-range lock, which is what a DOS lock becomes on the
  // host), waiting up to wait for its holder to let go; "permission denied"
  // when it cannot be had. Closing the file releases it.
  virtual void lockRange(uint64_t offset, uint64_t length, std::chrono::milliseconds wait) = 0;
  virtual void unlockRange(uint64_t offset, uint64_t length) = 0;
  // Cuts the file to length bytes.
  virtual void truncate(uint64_t length) = 0;
  // The open file's identity; for a file opened to read, as the open saw it.
  virtual FileIdentity identity() = 0;

  void write(std::string_view text) { write(text.data(), text.size()); }
  // Adds record at the end of the file whole or not at all: a record that
  // cannot be written whole (disk full, a file size limit, an I/O error, a
  // short write) is cut off again, the file back at the length it had
  // before, and then the write's error is thrown. A torn line would glue the
  // next one onto it. REQUIRES: the file was opened for appending.
  void append(std::string_view record);
};

// DOS search attributes.
constexpr int kAttrFiles = 39;      // files of every kind, no directories
constexpr int kAttrDirectory = 16;  // directories and files

// Held while it lives; see FileSystem::tryLockDirectories.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// Held while it lives; see FileSystem::lockFile.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode) = 0;
  // Fails with "file already exists" when to exists, as DOS does.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
  // Deletes every file matching a wildcard pattern; none is an error
  // ("file not found"), as DOS KILL.
  virtual void removeMatching(const std::string& pattern) = 0;
  // Deletes each file of the list; one that is already gone is skipped. A
  // failure names the first file in list order that could not be deleted;
  // files after it may be deleted already.
  virtual void removeFiles(const std::vector<std::string>& paths) = 0;
  // As removeFiles, but each file only while its name still leads to the
  // file of identities[i] (device and inode): one that has taken the name
  // since is left alone.
  virtual void removeFilesStillSame(const std::vector<std::string>& paths,
                                    const std::vector<FileIdentity>& identities) = 0;
  virtual void makeDirectory(const std::string& path) = 0;
  // Names (no directory, upper case) matching a path that may hold
  // wildcards in its last component, in directory order. Never throws: a
  // directory that cannot be read has no matches.
  virtual std::vector<std::string> find(const std::string& pattern, int attribute) = 0;
  // Whether find() would name at least one; may stop looking at the first.
  virtual bool exists(const std::string& pattern, int attribute) { return !find(pattern, attribute).empty(); }
  // The names, spelled as on the host, of the regular files (no links) in
  // path's folder that equal its last component ignoring case, in no
  // particular order; empty when there is none. Opening the folder plus one of them
  // opens exactly that file, whatever other spellings exist.
  virtual std::vector<std::string> spellings(const std::string& path) = 0;
  virtual void setStamp(const std::string& path, const LocalDateTime& stamp) = 0;
  // The file path names (with follow, the file at the end of a link in its
  // last component, else the link itself); nullopt when there is none.
  virtual std::optional<FileIdentity> identity(const std::string& path, bool follow) = 0;
  // Cuts the file back to length when it is longer; a shorter or missing
  // file is left as it is. With own, a link is never followed (the files
  // whose names the programs choose).
  virtual void truncate(const std::string& path, uint64_t length, bool own) = 0;
  // Places source at destination without ever leaving a partial or missing
  // file: a copy is written where no other program sees it (a file without a
  // name, or a temporary name in the destination folder) and gets its name
  // when whole; a move within a file system is one rename, across
  // file systems that copy followed by deleting the source. With replace an
  // existing destination is replaced in the final rename; without it an
  // existing destination fails with "file already exists". A copy gets the
  // stamp given, or keeps the source's. The source must be a regular file,
  // not a link (basic_error::kNotRegularFile otherwise, with nothing
  // placed); a copy ends at the size it had at open.
  virtual void copyFile(const std::string& source, const std::string& destination, bool replace,
                        const std::optional<LocalDateTime>& stamp) = 0;
  virtual void moveFile(const std::string& source, const std::string& destination, bool replace) = 0;
  // Puts the finished file from in the place of to in one step (replacing
  // it when it exists), so a reader sees either the old or the new file.
  // from's contents reach the disk first, and it takes over to's
  // permissions.
  virtual void replaceFile(const std::string& from, const std::string& to) = 0;
  // A new file, open for writing, for a caller that writes a file's new
  // contents where no other program reads them before they are whole. Its
  // name is pattern with the "X"s at its end replaced by random letters and
  // digits, as mkstemp does (without "X"s, pattern itself is the only name
  // tried); the name goes to *name, in pattern's form. A name already taken
  // by anything (a file, a folder, a link, even one that leads nowhere) is
  // never opened, followed or changed: another one is tried, and after 100
  // taken names the call fails with "file already exists". The file has its
  // final permissions from the moment it exists: those of like when like
  // exists (followed when it is a link), with like's owner and group where
  // the system allows it, else those open() gives a new file. On failure no
  // file is left behind.
  virtual std::unique_ptr<File> createUnique(const std::string& pattern, const std::string& like,
                                             std::string* name) = 0;
  // The file that replacing path must replace: path itself, or when path is
  // a symbolic link, the file at the end of its chain of links (which need
  // not exist yet), as a host path. Replacing that file keeps the links.
  virtual std::string linkTarget(const std::string& path) = 0;
  // Exclusive advisory locks (flock) on the folders themselves, so that two
  // runs never work on the same folders at once; no lock file is made. A
  // folder named twice is locked once. Null when another holder has one of
  // them; the folders stay locked while the result lives.
  virtual std::unique_ptr<DirectoryLock> tryLockDirectories(const std::vector<std::string>& paths) = 0;
  // An exclusive POSIX record lock on the whole file at path (created when
  // missing), the lock other programs take on a shared listing; waits while
  // another holder has one. A file renamed into path's place meanwhile is
  // locked in its turn, so the lock is on the file the name holds. Held
  // while the result lives; closing other descriptors of the file does not
  // release it.
  virtual std::unique_ptr<FileLock> lockFile(const std::string& path) = 0;
  // The host path a child process is given for path: a program to run, its
  // argument, a line of a list file. Nothing else of the programs sees one.
  virtual std::string hostPathFor(const std::string& path) = 0;
  // The drive letter path starts with when no folder is mapped to it.
  virtual std::optional<char> unmappedDrive(const std::string& path) = 0;
  // Whether path (followed when it is a link) is a file this user may run.
  virtual bool isExecutable(const std::string& path) = 0;
  // Whether path (followed when it is a link) is a file this user may write
  // to, as far as the host tells without writing: permissions, a read-only
  // mount.
  virtual bool isWritable(const std::string& path) = 0;
};

// The file system of the host, on the drives ZEL_DRIVE_A to ZEL_DRIVE_Z
// named when it was first asked for.
FileSystem& hostFileSystem();

// Convenience on top of the interface.
std::string readWholeFile(FileSystem& fs, const std::string& path, OpenMode mode = OpenMode::kRead);
// Opens, appends text as one record (see File::append) and closes.
void appendText(FileSystem& fs, const std::string& path, std::string_view text, OpenMode mode = OpenMode::kAppend);
// Gives path the contents bytes in one step: they are written to a new file
// beside it (named path + tag + six random characters, with path's
// permissions from the start) that is then renamed over it, so a reader
// sees the old file or the new one, whole. Through a link the file it leads
// to is replaced and the link stays. On failure the new file is removed, and
// the failure names path, not the new file.
void replaceWholeFile(FileSystem& fs, const std::string& path, std::string_view bytes, const std::string& tag);

}  // namespace zel
