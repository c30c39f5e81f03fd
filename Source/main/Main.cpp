// kestrel-rude: serves NAV's handheld screens to mobile devices' browsers.
#include <clocale>

#include "app/AppEnvironment.h"
#include "host/Logger.h"
#include "host/Platform.h"
#include "main/ProgramMain.h"
#include "setup/SetupEnvironment.h"

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  std::setlocale(LC_NUMERIC, "C");  // "." as the decimal separator whatever the system settings
  BlockTerminationSignals();        // before any thread starts, so Enter's waiter receives them
  if (LoggingRequested(argc, argv)) SetLog(CreateFileLogWriter({LogFolder(), ProgramName()}));
  TWebserverOptions options;
  options.EnvironmentFactory = CreateAppEnvironmentFactory();
  options.InternalEnvironmentFactory = CreateSetupEnvironmentFactory();
  int exitCode = ProgramMain(argc, argv, TConsole::Standard(), WaitForEnterOrSignal, options);
  SetLog(CreateNullLogWriter());  // drains and joins the writer thread
  return exitCode;
}
