// The service object: builds and starts the web server on start, frees it on stop, and carries out
// the service commands of the command line.
#pragma once

#include <memory>
#include <string>

#include "host/Console.h"
#include "main/ServiceManager.h"
#include "web/Webserver.h"

struct TWindowsServiceOptions {
  std::string Name;
  std::string DisplayName;
  std::string Description;
};

class TWindowsService {
 public:
  explicit TWindowsService(const TWindowsServiceOptions& aOptions);
  virtual ~TWindowsService() = default;

  TWindowsServiceOptions Options;
  std::string ServiceName;
  std::string ServiceDisplayName;
  std::string ServiceDescription;

  // Carries out the command of the command line with the platform's service manager; anything
  // unknown prints the usage text.
  void ExecuteCommandLineParameters(int argc, const char* const* argv, TConsole& aConsole);
  // One service command ("install", "installLog", "uninstall", "start", "stop") against aManager, for
  // the executable aExecutablePath; writes one line.
  void ExecuteServiceCommand(const std::string& aCommand, IServiceManager& aManager,
                             const std::string& aExecutablePath, TConsole& aConsole);
  // True when the service manager started this process: systemd sets both INVOCATION_ID and
  // NOTIFY_SOCKET for a notify service, a shell never has them.
  bool LaunchedBySCM() const;
};

class THandheldWindowsService : public TWindowsService {
 public:
  THandheldWindowsService(const TWindowsServiceOptions& aOptions, TWebserverOptions aWebserverOptions = {});
  ~THandheldWindowsService() override;

  static TWindowsServiceOptions DefaultServiceOptions();

  void DoStart();
  void DoStop();
  TWebserver* Webserver() const { return fWebserver.get(); }

 private:
  TWebserverOptions fWebserverOptions;
  std::unique_ptr<TWebserver> fWebserver;
};

// False when the service must not be installed from aExecutablePath: it cannot be resolved to a real
// path, or lies in a temporary folder (/tmp, /var/tmp, $TMPDIR).
bool IsInstallablePath(const std::string& aExecutablePath);

// The usage text; written as one line, so the console shows an empty line after it.
std::string UsageText(const std::string& aProgramFileName);
