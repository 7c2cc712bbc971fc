// FILE_ID.DIZ from 1,000 ZIP archives, as a run over 1,000 tick files would
// take it: the archive reader (libarchive, in-process, the member's bytes
// coming back in memory) against starting one external unzip per archive
// ("unzip -o -qq <zip> FILE_ID.DIZ -d <dir>", posix_spawn, no shell), which
// writes the member to disk, deleted again before the next archive. Both are
// measured in wall time, which is what the child process costs;
// items_per_second counts archives.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/archivers.h"
#include "common/process_runner.h"

extern char** environ;

namespace {

constexpr int kArchives = 1000;

// 1,000 ZIP archives of a 300-byte FILE_ID.DIZ and a 16 KiB README.TXT in a
// temporary folder, made once and removed when the program ends.
class ZipSet {
 public:
  ZipSet() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-archive-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/work");
    std::filesystem::create_directories(dir_ + "/out");
    for (int i = 0; i < kArchives; ++i) {
      paths_.push_back(dir_ + "/FILE" + std::to_string(i) + ".ZIP");
      write(paths_.back(), i);
    }
  }
  ~ZipSet() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::vector<std::string>& paths() const { return paths_; }
  std::string work() const { return dir_ + "/work"; }
  std::string out() const { return dir_ + "/out"; }

 private:
  static void add(archive* a, const char* name, const std::string& data) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  static void write(const std::string& path, int n) {
    std::string diz;
    for (int line = 1; diz.size() < 300; ++line) {
      diz += "Archive " + std::to_string(n) + ", line " + std::to_string(line) + " of its description\r\n";
    }
    diz.resize(300);
    std::string readme;
    for (int k = 0; readme.size() < 16384; ++k) readme += std::to_string(k * 7919 + n) + " ";
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    add(a, "README.TXT", readme);
    add(a, "FILE_ID.DIZ", diz);
    archive_write_close(a);
    archive_write_free(a);
  }

  std::string dir_;
  std::vector<std::string> paths_;
};

const ZipSet& zips() {
  static const ZipSet set;
  return set;
}

class Cwd {
 public:
  explicit Cwd(const std::string& dir) : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir); }
  ~Cwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

void BM_InProcess(benchmark::State& state) {
  const ZipSet& set = zips();
  Cwd cwd(set.work());
  zel::HostArchiveReader reader(zel::hostProcessRunner());
  for (auto _ : state) {
    for (const std::string& zip : set.paths()) {
      const zel::MemberRead r = reader.readMember(zel::ArchiveKind::kZip, zip, "FILE_ID.DIZ", 470);
      if (r.outcome != zel::MemberRead::kFound) state.SkipWithError("member not read");
      benchmark::DoNotOptimize(r.bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kArchives);
}

void BM_ExternalUnzip(benchmark::State& state) {
  const ZipSet& set = zips();
  const std::string out = set.out();
  const std::string member = out + "/FILE_ID.DIZ";
  for (auto _ : state) {
    for (const std::string& zip : set.paths()) {
      std::vector<std::string> args = {"unzip", "-o", "-qq", zip, "FILE_ID.DIZ", "-d", out};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      const int err = ::posix_spawnp(&pid, "unzip", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      int status = 0;
      if (err != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("unzip failed (apt-get install unzip)");
        return;
      }
      ::unlink(member.c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kArchives);
}

}  // namespace

BENCHMARK(BM_InProcess)->Name("diz/1000zips/in-process")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExternalUnzip)->Name("diz/1000zips/external-unzip")->UseRealTime()->Unit(benchmark::kMillisecond);
