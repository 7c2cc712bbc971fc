/*
 * Builds the fuzz tree once per process in a fresh temporary folder, maps it as drive C:, makes
 * the work folder the current directory and writes the standard configuration there.
 * prepareProcess must run first, from LLVMFuzzerInitialize: it resolves libFuzzer's path arguments
 * against the starting directory before the tree's constructor changes it. The remaining helpers
 * build listing input for FILE1.ZIP and check output text, aborting through broken so that
 * libFuzzer keeps the input.
 */
#include "fuzz/fuzz_bbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "common/file_system.h"

namespace zel::fuzz {

namespace h = layout::header;
namespace a = layout::area;

namespace {

// A copy of the root for the atexit handler, which takes no arguments; while it is empty,
// removeTree removes nothing.
std::string gRoot;

void removeTree() {
  std::error_code ec;
  if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ec);
}

void writeHost(const std::string& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("fuzz tree: cannot write " + path);
  const auto* p = static_cast<const char*>(data);
  // write may put fewer bytes than asked, so the loop goes on from where it stopped; a return of
  // zero or less counts as failure.
  while (size > 0) {
    const ssize_t put = ::write(fd, p, size);
    if (put <= 0) {
      ::close(fd);
      throw std::runtime_error("fuzz tree: cannot write " + path);
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  ::close(fd);
}

AreaRecord areaRecord(const char* name, const char* dosDir, const char* pcbDirFile, const char* password) {
  AreaRecord r;
  r.setText(a::kAreaName, name);
  r.setText(a::kDosDir, dosDir);
  r.setText(a::kPcbDirFile, pcbDirFile);
  r.setText(a::kAreaPassword, password);
  r.setText(a::kMsgBase, "");
  r.setText(a::kSendMsgsTo, "ALL");
  r.setText(a::kMsgSecurity, " ");
  return r;
}

std::string absolute(const std::string& cwd, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

// Flags of libFuzzer whose value is a path (a list of paths for
// seed_inputs); artifact_prefix is a prefix but is made absolute alike.
constexpr const char* kPathFlags[] = {"-artifact_prefix=",    "-exact_artifact_path=", "-dict=",
                                      "-merge_control_file=", "-features_dir=",        "-seed_inputs=",
                                      "-minimize_crash_dir=", "-mutation_graph_file="};

}  // namespace

FuzzBbs& FuzzBbs::instance() {
  static FuzzBbs bbs;
  return bbs;
}

FuzzBbs::FuzzBbs() : clock_(LocalDateTime{1993, 1, 22, 2, 15, 7, 0}) {
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelfuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("fuzz tree: mkdtemp failed");
  root_ = gRoot = pattern;
  std::atexit(removeTree);
  for (const char* sub : {"fido/in", "files/utils", "files/secure", "files/default", "pcb", "work"}) {
    std::filesystem::create_directories(host(sub));
  }
  for (const char* file : {"pcb/utils.dir", "pcb/secure.dir", "pcb/default.dir"}) writeHost(host(file), "", 0);
  // sizeof counts the closing NUL, so minus one writes the nine bytes of the text.
  writeHost(host("fido/in/FILE1.ZIP"), kDeliveredContent, sizeof kDeliveredContent - 1);
  fs_ = makeHostFileSystem({{'C', root_}});
  // This must follow the folder creation, since the work folder has to exist before it becomes the
  // current directory.
  if (::chdir(host("work").c_str()) != 0) throw std::runtime_error("fuzz tree: chdir failed");
  // The file is created first and then filled with the standard configuration.
  createConfigFile(fs(), kConfigPath);
  writeConfigFile(fs(), kConfigPath, standardConfig());
}

ConfigFile FuzzBbs::standardConfig() const {
  ConfigFile config;
  ConfigHeader& hd = config.header;
  hd.setText(h::kNodeNumber, "1:234/5");
  hd.setText(h::kPcbDatPath, "C:\\PCB\\");
  hd.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
  hd.setText(h::kDefaultDosDir, "C:\\FILES\\DEFAULT\\");
  hd.setText(h::kDefaultPcbDir, "C:\\PCB\\DEFAULT.DIR");
  hd.setText(h::kDefaultMsgBase, "");
  hd.setText(h::kDownloadTxt, "");
  hd.setText(h::kBatchFile, "");
  config.areas.push_back(areaRecord("UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", ""));
  config.areas.push_back(areaRecord("SECURE", "C:\\FILES\\SECURE\\", "C:\\PCB\\SECURE.DIR", "SECRET"));
  return config;
}

void FuzzBbs::clearFolder(std::string_view relative, std::string_view keep) const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host(relative), ec)) {
    // A folder entry whose file name equals keep is skipped, and errors are ignored.
    if (entry.path().filename() == keep) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void FuzzBbs::writeFile(std::string_view relative, const uint8_t* data, size_t size) const {
  writeHost(host(relative), data, size);
}

void prepareProcess(int* argc, char*** argv) {
  // Static, so that the strings and the pointer array outlive this call while argv points into
  // them.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  char cwdBuffer[4096];
  if (::getcwd(cwdBuffer, sizeof cwdBuffer) == nullptr) throw std::runtime_error("fuzz tree: getcwd failed");
  const std::string cwd = cwdBuffer;

  bool hasArtifactPrefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i == 0) {
      // libFuzzer refuses a changed argv[0].
    } else if (arg.empty() || arg[0] != '-') {
      arg = absolute(cwd, arg);  // a corpus folder or an input to run
    } else {
      for (const char* flag : kPathFlags) {
        const std::string f = flag;
        // rfind at position 0 only tests whether arg starts with the flag.
        if (arg.rfind(f, 0) != 0) continue;
        if (f == "-artifact_prefix=" || f == "-exact_artifact_path=") hasArtifactPrefix = true;
        std::string list = arg.substr(f.size());
        std::string out;
        size_t start = 0;
        // Only -seed_inputs= is cut at commas; "<=" yields one item even for an empty value.
        // Example: with cwd /r, -seed_inputs=a,@b becomes -seed_inputs=/r/a,@b, since items
        // beginning with @ stay as they are.
        while (start <= list.size()) {
          size_t comma = f == "-seed_inputs=" ? list.find(',', start) : std::string::npos;
          if (comma == std::string::npos) comma = list.size();
          std::string item = list.substr(start, comma - start);
          if (!item.empty() && item[0] != '@') item = absolute(cwd, item);
          out += (start == 0 ? "" : ",") + item;
          start = comma + 1;
        }
        arg = f + out;
      }
    }
    args.push_back(arg);
  }
  // Crash reproducers belong where the run was started, not in the tree.
  if (!hasArtifactPrefix) args.push_back("-artifact_prefix=" + cwd + "/");
  // Pointers are taken only after args is complete, so no later push_back can move the strings
  // beneath them.
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  // Made last, after every path argument was resolved against the starting directory, because the
  // constructor changes the current directory.
  FuzzBbs::instance();
}

DirEntryInput file1Entry(int dizKind, const std::string& description, std::string& descTail) {
  DirEntryInput in;
  in.fileName = "FILE1.ZIP";
  in.sizeText = "9";
  // With FILE1.ZIP and "9" this is 21 - (9 + 1) = 11.
  in.sizePad = 21 - static_cast<int>(in.fileName.size() + in.sizeText.size());
  in.listDate = "01-22-93";
  in.runDate = "01-22-93";
  in.area = "UTILS";
  in.dizKind = dizKind;
  in.description = description;
  descTail.clear();
  // Only a tick description (kind 0) longer than kFirstLineDescription is split, the rest going to
  // descTail.
  if (dizKind == 0 && in.description.size() > kFirstLineDescription) SPLITDSC(in.description, descTail);
  return in;
}

void broken(const char* what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
  std::abort();
}

void broken(const std::string& what) { broken(what.c_str()); }

const char* loneLineEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // In "a\r\nb" neither test fires; in "a\nb" this returns "lone LF", and in "a\rb" the next
    // test returns "lone CR".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return "lone LF";
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return "lone CR";
  }
  return nullptr;
}

bool hasControlByte(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // CR and LF are allowed, since checkLineEnds covers them; a tab or NUL counts as a control
    // byte.
    if ((u < 0x20 && c != '\r' && c != '\n') || u == 0x7F) return true;
  }
  return false;
}

}  // namespace zel::fuzz
