// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

// A file of this process's own in /tmp, made once, for readers that take a file name.
inline const std::string& FuzzScratchFile() {
  static const std::string name = [] {
    std::string pattern = "/tmp/kestrel-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
  }();
  return name;
}

// Replaces the scratch file's content with aText and returns its name.
inline const std::string& WriteFuzzScratchFile(const std::string& aText) {
  const std::string& name = FuzzScratchFile();
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(aText.data(), static_cast<std::streamsize>(aText.size()));
  return name;
}
