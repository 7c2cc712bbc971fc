#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/dos_path.h"
#include "common/file_error.h"
#include "common/file_system.h"
#include "common/host_file_system.h"
#include "common/text.h"

namespace zel {

namespace {

// ENOENT means "path not found" when the folder itself is missing.
[[noreturn]] void throwForPath(int err, const std::string& host, const std::string& what,
                               const std::string& path = {}) {
  if (err == ENOENT) {
    auto slash = host.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw FileError(basic_error::kPathNotFound, what + ": path not found", err, path);
    }
  }
  throwErrno(err, what, path);
}

// Opens a file to read it without recording an access: checking a delivered
// file is not a use of it, and the record rewrites the inode of every file a
// run reads. Only the files' owner may do so; after the first refusal every
// open is a plain one (recordless, the file system's own flag, turns false).
int openToRead(const std::string& host, int flags, bool& recordless) {
  if (recordless) {
    const int fd = ::open(host.c_str(), flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    recordless = false;
  }
  return ::open(host.c_str(), flags);
}

// Whether fd's file system is a local one: closing a file of it never
// reports a write error that the writes themselves did not, and every
// change to it passes through this kernel, so inotify hears of it. Network
// and user-space file systems may write back on close, so a file appended
// to there is closed each time to hear of a failure while the step that
// wrote is still in hand; and other machines change them unheard.
bool localFileSystem(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Closes descriptors on a few threads of its own; the destructor waits
// until all are closed. The threads mostly wait for the device, so there are
// more of them than processors (as for deleting many files, below). They
// are woken a batch at a time: a wake-up per descriptor cost more than a
// close.
class BackgroundCloser {
 public:
  BackgroundCloser() = default;
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;
  ~BackgroundCloser() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
      if (threads_.empty()) {
        for (int fd : pending_) ::close(fd);
        pending_.clear();
      }
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void close(int fd) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      pending_.push_back(fd);
      // A batch starts (a thread waits a little for it to fill) or is full.
      if (pending_.size() != 1 && pending_.size() < kBatch) return;
      if (idle_ == 0 && threads_.size() < kMaxThreads) {
        try {
          threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          // No thread to be had: closed here, as before.
          if (threads_.empty()) {
            for (int pendingFd : pending_) ::close(pendingFd);
            pending_.clear();
            return;
          }
        }
      }
    }
    wake_.notify_one();
  }

 private:
  static constexpr size_t kBatch = 16;
  static constexpr size_t kMaxThreads = 16;
  // How long a batch waits to fill: a deleted file's space comes back soon.
  static constexpr std::chrono::milliseconds kLinger{50};

  void work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(hold, [this] { return done_ || !pending_.empty(); });
      wake_.wait_for(hold, kLinger, [this] { return done_ || pending_.size() >= kBatch; });
      --idle_;
      if (pending_.empty()) {
        if (done_) return;
        continue;
      }
      std::vector<int> batch;
      batch.swap(pending_);
      hold.unlock();
      for (int fd : batch) ::close(fd);
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> pending_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool done_ = false;
};

// Descriptors of files closed lately, left open: the steps of a tick file
// open the delivered file one after the other, and every tick file adds a
// line to the same few files (the area's listing, the log, DOWNLOAD.TXT).
// Looking at the name (one stat) costs less than opening and closing the
// file again each time. Read-only and append-only descriptors only: the
// write locks are per open file description, so keeping one open changes no
// lock, and an append lands at the end of whatever file the name holds now.
class KeptFiles {
 public:
  enum class Use { kRead, kAppend };

  KeptFiles() = default;
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;
  ~KeptFiles() {
    for (const Entry& e : entries_) ::close(e.fd);
  }

  // The file host named was deleted: its descriptors are closed in the
  // background. The last close of a deleted file frees its blocks, and on a
  // disk mounted with discard that waits for the device; one after the
  // other, at one tick file each, those waits were most of a run.
  void forgetDeleted(const std::string& host) {
    std::erase_if(entries_, [&](const Entry& e) {
      if (e.host != host) return false;
      closer_.close(e.fd);
      return true;
    });
  }

  void keep(int fd, std::string host, Use use, const struct stat& st) {
    // The last files read serve the next steps (the delivered file, and the
    // description taken from it); appends go to a few files.
    const size_t limit = use == Use::kRead ? 2 : 6;
    size_t same = 0;
    for (const Entry& e : entries_) same += e.use == use;
    if (same >= limit) {
      auto oldest = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.use == use; });
      ::close(oldest->fd);
      entries_.erase(oldest);
    }
    entries_.push_back(Entry{fd, std::move(host), use, st.st_dev, st.st_ino});
  }
  // The kept descriptor, when host still names the same file; its status in
  // *st. -1 otherwise. seen, when given, is what a look at host found just
  // now. Without follow, a name that is now a link never matches: a link
  // has an inode of its own.
  int take(const std::string& host, Use use, struct stat* st, const struct stat* seen = nullptr, bool follow = true) {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.use == use && e.host == host; });
    if (it == entries_.end()) return -1;
    const Entry entry = std::move(*it);
    entries_.erase(it);
    bool same;
    if (use == Use::kAppend && seen == nullptr) {
      // Only the identity and the length: a look that includes the change
      // time makes the next write stamp the file anew, where appends within
      // the same clock tick would otherwise leave its inode alone.
      struct statx identity;
      same =
          ::statx(AT_FDCWD, host.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_SIZE, &identity) == 0 &&
          makedev(identity.stx_dev_major, identity.stx_dev_minor) == entry.device && identity.stx_ino == entry.inode &&
          (identity.stx_mask & STATX_SIZE) != 0;
      st->st_dev = entry.device;
      st->st_ino = entry.inode;
      st->st_size = static_cast<off_t>(identity.stx_size);
    } else {
      if (seen != nullptr) *st = *seen;
      same =
          (seen != nullptr || ::stat(host.c_str(), st) == 0) && st->st_dev == entry.device && st->st_ino == entry.inode;
    }
    if (!same) {
      ::close(entry.fd);
      return -1;
    }
    return entry.fd;
  }

 private:
  struct Entry {
    int fd;
    std::string host;
    Use use;
    dev_t device;
    ino_t inode;
  };
  std::vector<Entry> entries_;
  BackgroundCloser closer_;
};

// The names of a few folders by their upper-case form, kept current through
// inotify: the processor asks for the spellings of a name in an inbound of
// thousands of files for every tick file, and reading the folder each time
// took milliseconds. Only folders given by absolute path on a local file
// system are kept; others are read each time. Events carry the names, so
// this program's own changes need not be told.
class FolderSpellings {
 public:
  FolderSpellings() = default;
  FolderSpellings(const FolderSpellings&) = delete;
  FolderSpellings& operator=(const FolderSpellings&) = delete;
  ~FolderSpellings() {
    if (inotify_ >= 0) ::close(inotify_);
  }

  // The entries of dir (ending in "/", or "" for the current folder) whose
  // names equal name ignoring case, of every kind. False with errno set
  // when dir cannot be read.
  bool find(const std::string& dir, std::string_view name, std::vector<std::string>& names) {
    applyEvents();
    const std::string upper = upperAscii(name);
    auto folder = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.dir == dir; });
    Folder fresh;
    if (folder == folders_.end()) {
      if (!read(dir, fresh)) return false;
      if (fresh.watch >= 0) {
        if (folders_.size() >= kMaxFolders) forget(folders_.front().watch, false);
        folders_.push_back(std::move(fresh));
        folder = folders_.end() - 1;
      }
    }
    const Folder& f = folder == folders_.end() ? fresh : *folder;
    const auto [from, to] = f.byUpper.equal_range(upper);
    for (auto it = from; it != to; ++it) names.push_back(it->second);
    return true;
  }

 private:
  struct Folder {
    std::string dir;
    int watch = -1;
    std::unordered_multimap<std::string, std::string> byUpper;
  };
  static constexpr size_t kMaxFolders = 4;

  // Reads dir, watched first so that no change during the reading is missed.
  bool read(const std::string& dir, Folder& folder) {
    folder.dir = dir;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return false;
    if (!dir.empty() && dir.front() == '/' && localFileSystem(::dirfd(d.get())) && watching()) {
      folder.watch = ::inotify_add_watch(
          inotify_, dir.c_str(),
          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    errno = 0;
    while (dirent* e = ::readdir(d.get())) add(folder, e->d_name);
    if (errno != 0) {
      const int err = errno;
      if (folder.watch >= 0) ::inotify_rm_watch(inotify_, folder.watch);
      errno = err;
      return false;
    }
    return true;
  }

  bool watching() {
    if (inotify_ == -1) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) inotify_ = -2;  // no more instances to be had: read each time
    return inotify_ >= 0;
  }

  static void add(Folder& folder, std::string_view name) {
    std::string upper = upperAscii(name);
    const auto [from, to] = folder.byUpper.equal_range(upper);
    if (std::find_if(from, to, [&](const auto& e) { return e.second == name; }) != to) return;
    folder.byUpper.emplace(std::move(upper), std::string(name));
  }

  static void remove(Folder& folder, std::string_view name) {
    const auto [from, to] = folder.byUpper.equal_range(upperAscii(name));
    auto it = std::find_if(from, to, [&](const auto& e) { return e.second == name; });
    if (it != to) folder.byUpper.erase(it);
  }

  // Forgets the folders of a watch: two paths of one folder share it.
  void forget(int watch, bool watchGone) {
    folders_.erase(std::remove_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.watch == watch; }),
                   folders_.end());
    if (!watchGone) ::inotify_rm_watch(inotify_, watch);
  }

  void applyEvents() {
    if (folders_.empty()) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          while (!folders_.empty()) forget(folders_.front().watch, false);
        } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          forget(e->wd, (e->mask & IN_IGNORED) != 0);
        } else {
          for (Folder& folder : folders_) {
            if (folder.watch != e->wd) continue;
            if (e->mask & (IN_CREATE | IN_MOVED_TO)) add(folder, e->name);
            if (e->mask & (IN_DELETE | IN_MOVED_FROM)) remove(folder, e->name);
          }
        }
      }
    }
  }

  int inotify_ = -1;
  std::vector<Folder> folders_;
};

class HostFile : public File {
 public:
  HostFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~HostFile() override {
    if (fd_ < 0) return;
    if (keeper_ != nullptr) {
      keeper_->keep(fd_, std::move(host_), use_, status_);
    } else {
      ::close(fd_);
    }
  }

  // A regular file whose descriptor is handed to keeper when closed, to
  // serve a later open of the same file for the same use. One read reads at
  // its own position, so that the next open starts at the beginning.
  void keepWhenClosed(const std::shared_ptr<KeptFiles>& keeper, std::string host, KeptFiles::Use use,
                      const struct stat& st) {
    keeper_ = keeper;
    host_ = std::move(host);
    use_ = use;
    status_ = st;
    positioned_ = use == KeptFiles::Use::kRead;
  }

  // Reads end at size from then on, whatever the file grows to.
  void readOnlyTo(uint64_t size) {
    end_ = size;
    positioned_ = true;
  }

  size_t read(void* buffer, size_t n) override {
    openedLength_.reset();
    openedStamp_.reset();
    if (end_) n = position_ >= *end_ ? 0 : static_cast<size_t>(std::min<uint64_t>(n, *end_ - position_));
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
      ssize_t got = positioned_ ? ::pread(fd_, out + done, n - done, static_cast<off_t>(position_))
                                : ::read(fd_, out + done, n - done);
      if (got > 0 && positioned_) position_ += static_cast<uint64_t>(got);
      if (got < 0) {
        if (errno == EINTR) continue;
        throwErrno(errno, "read " + name_, name_);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
      // A short read that has reached the size seen at open stopped at
      // the end of the file; asking again could only get nothing. One that
      // stopped short of it (a file cut meanwhile, or a file system that
      // reads in pieces) is asked again, as before.
      if (done < n && positioned_ && sizeSeen_ && position_ >= *sizeSeen_) break;
    }
    return done;
  }

  void write(const void* buffer, size_t n) override {
    openedLength_.reset();
    openedStamp_.reset();
    size_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    while (done < n) {
      ssize_t put = ::write(fd_, in + done, n - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        throwErrno(errno, "write " + name_, name_);
      }
      done += static_cast<size_t>(put);
    }
  }

  uint64_t length() override {
    if (openedLength_) {
      // Asked right after opening, as the steps do: the open's own look serves.
      const uint64_t length = *openedLength_;
      openedLength_.reset();
      return length;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) throwErrno(errno, "stat " + name_, name_);
    const auto size = static_cast<uint64_t>(st.st_size);
    return end_ ? std::min(size, *end_) : size;
  }

  LocalDateTime stamp() override;
  FileIdentity identity() override;

  // The length an append's open saw; good for one length() before anything
  // else is done with the file (an append notes it to cut a torn record).
  void setOpenedLength(uint64_t length) { openedLength_ = length; }

  // What a read-only open saw of the file; good for one length() and one
  // stamp() before anything else is done with it.
  void setOpenedStatus(const struct stat& st) {
    seenAtOpen_ = st;
    openedLength_ = static_cast<uint64_t>(st.st_size);
    sizeSeen_ = openedLength_;
    openedStamp_ = st.st_mtim.tv_sec;
  }

  void seek(uint64_t offset) override {
    openedLength_.reset();
    openedStamp_.reset();
    if (positioned_) {
      // What lseek says of an offset it cannot take.
      if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) throwErrno(EINVAL, "seek " + name_, name_);
      position_ = offset;
      return;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throwErrno(errno, "seek " + name_, name_);
  }

  void close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (keeper_ != nullptr) {
      keeper_->keep(fd, std::move(host_), use_, status_);
      return;
    }
    if (::close(fd) != 0 && errno != EINTR) throwErrno(errno, "close " + name_, name_);
  }

  // An open-file-description lock: it conflicts with the record locks of
  // other programs like a classic fcntl lock, but is not dropped when some
  // other descriptor of the same file is closed in this process. Polled, so
  // the wait has a bound without signals.
  void lockRange(uint64_t offset, uint64_t length, std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // A kept descriptor would keep the lock after the file is closed.
    keeper_ = nullptr;
    for (;;) {
      if (setLock(F_WRLCK, offset, length) == 0) return;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) throwErrno(errno, "lock " + name_, name_);
      if (std::chrono::steady_clock::now() >= deadline) {
        throw FileError(basic_error::kPermissionDenied, "lock " + name_ + ": locked by another program", errno, name_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void unlockRange(uint64_t offset, uint64_t length) override {
    if (setLock(F_UNLCK, offset, length) != 0) throwErrno(errno, "unlock " + name_, name_);
  }

  void truncate(uint64_t length) override {
    openedLength_.reset();
    openedStamp_.reset();
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) throwErrno(errno, "truncate " + name_, name_);
    }
  }

  int fd() const { return fd_; }

 private:
  int setLock(short type, uint64_t offset, uint64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    return ::fcntl(fd_, F_OFD_SETLK, &lock);
  }

  int fd_;
  std::string name_;
  std::optional<uint64_t> openedLength_;
  std::optional<time_t> openedStamp_;
  std::optional<struct stat> seenAtOpen_;  // what a read-only open saw
  std::optional<uint64_t> sizeSeen_;
  std::optional<uint64_t> end_;
  // Shared, so that a file closed after its file system is gone still has
  // somewhere to hand its descriptor.
  std::shared_ptr<KeptFiles> keeper_;
  std::string host_;
  KeptFiles::Use use_ = KeptFiles::Use::kRead;
  struct stat status_ {};
  bool positioned_ = false;
  uint64_t position_ = 0;
};

time_t toTimeT(const LocalDateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

LocalDateTime fromTimeT(time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

FileIdentity HostFile::identity() {
  struct stat st;
  if (seenAtOpen_) {
    st = *seenAtOpen_;
  } else if (::fstat(fd_, &st) != 0) {
    throwErrno(errno, "stat " + name_, name_);
  }
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size), fromTimeT(st.st_mtim.tv_sec)};
}

LocalDateTime HostFile::stamp() {
  if (openedStamp_) {
    // Asked right after opening, as the steps do: the open's own look serves.
    const time_t when = *openedStamp_;
    openedStamp_.reset();
    return fromTimeT(when);
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) throwErrno(errno, "stat " + name_, name_);
  return fromTimeT(st.st_mtim.tv_sec);
}

}  // namespace

// The fastest call the kernel offers, asked never for more than is left of
// size: in may be growing while it is copied.
void copyContents(int in, uint64_t size, int out, const std::string& name) {
  bool useRange = true;
  std::vector<char> buffer;
  off_t position = 0;
  const auto end = static_cast<off_t>(std::min<uint64_t>(size, std::numeric_limits<off_t>::max()));
  while (position < end) {
    const auto want = static_cast<size_t>(std::min<off_t>(end - position, off_t{1} << 30));
    if (useRange) {
      ssize_t n = ::copy_file_range(in, &position, out, nullptr, want, 0);
      if (n > 0) continue;
      if (n == 0) return;  // cut meanwhile
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
        throwErrno(errno, "copy " + name);
      }
      useRange = false;
      buffer.resize(1 << 20);
    }
    ssize_t got = ::pread(in, buffer.data(), std::min(want, buffer.size()), position);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "read " + name);
    }
    if (got == 0) return;
    position += got;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throwErrno(errno, "write " + name);
      }
      done += put;
    }
  }
}

namespace {

// Renames, refusing to replace an existing target unless asked to.
int renameOnce(const std::string& from, const std::string& to, bool replace);

int renameHost(PathResolver& paths, const std::string& from, const std::string& to, bool replace) {
  const int result = renameOnce(from, to, replace);
  if (result == 0) paths.noteNameRenamed(from, to);
  return result;
}

int renameOnce(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str());
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: link and unlink never replace either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return -1;
    struct stat st;
    if (::stat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from.c_str(), to.c_str());
  }
  ::unlink(from.c_str());
  return 0;
}

// What stat() says of a resolved path, from the resolution's own lstat()
// unless that found a link or nothing. False with errno set on failure.
bool statFollowing(const std::string& host, FoundEntry& entry) {
  if (entry.found && !S_ISLNK(entry.status.st_mode)) return true;
  if (entry.missing) {
    errno = ENOENT;
    return false;
  }
  entry.found = ::stat(host.c_str(), &entry.status) == 0;
  return entry.found;
}

[[noreturn]] void throwNotRegular(const std::string& path) {
  throw FileError(basic_error::kNotRegularFile, path + ": a link or not a regular file");
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What an open that follows no link and never waits says of a FIFO, socket,
// device or folder, before any look at the file could.
bool refusedAsNotRegular(int err) { return err == ELOOP || err == ENXIO || err == EISDIR; }

// What a look that follows no link saw of a resolved path, which must be a
// regular file: the resolution's own lstat(), or one made now.
struct stat regularFileSeen(const std::string& host, const FoundEntry& entry, const std::string& path,
                            const std::string& what) {
  struct stat st = entry.status;
  if (!entry.found) {
    if (entry.missing) throwForPath(ENOENT, host, what + " " + path);
    if (::lstat(host.c_str(), &st) != 0) throwForPath(errno, host, what + " " + path);
  }
  if (!S_ISREG(st.st_mode)) throwNotRegular(path);
  return st;
}

// Opens for reading the regular file a look just saw, never through a link
// and without waiting on a FIFO put there since; fails unless it is still
// that file.
int openSeenRegular(const std::string& host, const struct stat& seen, struct stat* st, const std::string& path,
                    bool& recordless) {
  const int fd = openToRead(host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, recordless);
  if (fd < 0) {
    if (refusedAsNotRegular(errno)) throwNotRegular(path);
    throwForPath(errno, host, "open " + path);
  }
  if (::fstat(fd, st) != 0) {
    const int err = errno;
    ::close(fd);
    throwErrno(err, "stat " + path);
  }
  if (!S_ISREG(st->st_mode) || !sameFile(*st, seen)) {
    ::close(fd);
    throwNotRegular(path);
  }
  return fd;
}

// Opens a file whose name the programs chose, never through a link: a new
// one is made with O_EXCL, an existing one opened without O_CREAT, and again
// while another program makes and deletes it in between. *created tells
// which it was.
int openOwn(const std::string& host, int flags, bool* created, const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    *created = fd >= 0;
    if (fd >= 0) return fd;
    if (errno != EEXIST) throwForPath(errno, host, "open " + path);
    fd = ::open(host.c_str(), flags);
    if (fd >= 0) return fd;
    if (refusedAsNotRegular(errno)) throwNotRegular(path);
    if (errno != ENOENT || attempt == 100) throwForPath(errno, host, "open " + path);
  }
}

// The host paths of the entries a DOS pattern names (wildcards in its last
// component only), in directory order; directories only with kAttrDirectory.
// At most limit of them: a run asks whether any tick file is left in an
// inbound of thousands of names.
std::vector<std::string> matching(PathResolver& paths, const std::string& pattern, int attribute,
                                  size_t limit = SIZE_MAX) {
  std::vector<std::string> hosts;
  PathParts parts = splitPath(pattern);
  std::string hostDir;
  try {
    if (!hasWildcards(parts.name)) {
      FoundEntry entry;
      std::string host = paths.hostPath(pattern, &entry);
      if (parts.name.empty() || !statFollowing(host, entry)) return hosts;
      const struct stat& st = entry.status;
      if (S_ISDIR(st.st_mode) && attribute != kAttrDirectory) return hosts;
      hosts.push_back(std::move(host));
      return hosts;
    }
    hostDir = parts.directory.empty() ? "." : paths.hostPath(parts.directory);
  } catch (const FileError&) {
    return hosts;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDir.c_str()), ::closedir);
  if (!dir) return hosts;
  // Names in the current directory stay relative, as hostPath() gives them.
  const std::string prefix = parts.directory.empty() ? "" : hostDir.back() == '/' ? hostDir : hostDir + '/';
  // The listing reads every name of the folder anyway: remembering them
  // spares probing spellings when the run then opens the tick files and the
  // files they name. Each is noted as it comes: an inbound holds thousands.
  const bool remember = !prefix.empty() && prefix.front() == '/';
  while (dirent* e = ::readdir(dir.get())) {
    if (remember && std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") {
      paths.noteNameListed(prefix, e->d_name);
    }
    if (!dosWildcardMatch(parts.name, e->d_name)) continue;
    std::string full = prefix + e->d_name;
    // The entry's type spares a stat, except for links and file systems
    // that do not give it.
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::stat(full.c_str(), &st) != 0) continue;
      isDirectory = S_ISDIR(st.st_mode);
    }
    if (isDirectory && attribute != kAttrDirectory) continue;
    hosts.push_back(std::move(full));
    if (hosts.size() >= limit) break;
  }
  return hosts;
}

struct UnlinkResult {
  std::vector<char> removed;
  size_t firstFailure = SIZE_MAX;  // in list order
  int error = 0;
};

// Deletes the files, stopping at a failure (one already gone is skipped with
// skipMissing). A run ends by deleting every tick file it processed; on file systems where a deletion waits for the
// device (mounted with discard, or a network share) doing them one after the
// other dominates the run, so large lists are deleted by several threads.
// The threads mostly wait, so there are more of them than processors: on a
// disk mounted with discard, 32 deleted a file in a third of the time 8 took.
// The device and inode a file must still have to be deleted.
struct SameFile {
  uint64_t device;
  uint64_t inode;
};

// With same, a file is deleted only while its name still leads to that file;
// another is left alone, as one already gone is.
UnlinkResult unlinkAll(const std::vector<std::string>& hosts, bool skipMissing = false,
                       const std::vector<SameFile>* same = nullptr) {
  UnlinkResult result;
  result.removed.assign(hosts.size(), 0);
  auto another = [&](size_t i) {
    if (same == nullptr) return false;
    struct stat st;
    return ::lstat(hosts[i].c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != (*same)[i].device ||
           static_cast<uint64_t>(st.st_ino) != (*same)[i].inode;
  };
  constexpr size_t kFilesPerThread = 64;
  constexpr size_t kMaxThreads = 32;
  const size_t threads = std::min(kMaxThreads, hosts.size() / kFilesPerThread);
  if (threads < 2) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (another(i)) continue;
      if (::unlink(hosts[i].c_str()) != 0) {
        if (errno == ENOENT && skipMissing) continue;
        result.firstFailure = i;
        result.error = errno;
        break;
      }
      result.removed[i] = 1;
    }
    return result;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure;
  auto work = [&] {
    for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < hosts.size();) {
      if (another(i)) continue;
      if (::unlink(hosts[i].c_str()) == 0) {
        result.removed[i] = 1;
        continue;
      }
      const int err = errno;
      if (err == ENOENT && skipMissing) continue;
      std::lock_guard<std::mutex> hold(failure);
      if (i < result.firstFailure) {
        result.firstFailure = i;
        result.error = err;
      }
      stop = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one do it all.
  }
  work();
  for (std::thread& t : pool) t.join();
  return result;
}

std::vector<std::string> removedNames(const std::vector<std::string>& hosts, const UnlinkResult& result) {
  std::vector<std::string> removed;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (result.removed[i]) removed.push_back(hosts[i]);
  }
  return removed;
}

// A generator of names that nobody can tell in advance.
std::mt19937_64 unpredictableGenerator() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  return std::mt19937_64(seed);
}

// Letters and digits for the name of a new file, count of them.
std::string randomNameCharacters(std::mt19937_64& generator, size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string out;
  for (size_t i = 0; i < count; ++i) out += kAlphabet[pick(generator)];
  return out;
}

// The target a symbolic link holds, as a path from the folder the link is
// in made into one usable from here. False with errno set on failure.
bool readLinkTarget(const std::string& link, off_t sizeHint, std::string& target) {
  std::string buffer(static_cast<size_t>(std::max<off_t>(sizeHint, 0)) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);  // the link changed since it was looked at
  }
  if (buffer.empty() || buffer.front() == '/') {
    target = std::move(buffer);
    return true;
  }
  // Relative to the link's folder; "./" keeps a name such as "C:X" from
  // reading as a drive.
  const size_t slash = link.find_last_of('/');
  target = (slash == std::string::npos ? std::string("./") : link.substr(0, slash + 1)) + buffer;
  return true;
}

class HostDirectoryLock : public DirectoryLock {
 public:
  ~HostDirectoryLock() override {
    for (int fd : fds) ::close(fd);  // closing releases the flock
  }
  std::vector<int> fds;
};

// Descriptors of files locked before, kept open for their next lock: a run
// locks its DIR file for every entry, and opening, checking and closing it
// each time was most of what the lock cost.
class KeptLocks {
 public:
  struct Entry {
    std::string host;
    int fd;
    dev_t device;
    ino_t inode;
  };

  KeptLocks() = default;
  KeptLocks(const KeptLocks&) = delete;
  KeptLocks& operator=(const KeptLocks&) = delete;
  ~KeptLocks() {
    for (const Entry& e : entries_) ::close(e.fd);
  }

  std::optional<Entry> take(const std::string& host) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.host == host; });
    if (it == entries_.end()) return std::nullopt;
    Entry e = std::move(*it);
    entries_.erase(it);
    return e;
  }

  void give(Entry e) {
    if (entries_.size() >= kLimit) {
      ::close(entries_.front().fd);
      entries_.erase(entries_.begin());
    }
    entries_.push_back(std::move(e));
  }

 private:
  static constexpr size_t kLimit = 4;
  std::vector<Entry> entries_;
};

class HostFileLock : public FileLock {
 public:
  HostFileLock(std::shared_ptr<KeptLocks> kept, KeptLocks::Entry entry)
      : kept_(std::move(kept)), entry_(std::move(entry)) {}
  ~HostFileLock() override {
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(entry_.fd, F_OFD_SETLK, &whole) == 0) {
      kept_->give(std::move(entry_));
    } else {
      ::close(entry_.fd);  // closing releases it too
    }
  }

 private:
  std::shared_ptr<KeptLocks> kept_;
  KeptLocks::Entry entry_;
};

// Waits for a write lock on the whole file: an open file description lock,
// so that other descriptors of the file that this process closes (an
// append's) leave it in place; it conflicts with the classic record locks
// of other programs.
bool lockWhole(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int locked;
  do {
    locked = ::fcntl(fd, F_OFD_SETLKW, &whole);
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

class PosixFileSystem : public HostFileSystem {
 public:
  explicit PosixFileSystem(const DriveMap& drives) : paths_(drives) {}

  std::string hostPathFor(const std::string& path) override { return paths_.hostPath(path); }

  std::optional<char> unmappedDrive(const std::string& path) override { return paths_.unmappedDrive(path); }

  bool isExecutable(const std::string& path) override {
    const std::string host = paths_.hostPath(path);
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
  }

  bool isWritable(const std::string& path) override {
    const std::string host = paths_.hostPath(path);
    return ::access(host.c_str(), W_OK) == 0;
  }

  std::optional<std::string> rememberedHostPath(const std::string& path) override {
    return paths_.rememberedHostPath(path);
  }

  std::unique_ptr<DirectoryLock> tryLockDirectories(const std::vector<std::string>& paths) override {
    auto lock = std::make_unique<HostDirectoryLock>();
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : paths) {
      std::string host = path.empty() ? "." : namingFailures(path, [&] { return paths_.hostPath(path); });
      int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) throwForPath(errno, host, "lock " + path, path);
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throwErrno(errno, "lock " + path, path);
      }
      // A second flock on the same folder through another descriptor would
      // conflict with our own first one.
      if (std::find(seen.begin(), seen.end(), std::pair{st.st_dev, st.st_ino}) != seen.end()) {
        ::close(fd);
        continue;
      }
      seen.emplace_back(st.st_dev, st.st_ino);
      lock->fds.push_back(fd);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        throwErrno(errno, "lock " + path, path);
      }
    }
    return lock;
  }

  std::unique_ptr<FileLock> lockFile(const std::string& path) override {
    // A descriptor kept from the last lock serves while the name still
    // leads to its file; the holder before us may have renamed a new file
    // into place.
    if (const std::optional<std::string> known = paths_.rememberedHostPath(path)) {
      if (std::optional<KeptLocks::Entry> kept = locks_->take(*known)) {
        struct stat named;
        if (lockWhole(kept->fd) && ::stat(known->c_str(), &named) == 0 && named.st_dev == kept->device &&
            named.st_ino == kept->inode) {
          return std::make_unique<HostFileLock>(locks_, std::move(*kept));
        }
        ::close(kept->fd);
      }
    }
    const std::string host = paths_.hostPath(path);
    for (;;) {
      const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) throwForPath(errno, host, "lock " + path);
      paths_.noteNameAdded(host);
      if (!lockWhole(fd)) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, "lock " + path);
      }
      struct stat held;
      struct stat named;
      if (::fstat(fd, &held) != 0) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, "lock " + path);
      }
      if (::stat(host.c_str(), &named) == 0 && sameFile(held, named)) {
        return std::make_unique<HostFileLock>(locks_, KeptLocks::Entry{host, fd, held.st_dev, held.st_ino});
      }
      ::close(fd);
    }
  }

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    if (mode == OpenMode::kReadRegular) return openRegular(path);
    const bool own = mode == OpenMode::kAppendOwn || mode == OpenMode::kWriteOwn;
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kWrite:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenMode::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
      case OpenMode::kAppendOwn:
        flags |= O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
        break;
      case OpenMode::kWriteOwn:
        // Emptied only once it shows as a regular file.
        flags |= O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
        break;
      case OpenMode::kReadRegular:
        break;
    }
    // A file resolved before is opened as it was found, without looking it
    // up again: the open itself tells whether it is still there, and if it
    // is not, the full resolution below forgets it and looks afresh.
    // A plain name in the current directory that exists as written is what
    // the resolution would find first.
    std::optional<std::string> known = paths_.rememberedHostPath(path);
    if (!known && isPlainFileName(path)) known = path;
    struct stat st;
    const bool keepable = mode == OpenMode::kRead || mode == OpenMode::kAppend || mode == OpenMode::kAppendOwn;
    const KeptFiles::Use use = mode == OpenMode::kRead ? KeptFiles::Use::kRead : KeptFiles::Use::kAppend;
    if (keepable && known) {
      const int fd = kept_->take(*known, use, &st, nullptr, !own);
      if (fd >= 0) {
        auto file = std::make_unique<HostFile>(fd, path);
        file->keepWhenClosed(kept_, *known, use, st);
        if (mode == OpenMode::kRead) {
          file->setOpenedStatus(st);
        } else {
          file->setOpenedLength(static_cast<uint64_t>(st.st_size));
        }
        return file;
      }
    }
    int fd = -1;
    std::string host;
    if (known) {
      fd = mode == OpenMode::kRead ? openToRead(*known, flags, recordless_) : ::open(known->c_str(), flags & ~O_CREAT);
      if (fd >= 0) host = std::move(*known);
      if (fd < 0 && own && refusedAsNotRegular(errno)) throwNotRegular(path);
    }
    bool created = false;
    if (fd < 0) {
      host = paths_.hostPath(path);
      if (own) {
        fd = openOwn(host, flags, &created, path);
        if (created) paths_.noteNameAdded(host);
      } else {
        fd = mode == OpenMode::kRead ? openToRead(host, flags, recordless_) : ::open(host.c_str(), flags, 0666);
        if (fd < 0) throwForPath(errno, host, "open " + path);
        if (flags & O_CREAT) paths_.noteNameAdded(host);
      }
    }
    auto file = std::make_unique<HostFile>(fd, path);
    if (own) {
      if (::fstat(fd, &st) != 0) throwErrno(errno, "stat " + path);
      if (!S_ISREG(st.st_mode)) throwNotRegular(path);
      if (mode == OpenMode::kWriteOwn && !created && ::ftruncate(fd, 0) != 0) throwErrno(errno, "write " + path);
      if (mode == OpenMode::kAppendOwn && localFileSystem(fd)) {
        file->keepWhenClosed(kept_, std::move(host), use, st);
      }
      return file;
    }
    // Only a read-only open succeeds on a folder; the others fail with EISDIR.
    if (mode == OpenMode::kRead && ::fstat(fd, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        throw FileError(basic_error::kPathFileAccessError, "open " + path + ": is a directory", EISDIR);
      }
      file->setOpenedStatus(st);
      // The name is checked against the file before each reuse, so a
      // relative one is safe too.
      if (S_ISREG(st.st_mode)) file->keepWhenClosed(kept_, std::move(host), use, st);
    } else if (mode == OpenMode::kAppend && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && localFileSystem(fd)) {
      // The name is checked against the file before each reuse, so a
      // relative one is safe too.
      file->keepWhenClosed(kept_, std::move(host), use, st);
    }
    return file;
  }

  void rename(const std::string& from, const std::string& to) override {
    std::string hostFrom = paths_.hostPath(from);
    std::string hostTo = paths_.hostPath(to);
    if (renameHost(paths_, hostFrom, hostTo, false) != 0) throwForPath(errno, hostFrom, "rename " + from);
  }

  void remove(const std::string& path) override {
    // A name listed or opened before is deleted as it was found without
    // looking it up again; if it has gone since, it is looked for afresh.
    if (std::optional<std::string> known = paths_.rememberedHostPath(path); known && ::unlink(known->c_str()) == 0) {
      kept_->forgetDeleted(*known);
      paths_.noteNamesRemoved({*known});
      return;
    }
    std::string host = paths_.hostPath(path);
    if (::unlink(host.c_str()) != 0) throwForPath(errno, host, "delete " + path);
    kept_->forgetDeleted(host);
    paths_.noteNamesRemoved({host});
  }

  void removeMatching(const std::string& pattern) override {
    const std::vector<std::string> hosts = matching(paths_, pattern, kAttrFiles);
    if (hosts.empty()) throw FileError(basic_error::kFileNotFound, "delete " + pattern + ": file not found");
    const UnlinkResult result = unlinkAll(hosts);
    paths_.noteNamesRemoved(removedNames(hosts, result));
    if (result.firstFailure < hosts.size()) {
      const std::string& host = hosts[result.firstFailure];
      throwForPath(result.error, host,
                   "delete " + splitPath(pattern).directory + upperAscii(host.substr(host.find_last_of('/') + 1)));
    }
  }

  void removeFiles(const std::vector<std::string>& paths) override { removeListed(paths, nullptr); }

  void removeFilesStillSame(const std::vector<std::string>& paths,
                            const std::vector<FileIdentity>& identities) override {
    removeListed(paths, &identities);
  }

  void removeListed(const std::vector<std::string>& paths, const std::vector<FileIdentity>* identities) {
    std::vector<std::string> hosts;
    std::vector<size_t> listed;
    std::vector<SameFile> same;
    hosts.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      // A name listed or opened before is deleted as it was found; if it
      // has gone since, the deletion says so.
      std::optional<std::string> host = paths_.rememberedHostPath(paths[i]);
      if (!host) {
        FoundEntry entry;
        host = namingFailures(paths[i], [&] { return paths_.hostPath(paths[i], &entry); });
        if (entry.missing) continue;
      }
      hosts.push_back(std::move(*host));
      listed.push_back(i);
      if (identities != nullptr) same.push_back(SameFile{(*identities)[i].device, (*identities)[i].inode});
    }
    // Gone in the meantime is as good as deleted.
    const UnlinkResult result = unlinkAll(hosts, true, identities != nullptr ? &same : nullptr);
    for (const std::string& host : removedNames(hosts, result)) kept_->forgetDeleted(host);
    paths_.noteNamesRemoved(removedNames(hosts, result));
    if (result.firstFailure < hosts.size()) {
      const std::string& path = paths[listed[result.firstFailure]];
      throwForPath(result.error, hosts[result.firstFailure], "delete " + path, path);
    }
  }

  void makeDirectory(const std::string& path) override {
    std::string host = paths_.hostPath(path);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (::mkdir(host.c_str(), 0777) != 0) throwForPath(errno, host, "make directory " + path);
    paths_.noteNameAdded(host);
  }

  std::vector<std::string> find(const std::string& pattern, int attribute) override {
    std::vector<std::string> names = matching(paths_, pattern, attribute);
    for (std::string& host : names) host = upperAscii(host.substr(host.find_last_of('/') + 1));
    return names;
  }

  bool exists(const std::string& pattern, int attribute) override {
    return !matching(paths_, pattern, attribute, 1).empty();
  }

  std::vector<std::string> spellings(const std::string& path) override {
    std::vector<std::string> names;
    const PathParts parts = splitPath(path);
    if (parts.name.empty()) return names;
    const std::string hostDir = parts.directory.empty() ? "" : paths_.hostPath(parts.directory);
    std::vector<std::string> found;
    if (!spellings_.find(hostDir, parts.name, found)) throwForPath(errno, hostDir, "list " + path);
    for (std::string& name : found) {
      struct stat st;
      if (::lstat((hostDir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // A name looked up before it was there may be remembered as another
      // spelling; the caller opens this one.
      paths_.noteNameSpelled(hostDir, name);
      names.push_back(std::move(name));
    }
    return names;
  }

  std::optional<FileIdentity> identity(const std::string& path, bool follow) override {
    FoundEntry entry;
    const std::string host = paths_.hostPath(path, &entry);
    // The resolution has just looked at the name without following it:
    // that look serves unless a link must be followed.
    if (entry.missing) return std::nullopt;
    struct stat st = entry.status;
    if (!entry.found || (follow && S_ISLNK(st.st_mode))) {
      if ((follow ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwForPath(errno, host, "stat " + path);
      }
    }
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), fromTimeT(st.st_mtim.tv_sec)};
  }

  void truncate(const std::string& path, uint64_t length, bool own) override {
    const std::string host = paths_.hostPath(path);
    const int fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | (own ? O_NOFOLLOW : 0));
    if (fd < 0) {
      if (errno == ENOENT) return;
      if (own && refusedAsNotRegular(errno)) throwNotRegular(path);
      throwForPath(errno, host, "open " + path);
    }
    HostFile file(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) throwErrno(errno, "stat " + path);
    if (!S_ISREG(st.st_mode)) throwNotRegular(path);
    if (static_cast<uint64_t>(st.st_size) > length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
      throwErrno(errno, "write " + path);
    }
    file.close();
  }

  void setStamp(const std::string& path, const LocalDateTime& stamp) override {
    std::string host = paths_.hostPath(path);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = toTimeT(stamp);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) throwForPath(errno, host, "stamp " + path);
  }

  void copyFile(const std::string& source, const std::string& destination, bool replace,
                const std::optional<LocalDateTime>& stamp) override {
    FoundEntry entry;
    std::string hostFrom = paths_.hostPath(source, &entry);
    const struct stat seen = regularFileSeen(hostFrom, entry, source, "open");
    copyHost(hostFrom, paths_.hostPath(destination), replace, stamp, source, seen);
  }

  void moveFile(const std::string& source, const std::string& destination, bool replace) override {
    FoundEntry entry;
    std::string hostFrom = paths_.hostPath(source, &entry);
    const struct stat seen = regularFileSeen(hostFrom, entry, source, "move");
    std::string hostTo = paths_.hostPath(destination);
    // Leftovers of a killed copy go here too, should the mode have changed since.
    removeStaleTemporaries(hostTo.substr(0, hostTo.find_last_of('/') + 1));
    if (renameHost(paths_, hostFrom, hostTo, replace) == 0) {
      // Another program may have put something else under the name between
      // the look and the rename: only the file looked at may stay.
      struct stat placed;
      if (::lstat(hostTo.c_str(), &placed) == 0 && S_ISREG(placed.st_mode) && sameFile(placed, seen)) return;
      if (::unlink(hostTo.c_str()) == 0) paths_.noteNamesRemoved({hostTo});
      throwNotRegular(source);
    }
    if (errno == ENOENT && ::access(hostFrom.c_str(), F_OK) == 0) {
      throw FileError(basic_error::kPathNotFound, "move " + source + ": target folder not found", ENOENT);
    }
    if (errno != EXDEV) throwForPath(errno, hostFrom, "move " + source);
    copyHost(hostFrom, hostTo, replace, std::nullopt, source, seen);
    if (::unlink(hostFrom.c_str()) != 0) throwErrno(errno, "delete " + source);
    paths_.noteNamesRemoved({hostFrom});
  }

  void replaceFile(const std::string& from, const std::string& to) override {
    std::string hostFrom = paths_.hostPath(from);
    std::string hostTo = paths_.hostPath(to);
    // A link put in from's place is not followed, so its target never
    // takes over to's permissions.
    int fd = ::open(hostFrom.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwForPath(errno, hostFrom, "open " + from);
    HostFile file(fd, from);
    struct stat st;
    if (::stat(hostTo.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
      throwErrno(errno, "set permissions of " + from);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) throwErrno(errno, "write " + from);
    file.close();
    if (renameHost(paths_, hostFrom, hostTo, true) != 0) throwForPath(errno, hostFrom, "rename " + from);
  }

  std::unique_ptr<File> createUnique(const std::string& pattern, const std::string& like, std::string* name) override {
    const PathParts parts = splitPath(pattern);
    std::string hostDir;
    if (!parts.directory.empty()) {
      hostDir = paths_.hostPath(parts.directory);
      if (hostDir.back() != '/') hostDir += '/';
    }
    // The permissions, owner and group of the file the new one will replace.
    const std::string hostLike = paths_.hostPath(like);
    struct stat model;
    const bool modelled = ::stat(hostLike.c_str(), &model) == 0;
    if (!modelled && errno != ENOENT) throwForPath(errno, hostLike, "create " + pattern);
    // Created with like's permission bits, so it is never readable by more
    // users than like is; a umask can only take bits away, which the fchmod
    // below gives back.
    const mode_t mode = modelled ? (model.st_mode & 0777) : 0666;
    size_t randomCount = 0;
    while (randomCount < parts.name.size() && parts.name[parts.name.size() - 1 - randomCount] == 'X') ++randomCount;
    const std::string stem = parts.name.substr(0, parts.name.size() - randomCount);
    constexpr int kNames = 100;
    for (int tried = 0; tried < (randomCount == 0 ? 1 : kNames); ++tried) {
      const std::string leaf = stem + randomNameCharacters(names_, randomCount);
      const std::string host = hostDir + leaf;
      // O_EXCL: a name that exists in any form, a link that leads nowhere
      // included, fails instead of being opened or followed.
      const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        throwForPath(errno, host, "create " + parts.directory + leaf);
      }
      if (modelled) {
        // The owner first: a change of owner clears the set-id bits. Only
        // root may give a file away; others may keep at least the group.
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
          [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
        }
        if (::fchmod(fd, model.st_mode & 07777) != 0) {
          const int err = errno;
          ::close(fd);
          ::unlink(host.c_str());
          throwErrno(err, "set permissions of " + parts.directory + leaf);
        }
      }
      paths_.noteNameAdded(host);
      *name = parts.directory + leaf;
      return std::make_unique<HostFile>(fd, *name);
    }
    throw FileError(basic_error::kFileAlreadyExists, "create " + pattern + ": file already exists", EEXIST);
  }

  std::string linkTarget(const std::string& path) override {
    std::string host = paths_.hostPath(path);
    // As many links in a row as the kernel follows.
    constexpr int kMaxLinks = 40;
    int links = 0;
    for (;; ++links) {
      struct stat st;
      if (::lstat(host.c_str(), &st) != 0) {
        // Nothing there (yet): that is the file to write.
        if (errno == ENOENT) break;
        throwForPath(errno, host, "look at " + path);
      }
      if (!S_ISLNK(st.st_mode)) break;
      if (links == kMaxLinks) throwErrno(ELOOP, "follow " + path);
      std::string target;
      if (!readLinkTarget(host, st.st_size, target)) throwForPath(errno, host, "follow " + path);
      host = std::move(target);
    }
    // Not a link: the name as the caller wrote it.
    return links == 0 ? path : host;
  }

 private:
  // A file from outside, read only to the size it has now.
  std::unique_ptr<File> openRegular(const std::string& path) {
    std::optional<std::string> known = paths_.rememberedHostPath(path);
    if (!known && isPlainFileName(path)) known = path;
    std::string host;
    struct stat seen;
    if (known && ::lstat(known->c_str(), &seen) == 0) {
      host = std::move(*known);
      if (!S_ISREG(seen.st_mode)) throwNotRegular(path);
    } else {
      FoundEntry entry;
      host = paths_.hostPath(path, &entry);
      seen = regularFileSeen(host, entry, path, "open");
    }
    struct stat st;
    const int fd = openRegularHost(host, seen, &st, path);
    auto file = std::make_unique<HostFile>(fd, path);
    file->keepWhenClosed(kept_, std::move(host), KeptFiles::Use::kRead, st);
    file->setOpenedStatus(st);
    file->readOnlyTo(static_cast<uint64_t>(st.st_size));
    return file;
  }

  // The regular file a look that follows no link just saw: a kept
  // descriptor of that same file, or the file opened anew.
  int openRegularHost(const std::string& host, const struct stat& seen, struct stat* st, const std::string& path) {
    const int fd = kept_->take(host, KeptFiles::Use::kRead, st, &seen);
    return fd >= 0 ? fd : openSeenRegular(host, seen, st, path, recordless_);
  }

  // REQUIRES: seen is what a look that follows no link just saw of hostFrom,
  // a regular file.
  void copyHost(const std::string& hostFrom, const std::string& hostTo, bool replace,
                const std::optional<LocalDateTime>& stamp, const std::string& name, const struct stat& seen) {
    // The steps before the copy have just read the file: its descriptor is
    // likely still open.
    struct stat st;
    const int in = openRegularHost(hostFrom, seen, &st, name);
    HostFile source(in, name);
    if (hostFrom.front() == '/') source.keepWhenClosed(kept_, hostFrom, KeptFiles::Use::kRead, st);
    auto slash = hostTo.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : hostTo.substr(0, slash + 1);
    removeStaleTemporaries(dir);
    auto fill = [&](int out) {
      copyContents(in, static_cast<uint64_t>(st.st_size), out, name);
      ::fchmod(out, st.st_mode & 0777);
      timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1] = st.st_mtim;
      if (stamp) {
        times[1].tv_sec = toTimeT(*stamp);
        times[1].tv_nsec = 0;
      }
      ::futimens(out, times);
    };
    if (!replace && copyUnnamed(dir, hostTo, name, fill)) return;
    std::string temp = dir + kTemporaryPrefix + "XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) throwForPath(errno, temp, "create in " + (dir.empty() ? std::string(".") : dir));
    // Locked until it has its final name, so that another process's sweep
    // never takes it for the leftover of a killed run.
    ::flock(out, LOCK_EX);
    const int guard = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
    try {
      HostFile target(out, temp);
      fill(out);
      // No fsync: the rename below is atomic for every process, so a killed
      // run never leaves a partial file; syncing each file would cost
      // milliseconds per import.
      target.close();
      if (renameHost(paths_, temp, hostTo, replace) != 0) throwErrno(errno, "rename " + name);
    } catch (...) {
      ::unlink(temp.c_str());
      if (guard >= 0) ::close(guard);
      throw;
    }
    if (guard >= 0) ::close(guard);
  }

  // Copies into a file without a name that gets its name only when whole:
  // a killed run leaves nothing behind, and the folder sees one new entry
  // instead of a temporary's creation and rename. False, with nothing
  // changed, where the file system or a missing /proc does not allow it; the
  // caller then copies through a named temporary.
  template <typename Fill>
  bool copyUnnamed(const std::string& dir, const std::string& hostTo, const std::string& name, Fill& fill) {
    if (!unnamedWorks_) return false;
    const int out = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) return false;
    HostFile target(out, hostTo);
    fill(out);
    if (!linkUnnamed(out, hostTo)) {
      const int err = errno;
      if (err == EEXIST) throwErrno(err, "rename " + name);
      if (err == ENOENT && ::access("/proc/self/fd", X_OK) != 0) {
        unnamedWorks_ = false;
        return false;
      }
      throwForPath(err, hostTo, "rename " + name);
    }
    target.close();
    paths_.noteNameAdded(hostTo);
    return true;
  }

  // Gives the file without a name behind fd its name. Linking the
  // descriptor itself spares looking up /proc; kernels before 6.10 allow
  // that only to privileged users and answer ENOENT, and from then on the
  // descriptor is linked through /proc.
  bool linkUnnamed(int fd, const std::string& hostTo) {
    if (linkDescriptors_) {
      if (::linkat(fd, "", AT_FDCWD, hostTo.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT && errno != EPERM) return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostTo.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    linkDescriptors_ = false;
    return true;
  }

  // Removes, once per folder and process, the temporaries that a run killed
  // in the middle of a copy left behind: nothing else would ever delete
  // them. One still locked belongs to a live copy.
  void removeStaleTemporaries(const std::string& dir) {
    if (std::find(sweptFolders_.begin(), sweptFolders_.end(), dir) != sweptFolders_.end()) return;
    sweptFolders_.push_back(dir);
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!folder) return;
    while (dirent* e = ::readdir(folder.get())) {
      if (std::string_view(e->d_name).rfind(kTemporaryPrefix, 0) != 0) continue;
      const std::string path = dir + e->d_name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) paths_.noteNamesRemoved({path});
      ::close(fd);
    }
  }

  static constexpr char kTemporaryPrefix[] = ".zeltran-";
  std::vector<std::string> sweptFolders_;
  bool unnamedWorks_ = true;
  bool linkDescriptors_ = true;
  bool recordless_ = true;
  std::mt19937_64 names_ = unpredictableGenerator();
  PathResolver paths_;
  std::shared_ptr<KeptFiles> kept_ = std::make_shared<KeptFiles>();
  std::shared_ptr<KeptLocks> locks_ = std::make_shared<KeptLocks>();
  FolderSpellings spellings_;
};

// A failure names the path its caller gave the operation (for a copy or a
// move, the source; for a rename or a replacement, the file renamed),
// whatever host path, temporary or link target the operation itself failed
// on. The operations on several paths (removeFiles, tryLockDirectories)
// name the one that failed themselves.
class NamingFileSystem final : public PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;

  std::string hostPathFor(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::hostPathFor(path); });
  }
  bool isWritable(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::isWritable(path); });
  }
  bool isExecutable(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::isExecutable(path); });
  }
  std::unique_ptr<FileLock> lockFile(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::lockFile(path); });
  }
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    return namingFailures(path, [&] { return PosixFileSystem::open(path, mode); });
  }
  void rename(const std::string& from, const std::string& to) override {
    namingFailures(from, [&] { PosixFileSystem::rename(from, to); });
  }
  void remove(const std::string& path) override {
    namingFailures(path, [&] { PosixFileSystem::remove(path); });
  }
  void removeMatching(const std::string& pattern) override {
    namingFailures(pattern, [&] { PosixFileSystem::removeMatching(pattern); });
  }
  void makeDirectory(const std::string& path) override {
    namingFailures(path, [&] { PosixFileSystem::makeDirectory(path); });
  }
  std::vector<std::string> spellings(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::spellings(path); });
  }
  std::optional<FileIdentity> identity(const std::string& path, bool follow) override {
    return namingFailures(path, [&] { return PosixFileSystem::identity(path, follow); });
  }
  void truncate(const std::string& path, uint64_t length, bool own) override {
    namingFailures(path, [&] { PosixFileSystem::truncate(path, length, own); });
  }
  void setStamp(const std::string& path, const LocalDateTime& stamp) override {
    namingFailures(path, [&] { PosixFileSystem::setStamp(path, stamp); });
  }
  void copyFile(const std::string& source, const std::string& destination, bool replace,
                const std::optional<LocalDateTime>& stamp) override {
    namingFailures(source, [&] { PosixFileSystem::copyFile(source, destination, replace, stamp); });
  }
  void moveFile(const std::string& source, const std::string& destination, bool replace) override {
    namingFailures(source, [&] { PosixFileSystem::moveFile(source, destination, replace); });
  }
  void replaceFile(const std::string& from, const std::string& to) override {
    namingFailures(from, [&] { PosixFileSystem::replaceFile(from, to); });
  }
  std::unique_ptr<File> createUnique(const std::string& pattern, const std::string& like, std::string* name) override {
    return namingFailures(pattern, [&] { return PosixFileSystem::createUnique(pattern, like, name); });
  }
  std::string linkTarget(const std::string& path) override {
    return namingFailures(path, [&] { return PosixFileSystem::linkTarget(path); });
  }
};

}  // namespace

std::unique_ptr<HostFileSystem> makeHostFileSystem(const DriveMap& drives) {
  return std::make_unique<NamingFileSystem>(drives);
}

FileSystem& hostFileSystem() {
  static const std::unique_ptr<HostFileSystem> fs = makeHostFileSystem(driveMapFromEnvironment());
  return *fs;
}

std::string readWholeFile(FileSystem& fs, const std::string& path, OpenMode mode) {
  auto file = fs.open(path, mode);
  std::string data;
  // Room for the size the open saw, so a large file is not copied again and
  // again as it grows; one that grew since is still read to its end, unless
  // the mode stops there.
  data.reserve(file->length());
  char buffer[65536];
  for (;;) {
    size_t n = file->read(buffer, sizeof buffer);
    data.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  file->close();
  return data;
}

void File::append(std::string_view record) {
  const uint64_t before = length();
  try {
    write(record);
  } catch (const FileError&) {
    // The write's error is the one to report; a cut that fails as well
    // (the disk gone) leaves nothing better to do.
    try {
      if (length() > before) truncate(before);
    } catch (const FileError&) {
    }
    throw;
  }
}

void appendText(FileSystem& fs, const std::string& path, std::string_view text, OpenMode mode) {
  auto file = fs.open(path, mode);
  file->append(text);
  file->close();
}

void replaceWholeFile(FileSystem& fs, const std::string& path, std::string_view bytes, const std::string& tag) {
  const std::string target = fs.linkTarget(path);
  const PathParts parts = splitPath(target);
  std::string temp;
  try {
    auto file = fs.createUnique(parts.directory + parts.name + tag + "XXXXXX", target, &temp);
    file->write(bytes);
    file->close();
    fs.replaceFile(temp, target);
  } catch (FileError& e) {
    if (!temp.empty()) {
      try {
        fs.remove(temp);
      } catch (const FileError&) {
        // Nothing more can be done; the old file is intact either way.
      }
    }
    e.setPath(path);
    throw;
  }
}

}  // namespace zel
