/*
 * Answers host questions from the environment, /proc/self/exe and POSIX calls: folders, names, new
 * GUIDs and local time. Every folder function returns a trailing '/'. The data and temp folders
 * end in the maker's and the product's folder names taken from Project(). ForceFolders and
 * OpenMissingStandardDescriptors change the filesystem or the descriptor table.
 */
#include "host/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/ProjectDef.h"

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(std::string aFolder) {
  // "" becomes "/" and "/var/lib/" stays as it is.
  if (aFolder.empty() || aFolder.back() != '/') aFolder += '/';
  return aFolder;
}

std::string EnvOr(const char* aName, const std::string& aDefault) {
  const char* value = std::getenv(aName);
  // An empty variable counts as unset.
  return value && *value ? std::string(value) : aDefault;
}

std::string CompanyProductFolder(const std::string& aBase) {
  // Base "/tmp" gives "/tmp/<company name>/<normalized product name>/".
  return WithSeparator(WithSeparator(WithSeparator(aBase) + Project().Company->Name) + Project().Product->NormalizeName);
}

fs::path ExecutablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, a fixed file name in the current folder is used, so ProgramFolder
  // and ProgramName still answer.
  return error ? fs::current_path() / "kestrel-rude" : path;
}

}  // namespace

std::string ProgramFolder() { return WithSeparator(ExecutablePath().parent_path().string()); }

std::string ExecutableFile() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? "" : path.string();
}

std::string LogFolder() { return WithSeparator(EnvOr("KESTREL_LOG_DIR", ProgramFolder())); }

std::string ProgramName() { return ExecutablePath().stem().string(); }

std::string DataFolder() {
  if (const char* dir = std::getenv("KESTREL_DATA_DIR"); dir && *dir) return WithSeparator(dir);
  // Without XDG_DATA_HOME the base is $HOME/.local/share; without HOME as well, /tmp/.local/share.
  std::string base = geteuid() == 0 ? "/var/lib" : EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
  return CompanyProductFolder(base);
}

std::string TempFolder() {
  if (const char* dir = std::getenv("KESTREL_TEMP_DIR"); dir && *dir) return WithSeparator(dir);
  return CompanyProductFolder(EnvOr("TMPDIR", "/tmp"));
}

std::string ComputerName() {
  char buffer[256] = {};
  // The zeroed buffer and the size minus one keep the name terminated even when gethostname
  // truncates it.
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return "";
  std::string name(buffer);
  // With no dot, find returns npos and the whole name is kept.
  name = name.substr(0, name.find('.'));
  return name.substr(0, 15);
}

std::string NewGuidHex() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  std::string result;
  // unparse gives 36 characters; dropping the four hyphens leaves 32.
  for (const char* c = text; *c; ++c)
    if (*c != '-') result += *c;
  return result;
}

std::string NewGuidBraced() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  // Appended piece by piece: "{" + std::string(...) trips GCC 12's -Wrestrict false positive at -O3.
  std::string result;
  // 36 characters plus the two braces.
  result.reserve(38);
  result += '{';
  result += text;
  result += '}';
  return result;
}

void ForceFolders(const std::string& aFolder) {
  // Folder by folder, so that each one made here gets owner-only rights from the start and existing
  // folders keep theirs.
  fs::path prefix;
  // "/a/b/" yields "/", "a", "b" and an empty last part; the prefix grows through "/", "/a" and
  // "/a/b".
  for (const fs::path& part : fs::path(aFolder)) {
    prefix /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    // Stops at the first failure other than an existing folder; parts after it are not made.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // F_GETFD succeeds on an open descriptor; only EBADF marks one as closed.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free number, which is this one; 0 is opened for reading, 1 and 2 for writing.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Lower numbers are open by this point, so another number only comes back from an unexpected
    // state and is closed.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

TLocalTime ToLocalTime(std::chrono::system_clock::time_point aMoment) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(aMoment);
  // The milliseconds within the current second.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(aMoment.time_since_epoch()).count() % 1000;
  TLocalTime local{};
  // The reentrant form writes into the caller's struct instead of shared storage.
  localtime_r(&seconds, &local.Time);
  local.Milliseconds = static_cast<int>(millis);
  return local;
}
