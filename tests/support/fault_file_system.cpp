/*
 * Wraps another file system so tests can record each operation and make chosen ones fail. Each
 * checked override first calls check with an operation kind and one path; check appends the call
 * to calls_, runs onCall, and throws FileError when an index from failCallNumber or a counted rule
 * from failOn matches, and only when it returns does the call reach base_. Files from open and
 * createUnique are wrapped in FaultFile, which sends reads, stamps, locks, truncates and close
 * through the same check, and writes through checkWrite, which may pass part of the buffer before
 * throwing.
 */
#include "tests/support/fault_file_system.h"

#include <algorithm>

#include "common/file_error.h"

namespace zel::testing {

namespace {

// Holds a reference to the FaultFileSystem, which must outlive every file it hands out.
class FaultFile : public File {
 public:
  FaultFile(std::unique_ptr<File> base, FaultFileSystem& fs, std::string path)
      : base_(std::move(base)), fs_(fs), path_(std::move(path)) {}
  size_t read(void* buffer, size_t n) override {
    fs_.check(FsOp::kRead, path_);
    return base_->read(buffer, n);
  }
  void write(const void* buffer, size_t n) override {
    int errorNumber = 0;
    // checkWrite may throw before any byte is written; when it returns a count, that many bytes
    // reach the base file and the failure follows.
    if (const std::optional<size_t> part = fs_.checkWrite(path_, n, &errorNumber)) {
      base_->write(buffer, *part);
      throw FileError(errorNumber, "injected short write to " + path_, 0, path_);
    }
    base_->write(buffer, n);
  }
  // length, identity, seek and unlockRange forward without being recorded or failed.
  uint64_t length() override { return base_->length(); }
  FileIdentity identity() override { return base_->identity(); }
  LocalDateTime stamp() override {
    fs_.check(FsOp::kGetStamp, path_);
    return base_->stamp();
  }
  void seek(uint64_t offset) override { base_->seek(offset); }
  void lockRange(uint64_t offset, uint64_t length, std::chrono::milliseconds wait) override {
    fs_.check(FsOp::kLock, path_);
    base_->lockRange(offset, length, wait);
  }
  void unlockRange(uint64_t offset, uint64_t length) override { base_->unlockRange(offset, length); }
  void truncate(uint64_t length) override {
    fs_.check(FsOp::kTruncate, path_);
    base_->truncate(length);
  }
  void close() override {
    if (closed_) return;
    // The flag is set before check, so after a close made to fail, a later close returns at once
    // and base_->close() is not reached.
    closed_ = true;
    fs_.check(FsOp::kClose, path_);
    base_->close();
  }

 private:
  std::unique_ptr<File> base_;
  FaultFileSystem& fs_;
  std::string path_;
  bool closed_ = false;
};

}  // namespace

const char* fsOpName(FsOp op) {
  switch (op) {
    case FsOp::kOpen:
      return "open";
    case FsOp::kRead:
      return "read";
    case FsOp::kWrite:
      return "write";
    case FsOp::kClose:
      return "close";
    case FsOp::kRename:
      return "rename";
    case FsOp::kRemove:
      return "remove";
    case FsOp::kRemoveMatching:
      return "removeMatching";
    case FsOp::kRemoveFiles:
      return "removeFiles";
    case FsOp::kMakeDirectory:
      return "makeDirectory";
    case FsOp::kGetStamp:
      return "getStamp";
    case FsOp::kSetStamp:
      return "setStamp";
    case FsOp::kCopy:
      return "copy";
    case FsOp::kMove:
      return "move";
    case FsOp::kReplace:
      return "replace";
    case FsOp::kLock:
      return "lock";
    case FsOp::kSpellings:
      return "spellings";
    case FsOp::kCreateUnique:
      return "createUnique";
    case FsOp::kLinkTarget:
      return "linkTarget";
    case FsOp::kIdentity:
      return "identity";
    case FsOp::kTruncate:
      return "truncate";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

void FaultFileSystem::failOn(FsOp op, int errorNumber, std::string pathPart, int nth) {
  // remaining starts at nth and counts down on each matching call; nth of 0 or less never fires.
  rules_.push_back(Rule{op, errorNumber, std::move(pathPart), nth, std::nullopt});
}

void FaultFileSystem::failCallNumber(size_t index, int errorNumber) { failAtCall_.emplace_back(index, errorNumber); }

void FaultFileSystem::failWritePartWay(std::string pathPart, size_t bytesWritten, int errorNumber, int nth) {
  rules_.push_back(Rule{FsOp::kWrite, errorNumber, std::move(pathPart), nth, bytesWritten});
}

void FaultFileSystem::check(FsOp op, const std::string& path) {
  size_t index = calls_.size();
  calls_.push_back(FsCall{op, path});
  if (onCall) {
    // A copy, because the callback's own calls push onto calls_ and could reallocate it, leaving a
    // reference to back() dangling.
    const FsCall call = calls_.back();  // the callback may add calls of its own
    onCall(call);
  }
  // Index failures are checked before rules; at most one exception leaves a call.
  for (auto& [at, error] : failAtCall_) {
    if (at == index) throw FileError(error, std::string("injected failure of ") + fsOpName(op) + " " + path, 0, path);
  }
  for (Rule& rule : rules_) {
    // Part-way write rules are skipped here and counted only by checkWrite.
    if (rule.op != op || rule.remaining <= 0 || rule.bytesWritten) continue;
    if (!rule.pathPart.empty() && path.find(rule.pathPart) == std::string::npos) continue;
    // Matching rules are decremented in list order until one reaches zero and throws; rules after
    // it are not counted for that call. With nth 3 the rule throws on the third matching call,
    // then stays at zero and is skipped.
    if (--rule.remaining == 0) {
      throw FileError(rule.errorNumber, std::string("injected failure of ") + fsOpName(op) + " " + path, 0, path);
    }
  }
}

std::optional<size_t> FaultFileSystem::checkWrite(const std::string& path, size_t n, int* errorNumber) {
  // The plain check runs first, so the write is recorded and a failOn write rule fires before any
  // part-way rule is counted.
  check(FsOp::kWrite, path);
  for (Rule& rule : rules_) {
    if (!rule.bytesWritten || rule.remaining <= 0) continue;
    if (!rule.pathPart.empty() && path.find(rule.pathPart) == std::string::npos) continue;
    if (--rule.remaining == 0) {
      *errorNumber = rule.errorNumber;
      // A write shorter than bytesWritten still fails: with 100 and a 40-byte write, all 40 bytes
      // go through, then the error.
      return std::min(*rule.bytesWritten, n);
    }
  }
  return std::nullopt;
}

std::unique_ptr<File> FaultFileSystem::open(const std::string& path, OpenMode mode) {
  // Checked before opening, so an injected failure means the base open is never attempted.
  check(FsOp::kOpen, path);
  return std::make_unique<FaultFile>(base_.open(path, mode), *this, path);
}

void FaultFileSystem::rename(const std::string& from, const std::string& to) {
  // Two-path operations are recorded and matched under their first path: from for rename and
  // replace, source for copy and move.
  check(FsOp::kRename, from);
  base_.rename(from, to);
}

void FaultFileSystem::remove(const std::string& path) {
  check(FsOp::kRemove, path);
  base_.remove(path);
}

void FaultFileSystem::removeMatching(const std::string& pattern) {
  check(FsOp::kRemoveMatching, pattern);
  base_.removeMatching(pattern);
}

void FaultFileSystem::removeFiles(const std::vector<std::string>& paths) {
  // Recorded under the first path, or an empty one when there are none, so a pathPart rule matches
  // only that first name.
  check(FsOp::kRemoveFiles, paths.empty() ? "" : paths.front());
  base_.removeFiles(paths);
}

void FaultFileSystem::removeFilesStillSame(const std::vector<std::string>& paths,
                                           const std::vector<FileIdentity>& identities) {
  check(FsOp::kRemoveFiles, paths.empty() ? "" : paths.front());
  base_.removeFilesStillSame(paths, identities);
}

void FaultFileSystem::makeDirectory(const std::string& path) {
  check(FsOp::kMakeDirectory, path);
  base_.makeDirectory(path);
}

// find and exists forward unrecorded; a test cannot fail them.
std::vector<std::string> FaultFileSystem::find(const std::string& pattern, int attribute) {
  return base_.find(pattern, attribute);
}

bool FaultFileSystem::exists(const std::string& pattern, int attribute) { return base_.exists(pattern, attribute); }

std::vector<std::string> FaultFileSystem::spellings(const std::string& path) {
  check(FsOp::kSpellings, path);
  return base_.spellings(path);
}

void FaultFileSystem::setStamp(const std::string& path, const LocalDateTime& stamp) {
  check(FsOp::kSetStamp, path);
  base_.setStamp(path, stamp);
}

void FaultFileSystem::copyFile(const std::string& source, const std::string& destination, bool replace,
                               const std::optional<LocalDateTime>& stamp) {
  check(FsOp::kCopy, source);
  base_.copyFile(source, destination, replace, stamp);
}

void FaultFileSystem::moveFile(const std::string& source, const std::string& destination, bool replace) {
  check(FsOp::kMove, source);
  base_.moveFile(source, destination, replace);
}

void FaultFileSystem::replaceFile(const std::string& from, const std::string& to) {
  check(FsOp::kReplace, from);
  base_.replaceFile(from, to);
}

std::unique_ptr<File> FaultFileSystem::createUnique(const std::string& pattern, const std::string& like,
                                                    std::string* name) {
  // Checked on the pattern before any file exists, so a failure here stops base createUnique from
  // running.
  check(FsOp::kCreateUnique, pattern);
  std::unique_ptr<File> file = base_.createUnique(pattern, like, name);
  return std::make_unique<FaultFile>(std::move(file), *this, *name);
}

std::optional<FileIdentity> FaultFileSystem::identity(const std::string& path, bool follow) {
  check(FsOp::kIdentity, path);
  return base_.identity(path, follow);
}

void FaultFileSystem::truncate(const std::string& path, uint64_t length, bool own) {
  check(FsOp::kTruncate, path);
  base_.truncate(path, length, own);
}

std::string FaultFileSystem::linkTarget(const std::string& path) {
  check(FsOp::kLinkTarget, path);
  return base_.linkTarget(path);
}

std::unique_ptr<DirectoryLock> FaultFileSystem::tryLockDirectories(const std::vector<std::string>& paths) {
  // Recorded under the last directory, unlike removeFiles.
  check(FsOp::kLock, paths.empty() ? std::string() : paths.back());
  return base_.tryLockDirectories(paths);
}

std::unique_ptr<FileLock> FaultFileSystem::lockFile(const std::string& path) {
  check(FsOp::kLock, path);
  return base_.lockFile(path);
}

}  // namespace zel::testing
