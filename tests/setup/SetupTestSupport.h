// Shared by the setup tests: running external checkers (zbarimg, pdfinfo, pdfimages), and a web server whose
// configured environments are stubs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/Console.h"
#include "web/Webserver.h"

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

// An environment that answers with "stub"; the setup and information pages only list configured ones.
class TStubEnvironment : public TEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest&, TResponseInfo& aResponseInfo) override {
    aResponseInfo.ContentText = "stub";
  }
};

// Options for a server on a free loopback port with the configuration aConfigFile, stubs for the configured
// environments and aInternal for the built-in ones.
inline TWebserverOptions StubWebserverOptions(const std::string& aConfigFile, TConsole& aConsole,
                                              TInternalEnvironmentFactory aInternal) {
  TWebserverOptions options;
  options.ConfigFileName = aConfigFile;
  options.Port = 0;
  options.ListenHost = "127.0.0.1";
  options.Console = &aConsole;
  options.EnvironmentFactory = [](const Webserver::Configuration::TConfiguration&, int) {
    return std::make_unique<TStubEnvironment>();
  };
  options.InternalEnvironmentFactory = std::move(aInternal);
  return options;
}
