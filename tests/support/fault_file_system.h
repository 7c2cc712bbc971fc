// A file system that forwards to another one and fails chosen operations
// with chosen BASIC error numbers, naming the path each is recorded under.
// It also records every operation, so a test can fail each operation of a
// run in turn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace zel::testing {

enum class FsOp {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kRename,
  kRemove,
  kRemoveMatching,
  kRemoveFiles,
  kMakeDirectory,
  kGetStamp,
  kSetStamp,
  kCopy,
  kMove,
  kReplace,
  kLock,
  kSpellings,
  kCreateUnique,
  kLinkTarget,
  kIdentity,
  kTruncate
};

const char* fsOpName(FsOp op);

struct FsCall {
  FsOp op;
  std::string path;
};

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // Fails the nth call (counting from 1) of op whose path contains
  // pathPart (empty: any path) with errorNumber. Each rule fires once.
  void failOn(FsOp op, int errorNumber, std::string pathPart = "", int nth = 1);
  // Fails the call with this index in calls() (counting from 0).
  void failCallNumber(size_t index, int errorNumber);
  // The nth write (counting from 1) to a file whose name contains pathPart
  // stops part-way, as on a full disk: its first bytesWritten bytes reach
  // the file, then it fails with errorNumber.
  void failWritePartWay(std::string pathPart, size_t bytesWritten, int errorNumber, int nth = 1);

  const std::vector<FsCall>& calls() const { return calls_; }
  // Called at the start of every operation (before any failure is
  // injected), so a test can look at the disk at each step.
  std::function<void(const FsCall&)> onCall;

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  void rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void removeMatching(const std::string& pattern) override;
  void removeFiles(const std::vector<std::string>& paths) override;
  void removeFilesStillSame(const std::vector<std::string>& paths,
                            const std::vector<FileIdentity>& identities) override;
  void makeDirectory(const std::string& path) override;
  std::vector<std::string> find(const std::string& pattern, int attribute) override;
  bool exists(const std::string& pattern, int attribute) override;
  std::vector<std::string> spellings(const std::string& path) override;
  void setStamp(const std::string& path, const LocalDateTime& stamp) override;
  std::optional<FileIdentity> identity(const std::string& path, bool follow) override;
  void truncate(const std::string& path, uint64_t length, bool own) override;
  void copyFile(const std::string& source, const std::string& destination, bool replace,
                const std::optional<LocalDateTime>& stamp) override;
  void moveFile(const std::string& source, const std::string& destination, bool replace) override;
  void replaceFile(const std::string& from, const std::string& to) override;
  // Recorded under the pattern; the file's reads and writes under its name.
  std::unique_ptr<File> createUnique(const std::string& pattern, const std::string& like, std::string* name) override;
  std::string linkTarget(const std::string& path) override;
  std::unique_ptr<DirectoryLock> tryLockDirectories(const std::vector<std::string>& paths) override;
  std::unique_ptr<FileLock> lockFile(const std::string& path) override;
  // Forwarded, neither recorded nor failed: they touch no file.
  std::string hostPathFor(const std::string& path) override { return base_.hostPathFor(path); }
  std::optional<char> unmappedDrive(const std::string& path) override { return base_.unmappedDrive(path); }
  bool isExecutable(const std::string& path) override { return base_.isExecutable(path); }
  // Tests run as root, whom permissions do not refuse: a refusal is set here.
  bool isWritable(const std::string& path) override {
    if (!refusedWrites_.empty() && path.find(refusedWrites_) != std::string::npos) return false;
    return base_.isWritable(path);
  }
  void refuseWritesTo(std::string pathPart) { refusedWrites_ = std::move(pathPart); }

  // Called by every operation (and by the files it opens) before it runs.
  void check(FsOp op, const std::string& path);
  // check() for a write of n bytes; a write to stop part-way returns how
  // many bytes still go through and sets *errorNumber for the failure after
  // them.
  std::optional<size_t> checkWrite(const std::string& path, size_t n, int* errorNumber);

 private:
  std::string refusedWrites_;
  struct Rule {
    FsOp op;
    int errorNumber;
    std::string pathPart;
    int remaining;
    std::optional<size_t> bytesWritten;  // a write that stops part-way
  };
  FileSystem& base_;
  std::vector<Rule> rules_;
  std::vector<FsCall> calls_;
  std::vector<std::pair<size_t, int>> failAtCall_;
};

}  // namespace zel::testing
