#include "common/archivers.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/cp437.h"
#include "common/dos_path.h"
#include "common/file_error.h"
#include "common/text.h"

extern char** environ;

namespace zel {

namespace {

namespace fs = std::filesystem;

// A listing this long is not a description archive's.
constexpr size_t kListingCap = 8 * 1024 * 1024;
constexpr size_t kReadBlock = 16 * 1024;

void say(int output, std::string_view text) {
  if (output < 0) return;
  std::string line(text);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(output, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isMember(std::string_view path, std::string_view member) { return equalsIgnoreCase(baseName(path), member); }

// ---- ZIP and LZH, in-process

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::optional<std::string> readWithLibarchive(ArchiveKind kind, const std::string& path, std::string_view member,
                                              size_t cap, int output) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return std::nullopt;
  archive* a = reader.get();
  if (kind == ArchiveKind::kZip) {
    archive_read_support_format_zip(a);
  } else {
    archive_read_support_format_lha(a);
  }
  if (archive_read_open_filename(a, path.c_str(), kReadBlock) != ARCHIVE_OK) {
    say(output, path + ": " + archive_error_string(a));
    return std::nullopt;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY) continue;
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(a);
      say(output, path + ": " + (why != nullptr ? why : "damaged archive"));
      if (r == ARCHIVE_FATAL) break;
      continue;
    }
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !isMember(name, member)) continue;
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      say(output, std::string(name) + ": not a file, skipped");
      continue;
    }
    if (archive_entry_is_encrypted(entry)) {
      say(output, std::string(name) + ": encrypted, skipped");
      continue;
    }
    std::string data;
    std::array<char, kReadBlock> buffer;
    bool failed = false;
    while (data.size() < cap) {
      const la_ssize_t n = archive_read_data(a, buffer.data(), std::min(buffer.size(), cap - data.size()));
      if (n < 0) {
        const char* why = archive_error_string(a);
        say(output, std::string(name) + ": " + (why != nullptr ? why : "cannot be read"));
        failed = true;
        break;
      }
      if (n == 0) break;
      data.append(buffer.data(), static_cast<size_t>(n));
    }
    if (!failed) return data;
  }
  return std::nullopt;
}

// ---- ARJ, ARC, PAK and ZOO through outside tools

// A temporary folder only this process can use, removed with its contents.
class PrivateDir {
 public:
  PrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zeltran-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);  // does not follow links
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Lowers a resource limit for the children started while it lives; they
// inherit it when spawned. The processor is single-threaded, so nothing else
// runs under the lowered limit.
class ChildLimit {
 public:
  ChildLimit(int resource, rlim_t value) : resource_(resource) {
    if (::getrlimit(resource, &old_) != 0) return;
    rlimit lowered = old_;
    if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > value) lowered.rlim_cur = value;
    set_ = ::setrlimit(resource, &lowered) == 0;
  }
  ~ChildLimit() {
    if (set_) ::setrlimit(resource_, &old_);
  }
  ChildLimit(const ChildLimit&) = delete;
  ChildLimit& operator=(const ChildLimit&) = delete;

 private:
  int resource_;
  rlimit old_{};
  bool set_ = false;
};

struct ToolRun {
  bool started = false;
  std::string listing;  // standard output, when captured
  bool listingTooLong = false;
};

// Runs argv (argv[0] a full path) in dir without a shell: standard input
// empty, standard error (and standard output unless captured) to output.
// Files it writes stop at fileLimit bytes, which ends it.
ToolRun runTool(const std::vector<std::string>& argv, const std::string& dir, int output, bool capture,
                size_t fileLimit) {
  ToolRun result;
  int pipeFds[2] = {-1, -1};
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  } else if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  pid_t pid = 0;
  int err = 0;
  {
    ChildLimit fileSize(RLIMIT_FSIZE, static_cast<rlim_t>(fileLimit));
    ChildLimit core(RLIMIT_CORE, 0);
    err = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (capture) ::close(pipeFds[1]);
  if (err != 0) {
    if (capture) ::close(pipeFds[0]);
    say(output, args[0] + ": " + std::strerror(err));
    return result;
  }
  result.started = true;

  if (capture) {
    std::array<char, kReadBlock> buffer;
    for (;;) {
      const ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.listing.append(buffer.data(), static_cast<size_t>(n));
      if (result.listing.size() > kListingCap) {
        result.listingTooLong = true;
        ::kill(pid, SIGKILL);
        break;
      }
    }
    ::close(pipeFds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

// The first regular file below dir named member (ignoring case), never
// looking through a link.
std::optional<std::string> findExtracted(const std::string& dir, std::string_view member) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (status.type() == fs::file_type::regular && equalsIgnoreCase(it->path().filename().string(), member)) {
      return it->path().string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    data.emplace();
    std::array<char, kReadBlock> buffer;
    while (data->size() < cap) {
      const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), cap - data->size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data->append(buffer.data(), static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return data;
}

enum class ToolStyle { kArj, kNomarch, kArc, kUnar };

struct Tool {
  ToolStyle style;
  const char* program;
};

// In the order they are tried: the first that yields the member wins.
std::vector<Tool> toolsFor(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kArj:
      return {{ToolStyle::kArj, "arj"}, {ToolStyle::kUnar, "unar"}};
    case ArchiveKind::kArc:
    case ArchiveKind::kPak:
      return {{ToolStyle::kNomarch, "nomarch"}, {ToolStyle::kArc, "arc"}, {ToolStyle::kUnar, "unar"}};
    case ArchiveKind::kZoo:
      return {{ToolStyle::kUnar, "unar"}};
    default:
      return {};
  }
}

std::optional<ListedMember> pickListed(const ToolRun& list, const std::vector<ListedMember>& listed,
                                       std::string_view member) {
  if (list.listingTooLong) return std::nullopt;
  for (const ListedMember& m : listed) {
    if (m.regularFile && isMember(m.name, member)) return m;
  }
  return std::nullopt;
}

// Has the tool put the member (and nothing else we rely on) into dir.
// False when the tool is missing or the member is not in the archive.
bool extractWithTool(const Tool& tool, const std::string& archive, std::string_view member, const std::string& dir,
                     int output) {
  const std::optional<std::string> program = findOnPath(tool.program);
  if (!program) return false;
  const size_t fileLimit = kMemberCap + 1;
  switch (tool.style) {
    case ToolStyle::kArj: {
      // arj matches names exactly: look the stored spelling up first.
      const ToolRun list = runTool({*program, "v", "-+", archive}, dir, output, true, fileLimit);
      const std::optional<ListedMember> found = pickListed(list, parseArjListing(list.listing), member);
      if (!found) return false;
      return runTool({*program, "e", "-+", "-y", "-i", archive, std::string(baseName(found->name))}, dir, output, false,
                     fileLimit)
          .started;
    }
    case ToolStyle::kNomarch:
      // nomarch shows and matches names in lower case.
      return runTool({*program, archive, lowerAscii(member)}, dir, output, false, fileLimit).started;
    case ToolStyle::kArc:
      // ARC stores DOS names, in upper case.
      return runTool({*program, "e", archive, upperAscii(member)}, dir, output, false, fileLimit).started;
    case ToolStyle::kUnar: {
      const std::optional<std::string> lister = findOnPath("lsar");
      if (!lister) return false;
      const ToolRun list = runTool({*lister, "-ja", "-nr", archive}, dir, output, true, fileLimit);
      const std::optional<ListedMember> found = pickListed(list, parseLsarListing(list.listing), member);
      if (!found || found->index < 0) return false;
      return runTool({*program, "-q", "-f", "-D", "-nr", "-k", "skip", "-i", "-o", dir, archive,
                      std::to_string(found->index)},
                     dir, output, false, fileLimit)
          .started;
    }
  }
  return false;
}

std::optional<std::string> readWithTools(ArchiveKind kind, const std::string& archive, std::string_view member,
                                         size_t cap, int output) {
  bool anyTool = false;
  for (const Tool& tool : toolsFor(kind)) {
    if (!findOnPath(tool.program)) continue;
    anyTool = true;
    PrivateDir dir;
    if (dir.path().empty()) {
      say(output, "cannot make a temporary folder");
      return std::nullopt;
    }
    if (!extractWithTool(tool, archive, member, dir.path(), output)) continue;
    if (const std::optional<std::string> extracted = findExtracted(dir.path(), member)) {
      if (std::optional<std::string> data = readRegularFile(*extracted, cap)) return data;
    }
  }
  if (!anyTool) say(output, "no archiver installed for this archive type");
  return std::nullopt;
}

// ---- writing the member

// Replaces name in the current directory in one step: a link of that name is
// replaced, never followed.
bool writeMember(const std::string& name, const std::string& data, int output) {
  char temporary[] = "ZELEXT-XXXXXX";
  const int fd = ::mkstemp(temporary);
  if (fd < 0) {
    say(output, name + ": " + std::strerror(errno));
    return false;
  }
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary, name.c_str()) == 0;
  if (!ok) {
    say(output, name + ": " + std::strerror(errno));
    ::unlink(temporary);
  }
  return ok;
}

// ---- the command line

struct ExtractCommand {
  ArchiveKind kind;
  std::string archive;  // as written
  std::vector<std::string> members;
  std::string problem;  // why the command is not understood
};

bool isExtractVerb(std::string_view word) { return equalsIgnoreCase(word, "E") || equalsIgnoreCase(word, "X"); }

// Switches that change nothing here: extract without folders, overwrite.
bool isHarmlessSwitch(std::string_view word) {
  return equalsIgnoreCase(word, "-e") || equalsIgnoreCase(word, "-o") || equalsIgnoreCase(word, "-y");
}

ExtractCommand parseExtract(ArchiveKind kind, const std::vector<std::string>& words) {
  ExtractCommand c{kind, "", {}, ""};
  size_t i = 1;
  if (kind != ArchiveKind::kZip) {
    if (i >= words.size() || !isExtractVerb(words[i])) {
      c.problem = "only the extract command is supported";
      return c;
    }
    ++i;
  }
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!w.empty() && w[0] == '-') {
      if (!isHarmlessSwitch(w)) {
        c.problem = "unsupported switch " + w;
        return c;
      }
    } else if (c.archive.empty()) {
      c.archive = w;
    } else {
      c.members.push_back(w);
    }
  }
  if (c.archive.empty()) {
    c.problem = "no archive named";
  } else if (c.members.empty()) {
    c.problem = "no member named";
  }
  return c;
}

class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ArchiveKind> archiverNamed(std::string_view program) {
  std::string name = upperAscii(program);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0) name.resize(name.size() - 4);
  if (name == "PKUNZIP") return ArchiveKind::kZip;
  if (name == "LHA") return ArchiveKind::kLzh;
  if (name == "ARJ") return ArchiveKind::kArj;
  if (name == "ARC") return ArchiveKind::kArc;
  if (name == "PAK") return ArchiveKind::kPak;
  if (name == "ZOO") return ArchiveKind::kZoo;
  return std::nullopt;
}

std::optional<std::string> findOnPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> readArchiveMember(ArchiveKind kind, const std::string& archive, std::string_view member,
                                             size_t cap, int output) {
  if (kind == ArchiveKind::kZip || kind == ArchiveKind::kLzh) {
    return readWithLibarchive(kind, archive, member, cap, output);
  }
  return readWithTools(kind, archive, member, cap, output);
}

std::optional<RunResult> runBuiltInArchiver(const ParsedCommand& command,
                                            const std::function<bool(const std::string&)>& onPath) {
  if (command.words.empty()) return std::nullopt;
  const std::optional<ArchiveKind> kind = archiverNamed(command.words[0]);
  if (!kind || onPath(command.words[0])) return std::nullopt;

  RunResult result;
  int fd = -1;
  if (!command.redirectTo.empty()) {
    try {
      fd = ::open(hostPath(command.redirectTo).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    } catch (const FileError& e) {
      result.error = e.what();
      return result;
    }
    if (fd < 0) {
      result.error = command.redirectTo + ": " + std::strerror(errno);
      return result;
    }
  }
  OutputFile output(fd);
  result.started = true;
  result.exitCode = 1;

  const ExtractCommand extract = parseExtract(*kind, command.words);
  if (!extract.problem.empty()) {
    say(output.fd(), command.words[0] + ": " + extract.problem);
    return result;
  }
  std::string archive;
  try {
    archive = hostPath(extract.archive);
  } catch (const FileError& e) {
    say(output.fd(), extract.archive + ": " + e.what());
    return result;
  }

  bool all = true;
  for (const std::string& member : extract.members) {
    // Members land in the current directory, nowhere else.
    if (!isPlainFileName(member) || hasWildcards(member)) {
      say(output.fd(), member + ": not a plain file name, skipped");
      all = false;
      continue;
    }
    const std::optional<std::string> data = readArchiveMember(*kind, archive, member, kMemberCap, output.fd());
    if (!data) {
      say(output.fd(), member + ": not found in " + extract.archive);
      all = false;
      continue;
    }
    if (!writeMember(member, *data, output.fd())) {
      all = false;
      continue;
    }
    say(output.fd(), "Extracting: " + member);
  }
  if (all) result.exitCode = 0;
  return result;
}

// ---- listings of the outside tools

namespace {

// Just enough JSON for lsar: objects, arrays, strings, numbers, literals.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  double number = 0;
  bool flag = false;
  std::string text;
  std::vector<Json> items;
  // Keys and values of an object side by side: a pair holding Json would
  // need Json complete here, which clang's libstdc++ checks reject.
  std::vector<std::string> fieldKeys;
  std::vector<Json> fieldValues;

  const Json* field(std::string_view key) const {
    for (size_t i = 0; i < fieldKeys.size(); ++i) {
      if (fieldKeys[i] == key) return &fieldValues[i];
    }
    return nullptr;
  }
  bool truthy() const { return (type == Type::kBool && flag) || (type == Type::kNumber && number != 0); }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}

  bool parseDocument(Json& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    return i_ == s_.size();
  }

 private:
  static constexpr int kMaxDepth = 32;

  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool hex4(uint32_t& code) {
    if (i_ + 4 > s_.size()) return false;
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      // clang-format off
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return false;
      }
      // clang-format on
    }
    return false;
  }
  bool value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    skipSpace();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      out.type = Json::Type::kObject;
      ++i_;
      skipSpace();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      for (;;) {
        skipSpace();
        std::string key;
        if (!string(key)) return false;
        skipSpace();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Json v;
        if (!value(v, depth + 1)) return false;
        out.fieldKeys.push_back(std::move(key));
        out.fieldValues.push_back(std::move(v));
        skipSpace();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == '}';
      }
    }
    if (c == '[') {
      out.type = Json::Type::kArray;
      ++i_;
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      for (;;) {
        Json v;
        if (!value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        skipSpace();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == ']';
      }
    }
    if (c == '"') {
      out.type = Json::Type::kString;
      return string(out.text);
    }
    if (literal("true")) {
      out.type = Json::Type::kBool;
      out.flag = true;
      return true;
    }
    if (literal("false")) {
      out.type = Json::Type::kBool;
      return true;
    }
    if (literal("null")) return true;
    const size_t start = i_;
    while (i_ < s_.size() && (std::strchr("+-.eE", s_[i_]) != nullptr || (s_[i_] >= '0' && s_[i_] <= '9'))) ++i_;
    if (i_ == start) return false;
    out.type = Json::Type::kNumber;
    out.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::vector<ListedMember> parseLsarListing(std::string_view json) {
  std::vector<ListedMember> members;
  Json doc;
  if (!JsonParser(json).parseDocument(doc)) return members;
  const Json* contents = doc.field("lsarContents");
  if (contents == nullptr || contents->type != Json::Type::kArray) return members;
  for (const Json& item : contents->items) {
    const Json* name = item.field("XADFileName");
    const Json* index = item.field("XADIndex");
    if (name == nullptr || name->type != Json::Type::kString || index == nullptr ||
        index->type != Json::Type::kNumber) {
      continue;
    }
    ListedMember m;
    m.name = name->text;
    m.index = static_cast<long>(index->number);
    for (const char* flag : {"XADIsDirectory", "XADIsLink", "XADIsHardLink", "XADIsResourceFork",
                             "XADIsCharacterDevice", "XADIsBlockDevice", "XADIsFIFO"}) {
      if (const Json* f = item.field(flag); f != nullptr && f->truthy()) m.regularFile = false;
    }
    members.push_back(std::move(m));
  }
  return members;
}

std::vector<ListedMember> parseArjListing(std::string_view text) {
  std::vector<ListedMember> members;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits < 3 || line.substr(digits, 2) != ") " || line.size() == digits + 2) continue;
    ListedMember m;
    m.name = std::string(line.substr(digits + 2));
    m.index = std::strtol(std::string(line.substr(0, digits)).c_str(), nullptr, 10);
    members.push_back(std::move(m));
  }
  return members;
}

}  // namespace zel
