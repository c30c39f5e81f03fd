// Small helpers shared by the tests: a temporary folder that cleans up after itself, files in one line.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    fPath = mkdtemp(pattern.data());
  }
  ~TTempDir() {
    std::error_code error;
    std::filesystem::remove_all(fPath, error);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return fPath; }
  // The folder with a trailing separator, as the program's folder functions return them.
  std::string Folder() const { return fPath + "/"; }
  std::string File(const std::string& aName) const { return fPath + "/" + aName; }

 private:
  std::string fPath;
};

inline void WriteFile(const std::string& aFileName, const std::string& aContent) {
  std::ofstream file(aFileName, std::ios::binary | std::ios::trunc);
  file << aContent;
}

inline std::string ReadFile(const std::string& aFileName) {
  std::ifstream file(aFileName, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Sets an environment variable for one scope and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* aName, const std::string& aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) fOld = old, fHadOld = true;
    setenv(aName, aValue.c_str(), 1);
  }
  ~TScopedEnv() {
    if (fHadOld) setenv(fName, fOld.c_str(), 1);
    else unsetenv(fName);
  }

 private:
  const char* fName;
  std::string fOld;
  bool fHadOld = false;
};
