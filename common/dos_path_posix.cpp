#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "common/dos_path.h"
#include "common/file_error.h"
#include "common/text.h"

namespace zel {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool pathExists(const std::string& p, struct stat* st = nullptr) {
  struct stat ignored;
  return ::lstat(p.c_str(), st == nullptr ? &ignored : st) == 0;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string folderKey(const std::string& dir) { return dir.empty() ? "." : dir; }

std::pair<std::string, std::string> folderAndName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Skips the separators at i and returns the end of the component that
// starts there; equal to i when no component is left.
size_t componentAt(std::string_view rest, size_t& i) {
  while (i < rest.size() && isSeparator(rest[i])) ++i;
  size_t end = i;
  while (end < rest.size() && !isSeparator(rest[end])) ++end;
  return end;
}

// A drive path as DOS reads it: "." components dropped, and each ".."
// taking away the component before it but never climbing above the drive's
// root. Other paths, and drive paths without such components, come back as
// they are; storage holds a rewritten one.
std::string_view withinDrive(std::string_view dosPath, std::string& storage) {
  if (!driveLetter(dosPath)) return dosPath;
  const std::string_view rest = dosPath.substr(2);
  auto isDots = [](std::string_view c) { return c == "." || c == ".."; };
  bool dots = false;
  for (size_t i = 0, end; !dots && (end = componentAt(rest, i)) > i; i = end) dots = isDots(rest.substr(i, end - i));
  if (!dots) return dosPath;
  std::vector<std::string_view> kept;
  bool folder = false;  // the path names a folder: it ends in a separator or dots
  for (size_t i = 0, end; (end = componentAt(rest, i)) > i; i = end) {
    const std::string_view component = rest.substr(i, end - i);
    folder = isDots(component) || end < rest.size();
    if (component == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (component != ".") {
      kept.push_back(component);
    }
  }
  storage.assign(dosPath.substr(0, 2));
  storage += '\\';
  for (size_t k = 0; k < kept.size(); ++k) {
    storage += kept[k];
    if (k + 1 < kept.size() || folder) storage += '\\';
  }
  return storage;
}

constexpr size_t kMaxResolvedFolders = 4096;

}  // namespace

DriveMap driveMapFromEnvironment() {
  DriveMap drives;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const char* value = std::getenv(driveVariable(drive).c_str());
    if (value != nullptr && *value != '\0') drives.emplace(drive, value);
  }
  return drives;
}

PathResolver::PathResolver(const DriveMap& drives) {
  for (const auto& [letter, folder] : drives) {
    const auto drive = driveLetter(std::string(1, letter) + ":");
    if (!drive || folder.empty()) continue;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root != "/") root += '/';
    drives_[static_cast<size_t>(*drive - 'A')] = std::move(root);
  }
}

const std::optional<std::string>& PathResolver::driveRoot(char drive) const {
  return drives_[static_cast<size_t>(drive - 'A')];
}

std::optional<char> PathResolver::unmappedDrive(std::string_view dosPath) const {
  auto drive = driveLetter(dosPath);
  if (drive && !driveRoot(*drive)) return drive;
  return std::nullopt;
}

// Read from a list of the folder's names. The listing is settled when the
// folder's modification time is older than the time the reading began:
// that time moves only every few milliseconds, so a name added in the same
// tick as the listing's last change leaves the time as it was, and only a
// settled listing may say that a name is not there.
PathResolver::FolderNames* PathResolver::readFolder(const std::string& key) {
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
  struct stat st;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(key.c_str()), ::closedir);
  if (!d || ::fstat(::dirfd(d.get()), &st) != 0) {
    folders_.erase(key);
    return nullptr;
  }
  FolderNames& f = folders_[key];
  f.byUpper.clear();
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.modified = st.st_mtim;
  f.settled = before(st.st_mtim, readAt);
  while (dirent* e = ::readdir(d.get())) f.byUpper.emplace(upperAscii(e->d_name), e->d_name);
  return &f;
}

namespace {

bool sameFolder(const auto& f, const struct stat& st) {
  return f.settled && f.device == st.st_dev && f.inode == st.st_ino && f.modified.tv_sec == st.st_mtim.tv_sec &&
         f.modified.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

// The entry of dir whose name equals component ignoring case, if any.
// *folderFound tells whether dir itself could be read.
std::optional<std::string> PathResolver::findIgnoringCase(const std::string& dir, std::string_view component,
                                                          bool* folderFound) {
  const std::string key = folderKey(dir);
  *folderFound = false;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0) return std::nullopt;
  *folderFound = true;
  auto it = folders_.find(key);
  FolderNames* f = (it != folders_.end() && sameFolder(it->second, st)) ? &it->second : readFolder(key);
  if (f == nullptr) return std::nullopt;
  auto hit = f->byUpper.find(upperAscii(component));
  if (hit == f->byUpper.end()) return std::nullopt;
  if (pathExists(key + "/" + hit->second)) return hit->second;
  // Gone behind our back: read the folder again.
  f = readFolder(key);
  if (f == nullptr) return std::nullopt;
  hit = f->byUpper.find(upperAscii(component));
  return hit == f->byUpper.end() ? std::nullopt : std::optional<std::string>(hit->second);
}

// Whether a folder read before and unchanged since holds a name in some
// spelling; nullopt when the folder was not read or has changed.
std::optional<bool> PathResolver::folderHolds(const std::string& dir, std::string_view component) {
  const std::string key = folderKey(dir);
  auto it = folders_.find(key);
  if (it == folders_.end()) return std::nullopt;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !sameFolder(it->second, st)) return std::nullopt;
  return it->second.byUpper.count(upperAscii(component)) != 0;
}

const std::string* PathResolver::RememberedFiles::find(const std::string& written) {
  // The table holds every name of a large inbound; the file of the tick
  // at hand is asked for several times in a row, and the files appended
  // to for every tick file again and again.
  for (const Entry* e : recent_) {
    if (e != nullptr && e->first == written) return &e->second;
  }
  auto it = map_.find(written);
  if (it == map_.end()) return nullptr;
  recent_[next_] = &*it;
  next_ = (next_ + 1) % recent_.size();
  return &it->second;
}

void PathResolver::RememberedFiles::remember(std::string written, std::string host, bool replace) {
  if (map_.size() >= kMaxEntries) clear();
  if (replace) {
    map_.insert_or_assign(std::move(written), std::move(host));
  } else {
    map_.emplace(std::move(written), std::move(host));
  }
}

void PathResolver::RememberedFiles::forget(const std::string& written) {
  for (const Entry*& e : recent_) {
    if (e != nullptr && e->first == written) e = nullptr;
  }
  map_.erase(written);
}

void PathResolver::RememberedFiles::clear() {
  recent_.fill(nullptr);
  map_.clear();
}

// Applies changes made through the file services to a folder already read:
// names removed from it and one added to it (empty for none).
void PathResolver::noteChanges(const std::string& dir, const std::vector<std::string>& removed,
                               const std::string& added) {
  auto it = folders_.find(folderKey(dir));
  if (it == folders_.end()) return;
  auto& names = it->second.byUpper;
  if (removed.empty()) {
    // Appending to a file that was already there changes nothing.
    auto known = names.find(upperAscii(added));
    if (known != names.end() && known->second == added) return;
  }
  struct stat st;
  if (::stat(folderKey(dir).c_str(), &st) != 0) {
    folders_.erase(it);
    return;
  }
  for (const std::string& name : removed) {
    auto hit = names.find(upperAscii(name));
    if (hit != names.end() && hit->second == name) names.erase(hit);
  }
  if (!added.empty()) names.emplace(upperAscii(added), added);
  it->second.modified = st.st_mtim;
}

// The host folder a path starts from ("" for a relative path), with `rest`
// left at what follows the drive.
std::string PathResolver::hostStart(std::string_view dosPath, std::string_view& rest) const {
  rest = dosPath;
  if (auto drive = driveLetter(dosPath)) {
    const std::optional<std::string>& root = driveRoot(*drive);
    if (!root) {
      throw FileError(basic_error::kPathNotFound,
                      "drive " + std::string(1, *drive) + ": is not mapped (set " + driveVariable(*drive) + ")");
    }
    rest.remove_prefix(2);
    return *root;
  }
  if (!rest.empty() && isSeparator(rest.front())) return "/";
  return "";
}

std::string PathResolver::resolve(std::string_view dosPath, bool useResolvedFolders, FoundEntry* entry) {
  std::string_view rest;
  std::string result = hostStart(dosPath, rest);
  auto& folders = resolvedFolders_;
  auto& files = resolvedFiles_;
  const bool remember = !result.empty() && result.front() == '/';
  bool parentExists = true;
  // The result so far rests on remembered folders not checked since.
  bool unchecked = false;
  struct stat leaf {};
  bool leafFound = false;
  bool leafMissing = false;
  size_t i = 0;
  for (size_t end; (end = componentAt(rest, i)) > i;) {
    const bool isFolder = end < rest.size();
    std::string_view component = rest.substr(i, end - i);
    std::string candidate;
    candidate.reserve(result.size() + component.size() + 1);
    candidate.append(result).append(component);
    if (parentExists && component != "." && component != "..") {
      auto known = (remember && isFolder && useResolvedFolders) ? folders.find(candidate) : folders.end();
      const std::string* knownFile = (remember && !isFolder) ? files.find(candidate) : nullptr;
      if (knownFile != nullptr && !pathExists(*knownFile, &leaf)) {
        files.forget(candidate);
        knownFile = nullptr;
      }
      if (known != folders.end()) {
        candidate = known->second;
        unchecked = true;
      } else if (knownFile != nullptr) {
        candidate = *knownFile;
        leafFound = true;
        unchecked = false;
      } else {
        const std::string written = candidate;
        bool folderFound = true;
        struct stat* seen = isFolder ? nullptr : &leaf;
        if (pathExists(written, seen)) {
          // As written.
          leafFound = !isFolder;
        } else if (!isFolder && folderHolds(result, component) == false) {
          // A folder we know, such as an area being filled, says the name is
          // new: probing other spellings would only look up more missing
          // names in a large folder.
        } else if (const std::string lower = result + lowerAscii(component);
                   lower != written && pathExists(lower, seen)) {
          // Names are mostly all upper or all lower case: try those before
          // reading the whole directory.
          candidate = lower;
          leafFound = !isFolder;
        } else if (const std::string upper = result + upperAscii(component);
                   upper != written && upper != lower && pathExists(upper, seen)) {
          candidate = upper;
          leafFound = !isFolder;
        } else if (auto found = findIgnoringCase(result, component, &folderFound)) {
          candidate = result + *found;
          leafFound = !isFolder && pathExists(candidate, &leaf);
        } else {
          if (unchecked && !folderFound) {
            // A remembered folder has gone: forget them all and look again.
            folders.clear();
            return resolve(dosPath, false, entry);
          }
          parentExists = false;
        }
        unchecked = false;
        if (parentExists && remember && isFolder) {
          if (folders.size() >= kMaxResolvedFolders) folders.clear();
          folders.emplace(written, candidate);
        }
        if (leafFound && remember) {
          files.remember(written, candidate, false);
        }
      }
    }
    if (!isFolder && !leafFound && component != "." && component != "..") leafMissing = true;
    result = std::move(candidate);
    if (isFolder) result += '/';
    i = end;
  }
  if (unchecked && !pathExists(result)) {
    folders.clear();
    return resolve(dosPath, false, entry);
  }
  if (result.empty()) result = ".";
  if (entry != nullptr) {
    entry->found = leafFound;
    entry->missing = leafMissing;
    if (leafFound) entry->status = leaf;
  }
  return result;
}

const PathResolver::RecentPath* PathResolver::recentPath(std::string_view dosPath) const {
  for (const RecentPath& r : recentPaths_) {
    if (!r.host.empty() && r.dos == dosPath) return &r;
  }
  return nullptr;
}

void PathResolver::rememberRecentPath(std::string_view dosPath, const std::string& host) {
  RecentPath& r = recentPaths_[nextRecentPath_];
  nextRecentPath_ = (nextRecentPath_ + 1) % recentPaths_.size();
  r.dos.assign(dosPath);
  r.host = host;
}

void PathResolver::forgetRecentPaths(std::string_view hostFile, bool gone) {
  for (RecentPath& r : recentPaths_) {
    if (r.host.size() == hostFile.size() && (gone || r.host != hostFile) && equalsIgnoreCase(r.host, hostFile)) {
      r.dos.clear();
      r.host.clear();
    }
  }
}

std::string PathResolver::hostPath(std::string_view dosPath, FoundEntry* entry) {
  if (dosPath.find('\0') != std::string_view::npos) {
    throw FileError(basic_error::kBadFileName, "bad file name");
  }
  FoundEntry found;
  if (const RecentPath* recent = recentPath(dosPath)) {
    if (pathExists(recent->host, &found.status)) {
      found.found = true;
      if (entry != nullptr) *entry = found;
      return recent->host;
    }
    forgetRecentPaths(recent->host, true);
  }
  std::string storage;
  std::string host = resolve(withinDrive(dosPath, storage), true, &found);
  if (found.found && !host.empty() && host.front() == '/') rememberRecentPath(dosPath, host);
  if (entry != nullptr) *entry = found;
  return host;
}

std::optional<std::string> PathResolver::rememberedHostPath(std::string_view dosPath) {
  if (dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  if (const RecentPath* recent = recentPath(dosPath)) return recent->host;
  std::string storage;
  std::string_view rest;
  std::string result = hostStart(withinDrive(dosPath, storage), rest);
  if (result.empty() || result.front() != '/') return std::nullopt;
  const auto& folders = resolvedFolders_;
  size_t i = 0;
  for (size_t end; (end = componentAt(rest, i)) > i;) {
    std::string_view component = rest.substr(i, end - i);
    if (component == "." || component == "..") return std::nullopt;
    std::string candidate;
    candidate.reserve(result.size() + component.size());
    candidate.append(result).append(component);
    if (end == rest.size()) {
      const std::string* known = resolvedFiles_.find(candidate);
      if (known == nullptr) return std::nullopt;
      return *known;
    }
    auto known = folders.find(candidate);
    if (known == folders.end()) return std::nullopt;
    result = known->second + '/';
    i = end;
  }
  return std::nullopt;
}

void PathResolver::noteNameListed(const std::string& hostDir, std::string_view name) {
  if (hostDir.empty() || hostDir.front() != '/' || hostDir.back() != '/') return;
  auto& files = resolvedFiles_;
  if (files.full()) return;
  std::string written = hostDir + upperAscii(name);
  std::string host = hostDir;
  host += name;
  forgetRecentPaths(host, false);
  // The exact spelling wins over one that differs only in case.
  const bool exact = host == written;
  files.remember(std::move(written), std::move(host), exact);
}

void PathResolver::noteNameSpelled(const std::string& hostDir, std::string_view name) {
  if (hostDir.empty() || hostDir.front() != '/' || hostDir.back() != '/') return;
  std::string host = hostDir;
  host += name;
  forgetRecentPaths(host, false);
  resolvedFiles_.remember(host, host, true);
}

void PathResolver::noteNameAdded(const std::string& hostFile) {
  forgetRecentPaths(hostFile, false);
  resolvedFiles_.forget(hostFile);
  const auto [dir, name] = folderAndName(hostFile);
  noteChanges(dir, {}, name);
}

void PathResolver::noteNamesRemoved(const std::vector<std::string>& hostFiles) {
  // One look at each folder after all of its changes.
  std::unordered_map<std::string, std::vector<std::string>> byFolder;
  for (const std::string& hostFile : hostFiles) {
    forgetRecentPaths(hostFile, true);
    auto [dir, name] = folderAndName(hostFile);
    byFolder[dir].push_back(std::move(name));
  }
  for (const auto& [dir, names] : byFolder) noteChanges(dir, names, "");
}

void PathResolver::noteNameRenamed(const std::string& fromHostFile, const std::string& toHostFile) {
  forgetRecentPaths(fromHostFile, true);
  forgetRecentPaths(toHostFile, false);
  resolvedFiles_.forget(toHostFile);
  const auto [fromDir, fromName] = folderAndName(fromHostFile);
  const auto [toDir, toName] = folderAndName(toHostFile);
  if (fromDir == toDir) {
    noteChanges(fromDir, {fromName}, toName);
  } else {
    noteChanges(fromDir, {fromName}, "");
    noteChanges(toDir, {}, toName);
  }
}

}  // namespace zel
