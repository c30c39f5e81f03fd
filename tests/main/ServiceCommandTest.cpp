// The service commands against a recording service manager, and the systemd implementation's own parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "host/Platform.h"
#include "main/SystemdServiceManager.h"
#include "main/WindowsService.h"

namespace {

// Records every request; behaves like a service manager whose requests take effect as asked.
class TRecordingServiceManager : public IServiceManager {
 public:
  explicit TRecordingServiceManager(TServiceState aState) : State(aState) {}

  TServiceState GetState() override { return State; }
  // Create moves the state to stopped unless CreateWorks is false. The installer reads the state
  // afterwards, so a refused create shows up as a failure.
  void Create(const TServiceDefinition& aDefinition) override {
    // The recorded text joins the name, the quoted display name and the command line, the same
    // form the expected rows build.
    Calls.push_back("create " + aDefinition.Name + " \"" + aDefinition.DisplayName + "\" " + aDefinition.CommandLine());
    if (CreateWorks) State = ssStopped;
  }
  void Stop() override {
    Calls.push_back("stop");
    // From any state other than stopped, the manager is left in ssStopping. An uninstall that
    // needs a stopped service therefore reports failure and never asks for a delete.
    if (State != ssStopped) State = ssStopping;  // a running service is still stopping right afterwards
  }
  // Start does not change State, so a start is judged only by whether the request was made.
  void Start() override { Calls.push_back("start"); }
  void Delete() override {
    Calls.push_back("delete");
    // With DeleteWorks false the state stays as it was, and the uninstall reports failure.
    if (DeleteWorks) State = ssNotInstalled;
  }

  TServiceState State;
  bool CreateWorks = true;
  bool DeleteWorks = true;
  std::vector<std::string> Calls;
};

const char* const kExecutable = "/usr/bin/env";  // any real path outside the temporary folders

struct TOutcome {
  std::string line;
  std::vector<std::string> calls;
};

// Runs one command through a TWindowsService with its default options. The console is built with
// false, and the expected lines contain no escape codes. Returns the printed text and every call
// the manager recorded.
TOutcome RunCommand(const std::string& aCommand, TRecordingServiceManager& aManager,
             const std::string& aExecutable = kExecutable) {
  std::ostringstream out;
  TConsole console(out, false);
  TWindowsService service(THandheldWindowsService::DefaultServiceOptions());
  service.ExecuteServiceCommand(aCommand, aManager, aExecutable, console);
  return {out.str(), aManager.Calls};
}

using TCalls = std::vector<std::string>;

}  // namespace

TEST(ServiceCommand, EveryCommandInEveryState) {
  // The expected create call is the service name, the quoted display name and then the executable;
  // installLog adds " log".
  const std::string create = std::string("create kestrel-rude \"KESTREL+\" ") + kExecutable;
  const TOutcome stopsButStillStopping = {"Failed to stop\n", {"stop"}};
  struct Row {
    TServiceState state;
    TOutcome install, installLog, uninstall, start, stop;
  };
  const TOutcome notInstalled = {"Not installed\n", {}}, already = {"Already installed\n", {}};
  const TOutcome started = {"Start command issued\n", {"start"}}, stopped = {"Stop command issued\n", {"stop"}};
  // Each row is one starting state and the outcome of all five commands. Not installed refuses
  // everything except the two installs, and every installed state refuses install. Start and stop
  // are requested in every installed state, even when the service is already stopped or running.
  const Row rows[] = {
      {ssNotInstalled, {"Installed successfully\n", {create}}, {"Installed successfully\n", {create + " log"}},
       notInstalled, notInstalled, notInstalled},
      {ssStopped, already, already, {"Uninstalled successfully\n", {"stop", "delete"}}, started, stopped},
      {ssStarting, already, already, stopsButStillStopping, started, stopped},
      {ssStopping, already, already, stopsButStillStopping, started, stopped},
      {ssRunning, already, already, stopsButStillStopping, started, stopped},
      {ssResuming, already, already, stopsButStillStopping, started, stopped},
      {ssPausing, already, already, stopsButStillStopping, started, stopped},
      {ssPaused, already, already, stopsButStillStopping, started, stopped},
  };
  for (const auto& row : rows) {
    const std::pair<const char*, const TOutcome*> cells[] = {{"install", &row.install},
                                                             {"installLog", &row.installLog},
                                                             {"uninstall", &row.uninstall},
                                                             {"start", &row.start},
                                                             {"stop", &row.stop}};
    // A new manager for every cell, so neither the state nor the calls of one command carry over
    // to the next.
    for (const auto& [command, expected] : cells) {
      TRecordingServiceManager manager(row.state);
      TOutcome outcome = RunCommand(command, manager);
      EXPECT_EQ(outcome.line, expected->line) << command << " in state " << row.state;
      EXPECT_EQ(outcome.calls, expected->calls) << command << " in state " << row.state;
    }
  }
  // When the state cannot be read, every command stops there and asks the manager for nothing.
  for (const char* command : {"install", "installLog", "uninstall", "start", "stop"}) {
    TRecordingServiceManager manager(ssErrorRetrievingState);
    TOutcome outcome = RunCommand(command, manager);
    EXPECT_EQ(outcome.line, "Error retrieving state\n") << command;
    EXPECT_EQ(outcome.calls, TCalls{}) << command;
  }
}

TEST(ServiceCommand, ManagerFailuresAreReported) {
  TRecordingServiceManager refusesCreate(ssNotInstalled);
  refusesCreate.CreateWorks = false;
  EXPECT_EQ(RunCommand("install", refusesCreate).line, "Failed to install\n");

  TRecordingServiceManager refusesDelete(ssStopped);
  refusesDelete.DeleteWorks = false;
  // The uninstall still makes both calls, stop and then delete, before it finds the service still
  // installed.
  TOutcome outcome = RunCommand("uninstall", refusesDelete);
  EXPECT_EQ(outcome.line, "Failed to uninstall\n");
  EXPECT_EQ(outcome.calls, (TCalls{"stop", "delete"}));
}

TEST(ServiceCommand, InstallsOnlyFromARealPathOutsideTemporaryFolders) {
  namespace fs = std::filesystem;
  TTempDir dir;  // under $TMPDIR or /tmp
  WriteFile(dir.File("kestrel-rude"), "");
  // A folder that is only temporary because $TMPDIR names it.
  fs::path ownTemp = fs::path(KESTREL_BINARY_DIR) / "service-command-tmpdir";
  fs::create_directories(ownTemp);
  WriteFile((ownTemp / "kestrel-rude").string(), "");
  // TMPDIR ends in a slash here, and the folder it names must still be seen as temporary.
  TScopedEnv tmpdir("TMPDIR", ownTemp.string() + "/");
  // Four paths that must all be refused with no call to the manager: one that does not exist, one
  // that goes through '..' from a folder that does not exist, one under the system temporary
  // folder, and one under the folder TMPDIR names.
  for (const std::string& path : {std::string("/nonexistent/kestrel-rude"), std::string("/nonexistent/../usr/bin/env"),
                                  dir.File("kestrel-rude"), (ownTemp / "kestrel-rude").string()}) {
    TRecordingServiceManager manager(ssNotInstalled);
    TOutcome outcome = RunCommand("installLog", manager, path);
    EXPECT_EQ(outcome.line, "Must install from actual, non-subst'ed path\n") << path;
    EXPECT_EQ(outcome.calls, TCalls{}) << path;
  }
  fs::remove_all(ownTemp);
}

TEST(SystemdServiceManager, StatesFromSystemd) {
  struct Case {
    const char* load;
    const char* active;
    TServiceState state;
  };
  // not-found with inactive means not installed, while failed and masked count as stopped.
  // Reloading maps to ssResuming. An unknown active state or an empty pair gives an error.
  const Case cases[] = {
      {"not-found", "inactive", ssNotInstalled}, {"loaded", "inactive", ssStopped},
      {"loaded", "failed", ssStopped},           {"loaded", "activating", ssStarting},
      {"loaded", "active", ssRunning},           {"loaded", "reloading", ssResuming},
      {"loaded", "deactivating", ssStopping},    {"masked", "inactive", ssStopped},
      {"loaded", "maintenance", ssErrorRetrievingState}, {"", "", ssErrorRetrievingState},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServiceStateFromSystemd(c.load, c.active), c.state) << c.load << " " << c.active;
}

TEST(SystemdServiceManager, WithoutABusTheStateCannotBeRetrieved) {
  // A bus address that cannot be reached: every command stops at the state query and prints the
  // error line.
  TSystemdServiceManager manager("kestrel-rude", {"unix:path=/nonexistent/bus", "/nonexistent/"});
  std::ostringstream out;
  TConsole console(out, false);
  TWindowsService service(THandheldWindowsService::DefaultServiceOptions());
  for (const char* command : {"install", "uninstall", "start", "stop"}) {
    out.str("");
    service.ExecuteServiceCommand(command, manager, kExecutable, console);
    EXPECT_EQ(out.str(), "Error retrieving state\n") << command;
  }
}

TEST(SystemdServiceManager, ReadsStatesFromTheRunningSystemd) {
  if (!std::filesystem::exists("/run/systemd/system"))
    GTEST_SKIP() << "systemd is not running on this machine (no /run/systemd/system), so its bus cannot be asked";
  // A unit name with a new random suffix cannot exist, so systemd must report it as not installed.
  // The product's own unit may or may not be installed, so for it only an error is ruled out.
  TSystemdServiceManager unknown("kestrel-rude-test-" + NewGuidHex());
  EXPECT_EQ(unknown.GetState(), ssNotInstalled);
  TSystemdServiceManager product("kestrel-rude");
  EXPECT_NE(product.GetState(), ssErrorRetrievingState);
}

TEST(SystemdServiceManager, UnitRunsTheProgramAsItsOwnSandboxedUser) {
  TServiceDefinition definition{"kestrel-rude", "KESTREL+", "", "/opt/kestrel/kestrel-rude", {"log"}};
  std::string unit = SystemdUnitText(definition);
  // The unit must run the program under its own user and group, with state and cache folders, the
  // data and temp variables pointing at them, no capabilities and only three address families.
  for (const char* line : {"Description=KESTREL+\n", "Type=notify\n", "ExecStart=/opt/kestrel/kestrel-rude log\n",
                           "ExecReload=/bin/kill -HUP $MAINPID\n", "User=kestrel-rude\n", "Group=kestrel-rude\n",
                           "StateDirectory=kestrel-rude\n", "CacheDirectory=kestrel-rude\n", "ProtectHome=yes\n",
                           "KESTREL_DATA_DIR=/var/lib/kestrel-rude ", "KESTREL_TEMP_DIR=/var/cache/kestrel-rude ",
                           "\nCapabilityBoundingSet=\n", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line << "\n" << unit;

  // Blanks, quotes and systemd's specifier and variable characters reach the program literally.
  definition.ExecutablePath = "/home/a b/50%\"$x/kestrel-rude";
  definition.Arguments = {};
  unit = SystemdUnitText(definition);
  // In ExecStart, % is doubled to %%, $ to $$, the quote gets a backslash, and the whole path is
  // quoted because it contains a blank.
  EXPECT_NE(unit.find("ExecStart=\"/home/a b/50%%\\\"$$x/kestrel-rude\"\n"), std::string::npos) << unit;
  // An executable under /home makes ProtectHome read-only instead of yes.
  EXPECT_NE(unit.find("ProtectHome=read-only\n"), std::string::npos) << unit;
}
