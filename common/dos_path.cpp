#include "common/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "common/file_error.h"
#include "common/text.h"

namespace zel {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool pathExists(const std::string& p, struct stat* st = nullptr) {
  struct stat ignored;
  return ::lstat(p.c_str(), st == nullptr ? &ignored : st) == 0;
}

// Names of the folders searched ignoring case, by upper-cased name. A
// folder's entry is good while the folder's identity and modification time
// are unchanged; the file services keep it up to date for their own changes
// (noteNameAdded/Removed), so filling a folder of thousands of files does not
// read it again for every new name.
struct FolderNames {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::string> byUpper;
};

std::unordered_map<std::string, FolderNames>& folderCache() {
  static std::unordered_map<std::string, FolderNames> cache;
  return cache;
}

bool sameFolder(const FolderNames& f, const struct stat& st) {
  return f.device == st.st_dev && f.inode == st.st_ino && f.modified.tv_sec == st.st_mtim.tv_sec &&
         f.modified.tv_nsec == st.st_mtim.tv_nsec;
}

std::string folderKey(const std::string& dir) { return dir.empty() ? "." : dir; }

FolderNames* readFolder(const std::string& key, const struct stat& st) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(key.c_str()), ::closedir);
  if (!d) {
    folderCache().erase(key);
    return nullptr;
  }
  FolderNames& f = folderCache()[key];
  f.byUpper.clear();
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.modified = st.st_mtim;
  while (dirent* e = ::readdir(d.get())) f.byUpper.emplace(upperAscii(e->d_name), e->d_name);
  return &f;
}

// The entry of dir whose name equals component ignoring case, if any.
// *folderFound tells whether dir itself could be read.
std::optional<std::string> findIgnoringCase(const std::string& dir, std::string_view component,
                                            bool* folderFound) {
  const std::string key = folderKey(dir);
  *folderFound = false;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0) return std::nullopt;
  *folderFound = true;
  auto it = folderCache().find(key);
  FolderNames* f = (it != folderCache().end() && sameFolder(it->second, st)) ? &it->second : readFolder(key, st);
  if (f == nullptr) return std::nullopt;
  auto hit = f->byUpper.find(upperAscii(component));
  if (hit == f->byUpper.end()) return std::nullopt;
  if (pathExists(key + "/" + hit->second)) return hit->second;
  // Gone behind our back: read the folder again.
  f = readFolder(key, st);
  if (f == nullptr) return std::nullopt;
  hit = f->byUpper.find(upperAscii(component));
  return hit == f->byUpper.end() ? std::nullopt : std::optional<std::string>(hit->second);
}

// Whether a folder read before and unchanged since holds a name in some
// spelling; nullopt when the folder was not read or has changed.
std::optional<bool> folderHolds(const std::string& dir, std::string_view component) {
  const std::string key = folderKey(dir);
  auto it = folderCache().find(key);
  if (it == folderCache().end()) return std::nullopt;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !sameFolder(it->second, st)) return std::nullopt;
  return it->second.byUpper.count(upperAscii(component)) != 0;
}

// Folders already resolved, by the host path as written (absolute paths
// only, so a change of directory cannot make an entry wrong). A run names
// the same few folders for every tick file; walking each of them component by
// component again was most of its system calls. An entry is trusted until a
// lookup inside it finds the folder gone; then the path is resolved afresh.
std::unordered_map<std::string, std::string>& resolvedFolders() {
  static std::unordered_map<std::string, std::string> folders;
  return folders;
}

constexpr size_t kMaxResolvedFolders = 4096;

// Files already resolved, the same way. A run touches the file of a tick
// several times in a row. An entry is used only while its file exists, and
// a name this process creates as written drops the entry of that spelling,
// so the exact name still wins.
class RememberedFiles {
 public:
  // The host path remembered for a path as written, or null.
  const std::string* find(const std::string& written) {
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
  // Adds an entry; replace says whether one already there gives way.
  void remember(std::string written, std::string host, bool replace) {
    if (map_.size() >= kMaxEntries) clear();
    if (replace) {
      map_.insert_or_assign(std::move(written), std::move(host));
    } else {
      map_.emplace(std::move(written), std::move(host));
    }
  }
  void forget(const std::string& written) {
    for (const Entry*& e : recent_) {
      if (e != nullptr && e->first == written) e = nullptr;
    }
    map_.erase(written);
  }
  bool full() const { return map_.size() >= kMaxEntries; }

 private:
  static constexpr size_t kMaxEntries = 65536;
  using Entry = std::pair<const std::string, std::string>;
  void clear() {
    recent_.fill(nullptr);
    map_.clear();
  }
  std::unordered_map<std::string, std::string> map_;
  std::array<const Entry*, 4> recent_{};
  size_t next_ = 0;
};

RememberedFiles& resolvedFiles() {
  static RememberedFiles files;
  return files;
}

std::pair<std::string, std::string> folderAndName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Applies changes made by this process to a folder already read: names
// removed from it and one added to it (empty for none).
void noteChanges(const std::string& dir, const std::vector<std::string>& removed, const std::string& added) {
  auto it = folderCache().find(folderKey(dir));
  if (it == folderCache().end()) return;
  auto& names = it->second.byUpper;
  if (removed.empty()) {
    // Appending to a file that was already there changes nothing.
    auto known = names.find(upperAscii(added));
    if (known != names.end() && known->second == added) return;
  }
  struct stat st;
  if (::stat(folderKey(dir).c_str(), &st) != 0) {
    folderCache().erase(it);
    return;
  }
  for (const std::string& name : removed) {
    auto hit = names.find(upperAscii(name));
    if (hit != names.end() && hit->second == name) names.erase(hit);
  }
  if (!added.empty()) names.emplace(upperAscii(added), added);
  it->second.modified = st.st_mtim;
}

bool matchPart(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  while (p < pattern.size()) {
    char pc = pattern[p];
    if (pc == '*') return true;
    if (pc == '?') {
      // DOS lets "?" match nothing at the end of a part.
      if (t < text.size()) ++t;
      ++p;
      continue;
    }
    if (t >= text.size() || !equalsIgnoreCase(std::string_view(&pc, 1), text.substr(t, 1))) {
      return false;
    }
    ++p;
    ++t;
  }
  return t == text.size();
}

}  // namespace

std::optional<char> driveLetter(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char c = upperAscii(dosPath.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') return c;
  }
  return std::nullopt;
}

std::string driveVariable(char drive) { return std::string("ZEL_DRIVE_") + drive; }

std::optional<std::string> driveRoot(char drive) {
  const char* value = std::getenv(driveVariable(drive).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<char> unmappedDrive(std::string_view dosPath) {
  auto drive = driveLetter(dosPath);
  if (drive && !driveRoot(*drive)) return drive;
  return std::nullopt;
}

namespace {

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

// The host folder a path starts from ("" for a relative path), with `rest`
// left at what follows the drive.
std::string hostStart(std::string_view dosPath, std::string_view& rest) {
  std::string result;
  rest = dosPath;
  if (auto drive = driveLetter(dosPath)) {
    auto root = driveRoot(*drive);
    if (!root) {
      throw FileError(basic_error::kPathNotFound,
                      "drive " + std::string(1, *drive) + ": is not mapped (set " +
                          driveVariable(*drive) + ")");
    }
    result = *root;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    rest.remove_prefix(2);
    if (result != "/") result += '/';
  } else if (!rest.empty() && isSeparator(rest.front())) {
    result = "/";
  }
  return result;
}

std::string resolve(std::string_view dosPath, bool useResolvedFolders, FoundEntry* entry) {
  std::string_view rest;
  std::string result = hostStart(dosPath, rest);
  auto& folders = resolvedFolders();
  auto& files = resolvedFiles();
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
    std::string candidate = result + std::string(component);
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
    result = candidate;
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

}  // namespace

std::string hostPath(std::string_view dosPath, FoundEntry* entry) {
  if (dosPath.find('\0') != std::string_view::npos) {
    throw FileError(basic_error::kBadFileName, "bad file name");
  }
  std::string storage;
  return resolve(withinDrive(dosPath, storage), true, entry);
}

std::string hostPath(std::string_view dosPath) { return hostPath(dosPath, nullptr); }

std::optional<std::string> rememberedHostPath(std::string_view dosPath) {
  if (dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  std::string storage;
  std::string_view rest;
  std::string result = hostStart(withinDrive(dosPath, storage), rest);
  if (result.empty() || result.front() != '/') return std::nullopt;
  const auto& folders = resolvedFolders();
  size_t i = 0;
  for (size_t end; (end = componentAt(rest, i)) > i;) {
    std::string_view component = rest.substr(i, end - i);
    if (component == "." || component == "..") return std::nullopt;
    std::string candidate = result + std::string(component);
    if (end == rest.size()) {
      const std::string* known = resolvedFiles().find(candidate);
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

void noteNameListed(const std::string& hostDir, std::string_view name) {
  if (hostDir.empty() || hostDir.front() != '/' || hostDir.back() != '/') return;
  auto& files = resolvedFiles();
  if (files.full()) return;
  std::string written = hostDir + upperAscii(name);
  std::string host = hostDir;
  host += name;
  // The exact spelling wins over one that differs only in case.
  const bool exact = host == written;
  files.remember(std::move(written), std::move(host), exact);
}

void noteNameSpelled(const std::string& hostDir, std::string_view name) {
  if (hostDir.empty() || hostDir.front() != '/' || hostDir.back() != '/') return;
  std::string host = hostDir;
  host += name;
  resolvedFiles().remember(host, host, true);
}

PathParts splitPath(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    if (driveLetter(dosPath)) return {std::string(dosPath.substr(0, 2)), std::string(dosPath.substr(2))};
    return {"", std::string(dosPath)};
  }
  return {std::string(dosPath.substr(0, cut + 1)), std::string(dosPath.substr(cut + 1))};
}

bool hasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool dosWildcardMatch(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  auto split = [](std::string_view s) {
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return std::pair{s, std::string_view()};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  auto [patName, patExt] = split(pattern);
  auto [fileName, fileExt] = split(name);
  if (pattern.find('.') == std::string_view::npos && pattern.find('*') != std::string_view::npos) {
    // "*" alone, as "*.*": everything.
    return matchPart(pattern, name);
  }
  return matchPart(patName, fileName) && matchPart(patExt, fileExt);
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void noteNameAdded(const std::string& hostFile) {
  resolvedFiles().forget(hostFile);
  const auto [dir, name] = folderAndName(hostFile);
  noteChanges(dir, {}, name);
}

void noteNamesRemoved(const std::vector<std::string>& hostFiles) {
  // One look at each folder after all of its changes.
  std::unordered_map<std::string, std::vector<std::string>> byFolder;
  for (const std::string& hostFile : hostFiles) {
    auto [dir, name] = folderAndName(hostFile);
    byFolder[dir].push_back(std::move(name));
  }
  for (const auto& [dir, names] : byFolder) noteChanges(dir, names, "");
}

void noteNameRenamed(const std::string& fromHostFile, const std::string& toHostFile) {
  resolvedFiles().forget(toHostFile);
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
