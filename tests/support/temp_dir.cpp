/*
 * A temporary folder made with mkdtemp and removed with its whole tree, plus host file helpers and
 * scoped guards. ScopedEnv and ScopedCwd save the old value when constructed and restore it in
 * their destructors.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place and creates the folder with owner-only access.
  std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ec, so the destructor never throws, and a folder that cannot be read still
  // reaches remove_all.
  std::error_code ec;
  // Tests make folders read-only; give the owner access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are added to, never replaced, before remove_all needs to read and delete inside
    // each folder.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeHostFile(const std::string& hostPath, std::string_view content) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + hostPath);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + hostPath);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool hostFileExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

void makeHostDir(const std::string& hostPath) { std::filesystem::create_directories(hostPath); }

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  hadOld_ = old != nullptr;
  // Whether the variable existed is kept apart from its value, so an empty value is restored
  // rather than unset.
  if (hadOld_) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buffer[4096];
  // A current path longer than the buffer makes getcwd fail and the constructor throw.
  if (::getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
  old_ = buffer;
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

// The result is ignored, since a destructor must not throw.
ScopedCwd::~ScopedCwd() { (void)::chdir(old_.c_str()); }

size_t occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  // The next search starts one past the last match, so overlapping ones count: "aaa" holds "aa"
  // twice.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace zel::testing
