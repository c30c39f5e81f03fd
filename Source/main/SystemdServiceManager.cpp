/*
 * Drives one systemd unit over a single D-Bus connection. The state comes from LoadUnit plus the
 * unit's LoadState and ActiveState, and start and stop are manager jobs. Install makes the system
 * user, writes the unit file through a temporary name and has systemd reload. The unit text is
 * generated here, with each ExecStart argument quoted, and Delete removes only a regular file
 * under the unit folder.
 */
#include "main/SystemdServiceManager.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/Logger.h"

extern char** environ;

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";

// sd-bus's error record, freed on every path.
struct TBusError {
  sd_bus_error Error = SD_BUS_ERROR_NULL;
  ~TBusError() { sd_bus_error_free(&Error); }
  std::string Message() const { return Error.message ? Error.message : "unknown error"; }
};

struct TBusMessage {
  sd_bus_message* Message = nullptr;
  ~TBusMessage() { sd_bus_message_unref(Message); }
};

// Any failure gives an empty string, which ServiceStateFromSystemd reads as an error.
std::string GetUnitProperty(sd_bus* aBus, const std::string& aPath, const char* aProperty) {
  TBusError error;
  char* value = nullptr;
  if (sd_bus_get_property_string(aBus, kDestination, aPath.c_str(), kUnitInterface, aProperty, &error.Error, &value) < 0)
    return "";
  std::string result = value;
  std::free(value);
  return result;
}

sd_bus* OpenBus(const std::string& aAddress) {
  sd_bus* bus = nullptr;
  // An empty address means the system bus; any other address is opened as a client connection. A
  // half-set-up bus is released on failure, so the result is either null or a started bus.
  if (aAddress.empty()) {
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return bus;
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, aAddress.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// One argument of ExecStart=: quoted when it holds anything but plain path characters; "%" and "$" are
// doubled so systemd takes them literally.
std::string UnitArgument(std::string_view aText) {
  // An empty argument is not plain, so it is written as "" and stays one argument; "/opt/k 1/app"
  // is quoted for its blank, and "50%" becomes "50%%" in quotes.
  bool plain = !aText.empty();
  std::string escaped;
  for (char c : aText) {
    bool safe = std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._+-:@,=").find(c) != std::string_view::npos;
    if (!safe) plain = false;
    if (c == '%') escaped += "%%";
    else if (c == '$') escaped += "$$";
    else if (c == '\\' || c == '"') escaped += std::string("\\") + c;
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return plain ? escaped : "\"" + escaped + "\"";
}

bool UnderFolder(const std::string& aPath, std::string_view aFolder) { return aPath.rfind(aFolder, 0) == 0; }

// Writes the file under a temporary name and renames it, so systemd never reads half a unit and a link
// planted under the final name is replaced, not followed.
bool WriteFileAtomically(const std::string& aFileName, const std::string& aContent) {
  // The temporary file sits beside the target, so the rename stays within one file system.
  std::string temp = aFileName + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner only; 0644 makes the unit readable by all users.
  bool written = fchmod(fd, 0644) == 0 && write(fd, aContent.data(), aContent.size()) == static_cast<ssize_t>(aContent.size());
  // close runs even after a failed write, and its own error also counts as a failure.
  written = close(fd) == 0 && written;
  if (written && rename(temp.c_str(), aFileName.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// Runs aArguments[0] as a path, with no PATH search, in this process's environment and waits for
// it, retrying on EINTR. It returns the exit code, or -1 when spawning fails or the child ends by
// a signal.
int RunProgram(const std::vector<std::string>& aArguments) {
  std::vector<char*> argv;
  for (const auto& argument : aArguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// fBus is opened from fOptions, which is declared, and so initialised, before it.
TSystemdServiceManager::TSystemdServiceManager(std::string aName, TSystemdOptions aOptions)
    : fName(std::move(aName)), fOptions(std::move(aOptions)), fBus(OpenBus(fOptions.BusAddress)) {}

TSystemdServiceManager::~TSystemdServiceManager() { sd_bus_flush_close_unref(fBus); }

TServiceState TSystemdServiceManager::GetState() {
  if (!fBus) return ssErrorRetrievingState;
  TBusError error;
  TBusMessage reply;
  // LoadUnit yields the unit's object path even for an unknown name; that unit's LoadState then
  // reads "not-found".
  if (sd_bus_call_method(fBus, kDestination, kManagerPath, kManagerInterface, "LoadUnit", &error.Error, &reply.Message,
                         "s", UnitName().c_str()) < 0)
    return ssErrorRetrievingState;
  const char* path = nullptr;
  if (sd_bus_message_read(reply.Message, "o", &path) < 0) return ssErrorRetrievingState;
  return ServiceStateFromSystemd(GetUnitProperty(fBus, path, "LoadState"), GetUnitProperty(fBus, path, "ActiveState"));
}

// A failing step stops the next one without a message; the caller learns the outcome only from
// GetState.
void TSystemdServiceManager::Create(const TServiceDefinition& aDefinition) {
  if (!fBus) return;
  if (!EnsureServiceUser(aDefinition.Name, aDefinition.DisplayName)) return;
  if (!WriteFileAtomically(fOptions.UnitFolder + UnitName(), SystemdUnitText(aDefinition))) return;
  Reload();
}

// "replace" lets this job replace a conflicting job already queued for the unit.
void TSystemdServiceManager::Stop() { CallManager("StopUnit", "replace"); }

void TSystemdServiceManager::Start() { CallManager("StartUnit", "replace"); }

void TSystemdServiceManager::Delete() {
  // Only the unit that "install" wrote; a packaged unit belongs to the package manager.
  std::string unit = UnitName();
  std::string fileName = fOptions.UnitFolder + unit;
  struct stat status {};
  // lstat does not follow a link, so a symbolic link or a missing file leaves everything
  // untouched.
  if (!fBus || lstat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // An administrator may have enabled it at boot; leave no dangling links behind.
  char* units[] = {unit.data(), nullptr};
  TBusError error;
  TBusMessage call, reply;
  // The trailing false asks for a persistent disable, not a runtime-only one. Its outcome is
  // ignored, and the file is removed either way.
  if (sd_bus_message_new_method_call(fBus, &call.Message, kDestination, kManagerPath, kManagerInterface,
                                     "DisableUnitFiles") >= 0 &&
      sd_bus_message_append_strv(call.Message, units) >= 0 && sd_bus_message_append(call.Message, "b", 0) >= 0)
    sd_bus_call(fBus, call.Message, 0, &error.Error, &reply.Message);
  unlink(fileName.c_str());
  Reload();
}

bool TSystemdServiceManager::CallManager(const char* aMethod, const char* aMode) {
  if (!fBus) return false;
  TBusError error;
  TBusMessage reply;
  int result = sd_bus_call_method(fBus, kDestination, kManagerPath, kManagerInterface, aMethod, &error.Error,
                                  &reply.Message, "ss", UnitName().c_str(), aMode);
  if (result < 0) Log().Warning("{} {}: {}", "main", aMethod, UnitName(), error.Message());
  return result >= 0;
}

void TSystemdServiceManager::Reload() {
  TBusError error;
  TBusMessage reply;
  if (sd_bus_call_method(fBus, kDestination, kManagerPath, kManagerInterface, "Reload", &error.Error, &reply.Message,
                         "") < 0)
    Log().Warning("Reload: {}", "main", error.Message());
}

TServiceState ServiceStateFromSystemd(const std::string& aLoadState, const std::string& aActiveState) {
  // Empty words mean a property could not be read. "not-found" is checked before the active state,
  // so ("loaded", "failed") gives ssStopped, while an unknown word such as "maintenance" gives
  // ssErrorRetrievingState.
  if (aLoadState.empty() || aActiveState.empty()) return ssErrorRetrievingState;
  if (aLoadState == "not-found") return ssNotInstalled;
  if (aActiveState == "active") return ssRunning;
  if (aActiveState == "reloading") return ssResuming;
  if (aActiveState == "inactive" || aActiveState == "failed") return ssStopped;
  if (aActiveState == "activating") return ssStarting;
  if (aActiveState == "deactivating") return ssStopping;
  return ssErrorRetrievingState;
}

bool EnsureServiceUser(const std::string& aName, const std::string& aComment) {
  if (getpwnam(aName.c_str())) return true;
  // The outcome of useradd is not checked; the second lookup decides, so a user that someone else
  // made meanwhile also counts.
  RunProgram({"/usr/sbin/useradd", "--system", "--user-group", "--home-dir", "/var/lib/" + aName, "--no-create-home",
              "--shell", "/usr/sbin/nologin", "--comment", aComment, aName});
  return getpwnam(aName.c_str()) != nullptr;
}

std::string SystemdUnitText(const TServiceDefinition& aDefinition) {
  const std::string& name = aDefinition.Name;
  std::string command = UnitArgument(aDefinition.ExecutablePath);
  for (const auto& argument : aDefinition.Arguments) command.append(" ").append(UnitArgument(argument));
  // A program built in a home folder must stay reachable; the sandbox hides home folders otherwise.
  const std::string& path = aDefinition.ExecutablePath;
  // ProtectHome=yes would hide these folders from the service; for a program inside them they are
  // made read-only instead.
  bool inHome = UnderFolder(path, "/home/") || UnderFolder(path, "/root/") || UnderFolder(path, "/run/user/");
  // User, group and the state, cache and logs folders all take the service name, and the KESTREL_
  // variables point at those folders. The SIGHUP sent by ExecReload makes RunService rebuild the
  // web server.
  std::string text =
      "[Unit]\n"
      "Description=" + aDefinition.DisplayName + "\n"
      "After=network-online.target cups.service\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" + command + "\n"
      "ExecReload=/bin/kill -HUP $MAINPID\n"
      "Restart=on-failure\n"
      "RestartSec=5\n"
      "User=" + name + "\n"
      "Group=" + name + "\n"
      "StateDirectory=" + name + "\n"
      "CacheDirectory=" + name + "\n"
      "LogsDirectory=" + name + "\n"
      "Environment=KESTREL_DATA_DIR=/var/lib/" + name + " KESTREL_TEMP_DIR=/var/cache/" + name +
      " KESTREL_LOG_DIR=/var/log/" + name + "\n"
      "NoNewPrivileges=yes\n"
      "ProtectSystem=strict\n"
      "ProtectHome=" + (inHome ? "read-only" : "yes") + "\n"
      "PrivateTmp=yes\n"
      "ProtectKernelTunables=yes\n"
      "ProtectControlGroups=yes\n"
      "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
      "# No capabilities. For a port below 1024 add, with \"systemctl edit " + name + "\":\n"
      "#   CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
      "#   AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
      "CapabilityBoundingSet=\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}
