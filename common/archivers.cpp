#include "common/archivers.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/cp437.h"
#include "common/text.h"

namespace zel {

namespace {

namespace fs = std::filesystem;

// A listing this long is not a description archive's.
constexpr size_t kListingCap = 8 * 1024 * 1024;
constexpr size_t kReadBlock = 16 * 1024;
// libarchive asks to try again after some recoverable errors; an archive
// that keeps asking is damaged.
constexpr int kMaxRetries = 16;

struct ExtractCommand {
  ArchiveKind kind;
  const char* program;  // also the name of a sysop's own archiver on PATH
  std::vector<const char*> switches;
  const char* extension;  // what the Debian tools are shown the archive as
};

const std::vector<ExtractCommand>& extractCommands() {
  static const std::vector<ExtractCommand> commands = {
      {ArchiveKind::kZip, "PKUNZIP", {"-E"}, "zip"},  {ArchiveKind::kLzh, "LHA", {"E"}, "lzh"},
      {ArchiveKind::kArj, "ARJ", {"E", "-e"}, "arj"}, {ArchiveKind::kArc, "ARC", {"E"}, "arc"},
      {ArchiveKind::kPak, "PAK", {"E"}, "pak"},       {ArchiveKind::kZoo, "ZOO", {"E"}, "zoo"},
  };
  return commands;
}

const ExtractCommand& extractCommand(ArchiveKind kind) {
  for (const ExtractCommand& c : extractCommands()) {
    if (c.kind == kind) return c;
  }
  return extractCommands().front();
}

MemberRead found(std::string bytes) { return {MemberRead::kFound, std::move(bytes), ""}; }
MemberRead absent() { return {MemberRead::kAbsent, "", ""}; }
// Reasons may quote a tool or the archive; they go to the log.
MemberRead unreadable(std::string_view why) { return {MemberRead::kUnreadable, "", blankControlBytes(why)}; }

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isMember(std::string_view path, std::string_view member) { return equalsIgnoreCase(baseName(path), member); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a file to read only when it is a regular file: never through a
// link, never blocking on a FIFO or a device. -1 with errno otherwise.
int openRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// ---- ZIP and LZH, in-process

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archiveError(archive* a, const char* otherwise) {
  const char* why = archive_error_string(a);
  return why != nullptr ? why : otherwise;
}

MemberRead readWithLibarchive(ArchiveKind kind, int fd, std::string_view member, size_t cap) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return unreadable("out of memory");
  archive* a = reader.get();
  if (kind == ArchiveKind::kZip) {
    archive_read_support_format_zip(a);
  } else {
    archive_read_support_format_lha(a);
  }
  if (archive_read_open_fd(a, fd, kReadBlock) != ARCHIVE_OK) return unreadable(archiveError(a, "not an archive"));

  // Why a member of that name was not taken, when none was.
  std::string damage;
  std::string skipped;
  int retries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY && ++retries <= kMaxRetries) continue;
    if (r < ARCHIVE_WARN) {
      damage = archiveError(a, "damaged archive");
      if (r == ARCHIVE_FATAL || r == ARCHIVE_RETRY) break;
      continue;
    }
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !isMember(name, member)) continue;
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      skipped = std::string(member) + " in the archive is not a regular file";
      continue;
    }
    if (archive_entry_is_encrypted(entry)) {
      skipped = std::string(member) + " is encrypted";
      continue;
    }
    std::string data;
    std::array<char, kReadBlock> buffer;
    bool failed = false;
    while (data.size() <= cap) {
      const la_ssize_t n = archive_read_data(a, buffer.data(), std::min(buffer.size(), cap + 1 - data.size()));
      if (n < 0) {
        damage = archiveError(a, "damaged archive");
        failed = true;
        break;
      }
      if (n == 0) break;
      data.append(buffer.data(), static_cast<size_t>(n));
    }
    if (!failed) return found(std::move(data));
  }
  if (!damage.empty()) return unreadable(damage);
  if (!skipped.empty()) return unreadable(skipped);
  return absent();
}

// ---- ARJ, ARC, PAK and ZOO through outside tools

// A temporary folder only this process can use, removed with its contents:
// "in" holds the link to the archive, "out" is where the tool works.
class PrivateDir {
 public:
  PrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zeltran-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    if (::mkdir(in().c_str(), 0700) != 0 || ::mkdir(out().c_str(), 0700) != 0) path_.clear();
    if (path_.empty()) fs::remove_all(pattern);
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);  // does not follow links
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string in() const { return path_ + "/in"; }
  std::string out() const { return path_ + "/out"; }

 private:
  std::string path_;
};

// One tool run on the open archive: the child gets its descriptor and sees
// the archive as a link to it in the private folder.
class ToolRun {
 public:
  ToolRun(ProcessRunner& runner, const ProcessLimits& limits, int archiveFd, std::string_view linkName)
      : runner_(runner), limits_(limits), archiveFd_(archiveFd) {
    if (!dir_.ok()) return;
    link_ = dir_.in() + "/" + std::string(linkName);
    const std::string target = "/proc/self/fd/" + std::to_string(archiveFd);
    if (::symlink(target.c_str(), link_.c_str()) != 0) link_.clear();
  }
  bool ok() const { return !link_.empty(); }
  const std::string& archive() const { return link_; }
  std::string outDir() const { return dir_.out(); }

  RunResult run(std::vector<std::string> argv, bool capture) {
    ProcessRequest request;
    request.argv = std::move(argv);
    request.workingDir = dir_.out();
    request.limits = limits_;
    request.output = capture ? ChildOutput::kCapture : ChildOutput::kDiscard;
    request.captureCap = kListingCap;
    request.passFd = archiveFd_;
    return runner_.run(request);
  }

  // The member the tool left in its folder (the first regular file of that
  // name, ignoring case, never looking through a link), at most cap + 1
  // bytes; nothing when there is none.
  std::optional<std::string> extracted(std::string_view member, size_t cap) const {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir_.out(), fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) break;
      if (status.type() != fs::file_type::regular || !equalsIgnoreCase(it->path().filename().string(), member)) {
        continue;
      }
      Fd fd(openRegular(it->path().string()));
      if (fd.get() < 0) return std::nullopt;
      std::string data;
      std::array<char, kReadBlock> buffer;
      while (data.size() <= cap) {
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), cap + 1 - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer.data(), static_cast<size_t>(n));
      }
      return data;
    }
    return std::nullopt;
  }

 private:
  ProcessRunner& runner_;
  const ProcessLimits& limits_;
  int archiveFd_;
  PrivateDir dir_;
  std::string link_;
};

// What one tool made of the archive. A tool stopped by a limit ends the
// search: another would likely cost the limit again.
struct ToolResult {
  MemberRead read;
  bool final = false;
};

std::string toolName(const std::string& program) { return std::string(baseName(program)); }

// A tool run that did not end by itself, or did not start.
std::optional<ToolResult> failedRun(const RunResult& r, const std::string& program) {
  if (!r.started) return ToolResult{unreadable(toolName(program) + " could not be started: " + r.error), false};
  if (!r.stoppedBy.empty()) return ToolResult{unreadable("archiver " + toolName(program) + " " + r.stoppedBy), true};
  return std::nullopt;
}

std::string exitText(const RunResult& r, const std::string& program) {
  if (r.signal != 0) return "archiver " + toolName(program) + " ended by signal " + std::to_string(r.signal);
  return "archiver " + toolName(program) + " could not read the archive (exit code " + std::to_string(r.exitCode) + ")";
}

// After an extraction: the member when it came out, else why not. A member
// longer than the cap counts as found however the tool ended, so that the
// caller can tell "too long". A sysop's archiver's exit code is not looked
// at (exitCodeMatters false).
ToolResult afterExtraction(const ToolRun& tool, const RunResult& r, const std::string& program, std::string_view member,
                           size_t cap, bool exitCodeMatters) {
  std::optional<std::string> data = tool.extracted(member, cap);
  if (data && data->size() > cap) return {found(std::move(*data)), true};
  if (std::optional<ToolResult> failed = failedRun(r, program)) return *failed;
  if (data) return {found(std::move(*data)), true};
  // A crash is not an answer, whatever the exit code is worth: under the
  // address space limit it is most likely that limit.
  if (r.signal != 0 || (exitCodeMatters && r.exitCode != 0)) return {unreadable(exitText(r, program)), false};
  return {absent(), true};
}

std::optional<ListedMember> pickListed(const std::vector<ListedMember>& listed, std::string_view member) {
  for (const ListedMember& m : listed) {
    if (m.regularFile && isMember(m.name, member)) return m;
  }
  return std::nullopt;
}

// A listing, then the extraction of the member it names.
ToolResult listThenExtract(ToolRun& tool, const std::string& lister, std::vector<std::string> listArgs,
                           const std::function<std::vector<ListedMember>(std::string_view)>& parse,
                           const std::function<RunResult(const ListedMember&)>& extract, const std::string& program,
                           std::string_view member, size_t cap) {
  listArgs.insert(listArgs.begin(), lister);
  const RunResult list = tool.run(std::move(listArgs), true);
  if (std::optional<ToolResult> failed = failedRun(list, lister)) return *failed;
  const std::optional<ListedMember> listed = pickListed(parse(list.output), member);
  if (!listed) {
    if (list.exitCode == 0 && list.signal == 0) return {absent(), true};
    return {unreadable(exitText(list, lister)), false};
  }
  return afterExtraction(tool, extract(*listed), program, member, cap, true);
}

enum class ToolStyle { kArj, kNomarch, kArc, kUnar };

struct Tool {
  ToolStyle style;
  const char* program;
  const char* lister;  // a second program it needs, or nullptr
};

// In the order they are tried.
std::vector<Tool> toolsFor(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kArj:
      return {{ToolStyle::kArj, "arj", nullptr}, {ToolStyle::kUnar, "unar", "lsar"}};
    case ArchiveKind::kArc:
    case ArchiveKind::kPak:
      return {{ToolStyle::kNomarch, "nomarch", nullptr},
              {ToolStyle::kArc, "arc", nullptr},
              {ToolStyle::kUnar, "unar", "lsar"}};
    case ArchiveKind::kZoo:
      return {{ToolStyle::kUnar, "unar", "lsar"}};
    default:
      return {};
  }
}

ToolResult readWithTool(ToolRun& tool, ToolStyle style, const std::string& program, const std::string& lister,
                        std::string_view member, size_t cap) {
  const std::string& archive = tool.archive();
  switch (style) {
    case ToolStyle::kArj:
      // arj matches names exactly: look the stored spelling up first.
      return listThenExtract(
          tool, program, {"v", "-+", archive}, parseArjListing,
          [&](const ListedMember& m) {
            return tool.run({program, "e", "-+", "-y", "-i", archive, std::string(baseName(m.name))}, false);
          },
          program, member, cap);
    case ToolStyle::kNomarch:
      // nomarch shows and matches names in lower case.
      return afterExtraction(tool, tool.run({program, archive, lowerAscii(member)}, false), program, member, cap, true);
    case ToolStyle::kArc:
      // ARC stores DOS names, in upper case; it says "not found" with the
      // same exit code as "damaged".
      return afterExtraction(tool, tool.run({program, "e", archive, upperAscii(member)}, false), program, member, cap,
                             true);
    case ToolStyle::kUnar:
      return listThenExtract(
          tool, lister, {"-ja", "-nr", archive}, parseLsarListing,
          [&](const ListedMember& m) {
            return tool.run({program, "-q", "-f", "-D", "-nr", "-k", "skip", "-i", "-o", tool.outDir(), archive,
                             std::to_string(m.index)},
                            false);
          },
          program, member, cap);
  }
  return {unreadable("unknown tool"), true};
}

std::string kindName(ArchiveKind kind) { return upperAscii(extractCommand(kind).extension); }

MemberRead readWithTools(ProcessRunner& runner, const ProcessLimits& limits, ArchiveKind kind, int fd,
                         std::string_view member, size_t cap) {
  MemberRead last = unreadable("no archiver installed for " + kindName(kind) + " archives");
  for (const Tool& t : toolsFor(kind)) {
    const std::optional<std::string> program = findOnPath(t.program);
    const std::optional<std::string> lister =
        t.lister != nullptr ? findOnPath(t.lister) : std::optional<std::string>("");
    if (!program || !lister) continue;
    ToolRun tool(runner, limits, fd, std::string("archive.") + extractCommand(kind).extension);
    if (!tool.ok()) return unreadable("cannot make a temporary folder");
    ToolResult result = readWithTool(tool, t.style, *program, *lister, member, cap);
    if (result.final) return result.read;
    last = std::move(result.read);
  }
  return last;
}

}  // namespace

std::string extractCommandText(ArchiveKind kind) {
  const ExtractCommand& c = extractCommand(kind);
  std::string text = c.program;
  for (const char* s : c.switches) text += std::string(" ") + s;
  return text;
}

HostArchiveReader::HostArchiveReader(ProcessRunner& runner, ProcessLimits limits) : runner_(runner), limits_(limits) {}

std::optional<std::string> HostArchiveReader::sysopArchiver(ArchiveKind kind) {
  const std::string name = extractCommand(kind).program;
  const char* path = std::getenv("PATH");
  std::string key = std::string(path == nullptr ? "" : path) + '\0' + name;
  auto it = onPath_.find(key);
  if (it == onPath_.end()) it = onPath_.emplace(std::move(key), findOnPath(name)).first;
  return it->second;
}

MemberRead HostArchiveReader::readMember(ArchiveKind kind, const std::string& archiveHostPath, std::string_view member,
                                         size_t cap) {
  const Fd fd(openRegular(archiveHostPath));
  if (fd.get() < 0) {
    return unreadable(errno == EINVAL || errno == ELOOP ? "not a regular file" : std::strerror(errno));
  }
  if (const std::optional<std::string> program = sysopArchiver(kind)) {
    // The sysop's archiver sees the archive under its own name.
    ToolRun tool(runner_, limits_, fd.get(), baseName(archiveHostPath));
    if (!tool.ok()) return unreadable("cannot make a temporary folder");
    std::vector<std::string> argv = {*program};
    for (const char* s : extractCommand(kind).switches) argv.emplace_back(s);
    argv.push_back(tool.archive());
    argv.emplace_back(member);
    // Its exit code is not looked at: only whether the member came out.
    return afterExtraction(tool, tool.run(std::move(argv), false), *program, member, cap, false).read;
  }
  if (kind == ArchiveKind::kZip || kind == ArchiveKind::kLzh) return readWithLibarchive(kind, fd.get(), member, cap);
  return readWithTools(runner_, limits_, kind, fd.get(), member, cap);
}

// ---- listings of the outside tools

std::vector<ListedMember> parseLsarListing(std::string_view json) {
  std::vector<ListedMember> members;
  // Without exceptions: a listing that does not parse (damaged, not UTF-8,
  // cut at its cap) is no listing.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return members;
  const auto contents = doc.find("lsarContents");
  if (contents == doc.end() || !contents->is_array()) return members;
  for (const nlohmann::json& item : *contents) {
    if (!item.is_object()) continue;
    const auto name = item.find("XADFileName");
    const auto index = item.find("XADIndex");
    if (name == item.end() || !name->is_string() || index == item.end() || !index->is_number()) continue;
    ListedMember m;
    m.name = name->get<std::string>();
    m.index = static_cast<long>(index->get<double>());
    for (const char* flag : {"XADIsDirectory", "XADIsLink", "XADIsHardLink", "XADIsResourceFork",
                             "XADIsCharacterDevice", "XADIsBlockDevice", "XADIsFIFO"}) {
      const auto f = item.find(flag);
      if (f == item.end()) continue;
      if ((f->is_boolean() && f->get<bool>()) || (f->is_number() && f->get<double>() != 0)) m.regularFile = false;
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
