/*
 * Runs the service commands against an IServiceManager and hosts the web server inside the service
 * object. A command line reaches ExecuteServiceCommand only for one of the five service words.
 * That method reads the state first, lets it decide what each command may do, and judges each
 * request afterwards by reading the state again. Under systemd, LaunchedBySCM tells DoStart that
 * the server runs as a service.
 */
#include "main/WindowsService.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "host/Logger.h"
#include "host/Platform.h"
#include "host/ProjectDef.h"

namespace fs = std::filesystem;

TWindowsService::TWindowsService(const TWindowsServiceOptions& aOptions)
    : Options(aOptions),
      ServiceName(aOptions.Name),
      ServiceDisplayName(aOptions.DisplayName),
      ServiceDescription(aOptions.Description) {}

namespace {

bool IsServiceCommand(std::string_view aArgument) {
  return aArgument == "install" || aArgument == "installLog" || aArgument == "uninstall" || aArgument == "start" ||
         aArgument == "stop";
}

// Lowers each byte with std::tolower, working on a copy taken by value.
std::string LowerCase(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(), [](unsigned char c) { return std::tolower(c); });
  return aText;
}

// Compares whole path components, so "/tmp/x/app" is under "/tmp" while "/tmpfiles/app" is not.
bool IsUnder(const fs::path& aPath, const fs::path& aFolder) {
  auto [folderEnd, pathIt] = std::mismatch(aFolder.begin(), aFolder.end(), aPath.begin(), aPath.end());
  return folderEnd == aFolder.end();
}

}  // namespace

void TWindowsService::ExecuteCommandLineParameters(int argc, const char* const* argv, TConsole& aConsole) {
  // With no argument the command is empty and gets the usage text.
  std::string command = argc > 1 ? argv[1] : "";
  // Only the service commands need the service manager: the usage text comes without one.
  if (!IsServiceCommand(command)) {
    aConsole.WriteLine(UsageText(ProgramName()));
    return;
  }
  auto manager = CreateServiceManager(ServiceName);
  ExecuteServiceCommand(command, *manager, ExecutableFile(), aConsole);
}

void TWindowsService::ExecuteServiceCommand(const std::string& aCommand, IServiceManager& aManager,
                                            const std::string& aExecutablePath, TConsole& aConsole) {
  TServiceState state = aManager.GetState();
  // Without a readable state, no command is tried.
  if (state == ssErrorRetrievingState) return aConsole.WriteLine("Error retrieving state");
  if (aCommand == "install" || aCommand == "installLog") {
    if (state != ssNotInstalled) return aConsole.WriteLine("Already installed");
    if (!IsInstallablePath(aExecutablePath)) return aConsole.WriteLine("Must install from actual, non-subst'ed path");
    TServiceDefinition definition{ServiceName, ServiceDisplayName, ServiceDescription, aExecutablePath, {}};
    // The installed service then runs with "log" as its argument.
    if (aCommand == "installLog") definition.Arguments.push_back("log");
    aManager.Create(definition);
    // Create reports nothing, so success is judged by whether the service now exists.
    aConsole.WriteLine(aManager.GetState() != ssNotInstalled ? "Installed successfully" : "Failed to install");
    return;
  }
  if (state == ssNotInstalled) return aConsole.WriteLine("Not installed");
  if (aCommand == "uninstall") {
    aManager.Stop();
    // The state is read right after the stop request; anything but ssStopped ends the command
    // before Delete.
    if (aManager.GetState() != ssStopped) return aConsole.WriteLine("Failed to stop");
    aManager.Delete();
    aConsole.WriteLine(aManager.GetState() == ssNotInstalled ? "Uninstalled successfully" : "Failed to uninstall");
  } else if (aCommand == "stop") {
    aManager.Stop();
    aConsole.WriteLine("Stop command issued");
  } else if (aCommand == "start") {
    aManager.Start();
    aConsole.WriteLine("Start command issued");
  }
}

bool TWindowsService::LaunchedBySCM() const {
  // systemd sets INVOCATION_ID for the units it starts and NOTIFY_SOCKET for notify services; both
  // must be present and non-empty.
  const char* invocation = std::getenv("INVOCATION_ID");
  const char* notifySocket = std::getenv("NOTIFY_SOCKET");
  return invocation && *invocation && notifySocket && *notifySocket;
}

bool IsInstallablePath(const std::string& aExecutablePath) {
  std::error_code error;
  // canonical resolves links and fails for a missing file, so the check sees the real location.
  fs::path path = fs::canonical(aExecutablePath, error);
  if (error || path.empty()) return false;
  std::vector<std::string> temporaryFolders = {"/tmp", "/var/tmp"};
  // A non-empty TMPDIR adds a third folder to reject.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) temporaryFolders.push_back(tmpdir);
  for (const auto& folder : temporaryFolders) {
    fs::path resolved = fs::weakly_canonical(folder, error);
    // A result ending in "/" has an empty last component, which IsUnder would also require in the
    // program's path; cutting it off lets "/scratch/" match as "/scratch".
    if (!error && resolved.filename().empty()) resolved = resolved.parent_path();  // "$TMPDIR/"
    if (!error && IsUnder(path, resolved)) return false;
  }
  return true;
}

THandheldWindowsService::THandheldWindowsService(const TWindowsServiceOptions& aOptions,
                                                 TWebserverOptions aWebserverOptions)
    : TWindowsService(aOptions), fWebserverOptions(std::move(aWebserverOptions)) {}

// Destroying the service stops the server.
THandheldWindowsService::~THandheldWindowsService() { DoStop(); }

TWindowsServiceOptions THandheldWindowsService::DefaultServiceOptions() {
  // systemd unit names allow no "+": the service is named after the program's file-system name.
  return {LowerCase(Project().Product->NormalizeName), Project().Product->Name, ""};
}

void THandheldWindowsService::DoStart() {
  // Starting again first destroys the running server.
  if (fWebserver) DoStop();
  Log().Info("Starting Webserver", "main");
  fWebserver = std::make_unique<TWebserver>(LaunchedBySCM(), fWebserverOptions);
  fWebserver->Start();
}

void THandheldWindowsService::DoStop() { fWebserver.reset(); }

std::string UsageText(const std::string& aProgramFileName) {
  return aProgramFileName +
         "\n\n"
         "Commands:\n"
         "   run: run as application\n"
         "   log: run as application in logging mode\n"
         "   install: install service\n"
         "   installLog: install service in logging mode\n"
         "   uninstall: uninstall service\n"
         "   start & stop: start & stop service\n";
}
