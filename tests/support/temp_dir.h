// A temporary folder that is removed with everything in it when the test
// ends, and small helpers to put files into it.
#pragma once

#include <string>
#include <string_view>

namespace zel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Host path of the folder, without a trailing slash.
  const std::string& path() const { return path_; }
  // Host path of a file or folder inside it.
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

 private:
  std::string path_;
};

// Host file helpers (tests only; the programs use the file services).
void writeHostFile(const std::string& hostPath, std::string_view content);
std::string readHostFile(const std::string& hostPath);
bool hostFileExists(const std::string& hostPath);
// How often part occurs in text (overlapping ones too).
size_t occurrences(std::string_view text, std::string_view part);
void makeHostDir(const std::string& hostPath);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

// Changes the current directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string old_;
};

}  // namespace zel::testing
