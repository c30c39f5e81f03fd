#include "main/ProgramMain.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string_view>

#include "host/Logger.h"
#include "host/ProjectDef.h"
#include "main/WindowsService.h"

namespace {

bool IsApplicationMode(int argc, const char* const* argv) {
  if (argc < 2) return false;
  std::string_view first = argv[1];
  return first == "run" || first == "log";
}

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

sigset_t ControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Blocks until SIGTERM, SIGINT or SIGHUP arrives (all blocked in every thread) and returns it.
int WaitForControlSignal() {
  sigset_t signals = ControlSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  return signal;
}

// (Re)builds the web server; a failure ends the service, so systemd shows it as failed and restarts it.
bool StartForService(THandheldWindowsService& aService) {
  try {
    aService.DoStart();
    sd_notify(0, "READY=1");
    return true;
  } catch (const std::exception& error) {
    Log().Error("Service start failed: {}", "main", error.what());
    sd_notifyf(0, "STATUS=%s", error.what());
    std::cerr << error.what() << std::endl;  // the journal, under systemd
    return false;
  }
}

// Service mode: no console texts; systemd learns of readiness, reloads and the stop.
int RunService(THandheldWindowsService& aService) {
  if (!StartForService(aService)) return 1;
  while (WaitForControlSignal() == SIGHUP) {
    // A reload rebuilds the web server, which re-reads the configuration file.
    sd_notify(0, "RELOADING=1");
    aService.DoStop();
    if (!StartForService(aService)) return 1;
  }
  sd_notify(0, "STOPPING=1");
  aService.DoStop();
  return 0;
}

}  // namespace

int ProgramMain(int argc, const char* const* argv, TConsole& aConsole, const TWaitForQuit& aWaitForQuit,
                TWebserverOptions aWebserverOptions) {
  Log().Info("Start", "main");
  aWebserverOptions.LoggingActive = LoggingRequested(argc, argv);
  int exitCode = 0;
  {
    THandheldWindowsService service(THandheldWindowsService::DefaultServiceOptions(), std::move(aWebserverOptions));
    try {
      if (service.LaunchedBySCM()) {
        Log().Info("started as service", "main");
        exitCode = RunService(service);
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
  sigset_t signals = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForEnterOrSignal() {
  sigset_t signals = ControlSignals();  // a hang-up ends the program, as it would unblocked
  int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, signalFd >= 0 ? 2 : 1, 1000) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    // A closed or failing standard input counts as its end; poll would report it again at once.
    if (fds[0].revents & (POLLNVAL | POLLERR)) break;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
      if (count <= 0 || std::string_view(buffer, static_cast<size_t>(count)).find('\n') != std::string_view::npos)
        break;  // Enter, or end of input; any other keys are discarded
    }
  }
  if (signalFd >= 0) close(signalFd);
}
