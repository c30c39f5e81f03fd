/*
 * Wraps the web server in a service object whose launcher check always answers no. DoStart
 * therefore always builds a TWebserver that is told it runs outside a service manager, and every
 * command line prints the usage text. DoStart replaces a running server, and the destructor stops
 * it.
 */
#include "host/WindowsService.h"

#include "host/Logger.h"
#include "host/Platform.h"
#include "host/ProjectDef.h"

TWindowsService::TWindowsService(const TWindowsServiceOptions& aOptions)
    : Options(aOptions),
      ServiceName(aOptions.Name),
      ServiceDisplayName(aOptions.DisplayName),
      ServiceDescription(aOptions.Description) {}

void TWindowsService::ExecuteCommandLineParameters(int argc, const char* const* argv, TConsole& aConsole) {
  (void)argc;
  (void)argv;
  // Installing and controlling the service come with the service manager integration; until then
  // every command shows how the program is used.
  aConsole.WriteLine(UsageText(ProgramName()));
}

bool TWindowsService::LaunchedBySCM() const { return false; }

THandheldWindowsService::THandheldWindowsService(const TWindowsServiceOptions& aOptions,
                                                 TWebserverOptions aWebserverOptions)
    : TWindowsService(aOptions), fWebserverOptions(std::move(aWebserverOptions)) {}

// The web server ends together with the service object.
THandheldWindowsService::~THandheldWindowsService() { DoStop(); }

TWindowsServiceOptions THandheldWindowsService::DefaultServiceOptions() {
  // The name and display name come from the product definition; the description is left empty.
  return {Project().Product->Shortname, Project().Product->Name, ""};
}

void THandheldWindowsService::DoStart() {
  // A second start first destroys the running server, so at most one exists at a time.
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
