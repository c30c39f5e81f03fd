// Writes a sessions file in the background after changes, so that a request never waits for a
// whole file to be written. Changes that arrive while a write runs, or within the pause after it,
// are gathered into one more write. Pending changes are written at the latest when the saver is
// destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TSessionSaver {
 public:
  using TSaveFunction = std::function<void()>;

  // aSave writes the file and throws on failure; aPause is the least time between two background writes.
  TSessionSaver(TSaveFunction aSave, std::chrono::milliseconds aPause);
  // Writes what is pending (failures are logged), then stops the thread.
  ~TSessionSaver();
  TSessionSaver(const TSessionSaver&) = delete;
  TSessionSaver& operator=(const TSessionSaver&) = delete;

  // Marks the file as out of date; returns at once.
  void Changed();
  // Writes now on the calling thread, whether or not something changed; failures throw.
  void SaveNow();
  // True while a change has not been written yet.
  bool Pending() const;

 private:
  void Run();

  TSaveFunction fSave;
  std::chrono::milliseconds fPause;
  mutable std::mutex fLock;
  std::condition_variable fWake;
  bool fPending = false;
  bool fStopping = false;
  std::string fLastError;  // the failure last logged, so a lasting one is logged once
  std::thread fThread;     // last: starts after everything above exists
};
