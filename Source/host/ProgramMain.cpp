/*
 * Chooses how the program runs and, in application mode, waits for Enter or a termination signal
 * to end it. ProgramMain reads whether the web server logs, builds the service and takes one of
 * three paths: started by the service manager, "run"/"log" application mode, or other command-line
 * commands handled by the service. Exceptions from these paths are shown in red and give exit code
 * 1. Threads created after BlockTerminationSignals inherit its mask, so SIGINT and SIGTERM stay
 * pending for WaitForEnterOrSignal's signalfd.
 */
#include "host/ProgramMain.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <exception>
#include <string_view>

#include "host/Logger.h"
#include "host/ProjectDef.h"
#include "host/WindowsService.h"

namespace {

// Further arguments are allowed here; only a lone "log" turns logging on.
bool IsApplicationMode(int argc, const char* const* argv) {
  if (argc < 2) return false;
  std::string_view first = argv[1];
  return first == "run" || first == "log";
}

// A start failure is shown, not rethrown, so the quit prompt still appears and the exit code stays
// 0.
void RunApplication(THandheldWindowsService& aService, TConsole& aConsole, const TWaitForQuit& aWaitForQuit) {
  aConsole.SetColour(ccWhite);
  aConsole.WriteLine(Project().Product->NameAndVersion());
  aConsole.WriteLine(Project().Company->Copyright());
  aConsole.WriteLine("");
  aConsole.SetColour(ccLightGrey);
  Log().Info("started as application", "main");
  try {
    aService.DoStart();
  } catch (const std::exception& error) {
    aConsole.SetColour(ccLightRed);
    aConsole.WriteLine(error.what());
  }
  aConsole.WriteLine("");
  aConsole.SetColour(ccWhite);
  aConsole.WriteLine("Press [Enter] to quit");
  aWaitForQuit();
}

}  // namespace

int ProgramMain(int argc, const char* const* argv, TConsole& aConsole, const TWaitForQuit& aWaitForQuit,
                TWebserverOptions aWebserverOptions) {
  Log().Info("Start", "main");
  // Set before the service is built, since the options are moved into it.
  aWebserverOptions.LoggingActive = LoggingRequested(argc, argv);
  int exitCode = 0;
  {
    // The inner block destroys the service before "End" is logged.
    THandheldWindowsService service(THandheldWindowsService::DefaultServiceOptions(), std::move(aWebserverOptions));
    try {
      if (service.LaunchedBySCM()) {
        Log().Info("started as service", "main");
      } else if (IsApplicationMode(argc, argv)) {
        RunApplication(service, aConsole, aWaitForQuit);
      } else {
        service.ExecuteCommandLineParameters(argc, argv, aConsole);
      }
    } catch (const std::exception& error) {
      aConsole.SetColour(ccLightRed);
      aConsole.WriteLine(error.what());
      exitCode = 1;
    }
  }
  Log().Info("End", "main");
  return exitCode;
}

void BlockTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForEnterOrSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // If signalfd fails, it returns -1 and only standard input is polled.
  int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
  for (;;) {
    // A timeout just loops again; a failed poll, such as one interrupted by a signal, is retried.
    if (poll(fds, signalFd >= 0 ? 2 : 1, 1000) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    // A closed or failing standard input counts as its end; poll would report it again at once.
    if (fds[0].revents & (POLLNVAL | POLLERR)) break;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
      // A count of 0 is end of input and a negative one a read error; both end the wait.
      if (count <= 0 || std::string_view(buffer, static_cast<size_t>(count)).find('\n') != std::string_view::npos)
        break;  // Enter, or end of input; any other keys are discarded
    }
  }
  if (signalFd >= 0) close(signalFd);
}
