// Running external checkers (zbarimg, pdfinfo, pdfimages) from the setup tests.
#pragma once

#include <cstdio>
#include <string>

// The standard output of a shell command; aStatus receives its exit status.
inline std::string RunCommand(const std::string& aCommand, int* aStatus = nullptr) {
  std::string output;
  FILE* pipe = popen(aCommand.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  int status = pclose(pipe);
  if (aStatus) *aStatus = status;
  return output;
}

// The raw bytes a QR code picture holds, as zbarimg reads them; empty when it finds no code.
inline std::string DecodeQRCode(const std::string& aFileName) {
  return RunCommand("zbarimg -q --nodbus --raw -Sbinary '" + aFileName + "' 2>/dev/null");
}

inline bool HaveTool(const std::string& aName) {
  int status = 0;
  RunCommand("command -v " + aName + " >/dev/null 2>&1", &status);
  return status == 0;
}
