#include "output/TempFileJanitor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <unordered_map>

#include "host/Logger.h"

namespace fs = std::filesystem;

namespace {

// What the service writes into the temporary folder: speech, QR pictures and QR documents.
bool IsGeneratedFile(const fs::path& aPath) {
  static const std::array<std::string, 3> kExtensions = {".wav", ".jpg", ".pdf"};
  std::string extension = aPath.extension().string();
  for (const std::string& generated : kExtensions)
    if (extension == generated) return true;
  return false;
}

// Refreshing and removing a generated file never interleave, so a page never refers to a file just removed.
std::mutex& GeneratedFilesLock() {
  static std::mutex lock;
  return lock;
}

// Files refreshed a moment ago, guarded by GeneratedFilesLock. Every page names the same few prompts;
// touching the file each time costs two system calls under the lock, yet a time set within the last minute is
// still far from the limit of any sweep (an hour at the least).
class TRecentRefreshes {
 public:
  bool Contains(const std::string& aFileName, std::chrono::steady_clock::time_point aNow) const {
    auto found = fTimes.find(aFileName);
    return found != fTimes.end() && aNow - found->second < kFresh;
  }

  void Add(const std::string& aFileName, std::chrono::steady_clock::time_point aNow) {
    if (fTimes.size() >= kMaxFiles)
      std::erase_if(fTimes, [&](const auto& aEntry) { return aNow - aEntry.second >= kFresh; });
    if (fTimes.size() >= kMaxFiles) fTimes.clear();
    fTimes[aFileName] = aNow;
  }

  void Remove(const std::string& aFileName) { fTimes.erase(aFileName); }

 private:
  static constexpr auto kFresh = std::chrono::minutes(1);
  static constexpr size_t kMaxFiles = 4096;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> fTimes;
};

TRecentRefreshes& RecentRefreshes() {
  static TRecentRefreshes recent;
  return recent;
}

}  // namespace

TTempFileJanitor::TTempFileJanitor(std::string aFolder, std::chrono::hours aRetention,
                                   std::chrono::milliseconds aInterval)
    : fFolder(std::move(aFolder)), fRetention(aRetention), fInterval(aInterval) {
  fThread = std::jthread([this](std::stop_token aStop) { Run(aStop); });
}

TTempFileJanitor::~TTempFileJanitor() {
  fThread.request_stop();  // wakes the wait below through its stop token
  fThread.join();
}

void TTempFileJanitor::Run(std::stop_token aStop) {
  while (!aStop.stop_requested()) {
    int removed = Sweep(fFolder, fRetention);
    if (removed > 0)
      Log().Info("Removed {} generated files older than {} hours", "webserver", removed, fRetention.count());
    std::unique_lock lock(fLock);
    fWake.wait_for(lock, aStop, fInterval, [] { return false; });
  }
}

int TTempFileJanitor::Sweep(const std::string& aFolder, std::chrono::hours aRetention) {
  // Beyond a century the limit would overflow the clock's range; such a setting means "keep everything".
  if (aRetention.count() <= 0 || aRetention > std::chrono::hours(24 * 365 * 100)) return 0;
  const fs::file_time_type limit = fs::file_time_type::clock::now() - aRetention;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(aFolder, error), end; !error && it != end; it.increment(error)) {
    std::error_code fileError;
    // symlink_status: a link is not a generated file, whatever it points to.
    if (!fs::is_regular_file(it->symlink_status(fileError)) || !IsGeneratedFile(it->path())) continue;
    fs::file_time_type written = fs::last_write_time(it->path(), fileError);
    if (fileError || written >= limit) continue;
    if (RemoveIfOlderThan(it->path().string(), limit)) ++removed;
  }
  return removed;
}

bool TTempFileJanitor::RefreshFile(const std::string& aFileName) {
  std::lock_guard lock(GeneratedFilesLock());
  const auto now = std::chrono::steady_clock::now();
  if (RecentRefreshes().Contains(aFileName, now)) return true;
  struct stat info {};
  if (::lstat(aFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (::utimensat(AT_FDCWD, aFileName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return false;
  RecentRefreshes().Add(aFileName, now);
  return true;
}

bool TTempFileJanitor::RemoveIfOlderThan(const std::string& aFileName, fs::file_time_type aLimit) {
  std::lock_guard lock(GeneratedFilesLock());
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(aFileName, error))) return false;
  fs::file_time_type written = fs::last_write_time(aFileName, error);
  if (error || written >= aLimit) return false;
  RecentRefreshes().Remove(aFileName);
  return fs::remove(aFileName, error);
}
