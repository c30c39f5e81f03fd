// Keeps the temporary folder from filling up: removes the files the service generates there (.wav, .jpg,
// .pdf) once they are older than the retention period. Sessions files, page logs, any other file and every
// subfolder are left alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class TTempFileJanitor {
 public:
  // Sweeps aFolder at once and then every aInterval on a thread of its own. A retention of zero hours or less,
  // or of more than a century, keeps every file.
  TTempFileJanitor(std::string aFolder, std::chrono::hours aRetention,
                   std::chrono::milliseconds aInterval = std::chrono::hours(1));
  // Stops the thread, interrupting its wait, and joins it.
  ~TTempFileJanitor();
  TTempFileJanitor(const TTempFileJanitor&) = delete;
  TTempFileJanitor& operator=(const TTempFileJanitor&) = delete;

  // One pass over aFolder: removes generated files last written before now - aRetention and returns how many.
  // Errors (a missing folder, a file in use elsewhere) skip the file or the pass; they are never raised.
  static int Sweep(const std::string& aFolder, std::chrono::hours aRetention);

  // A page is about to use the generated file aFileName: sets its time to now. False when there is no regular
  // file of that name (a link is never touched). The file is then safe from a sweep for a whole retention period.
  // A file refreshed within the last minute is taken as it is, without looking at it again.
  static bool RefreshFile(const std::string& aFileName);
  // Removes aFileName when it is still a regular file last written before aLimit. Re-reads the time under the
  // lock RefreshFile takes, so a file refreshed after a sweep judged it old stays.
  static bool RemoveIfOlderThan(const std::string& aFileName, std::filesystem::file_time_type aLimit);

 private:
  void Run(std::stop_token aStop);

  const std::string fFolder;
  const std::chrono::hours fRetention;
  const std::chrono::milliseconds fInterval;
  std::mutex fLock;
  std::condition_variable_any fWake;
  std::jthread fThread;  // last: started after, and stopped before, everything it uses
};
