// Threads that wait in the kernel's accept on one listening socket and serve what they accept. The kernel wakes
// one waiting thread per connection, so the thread that accepted a connection can read and answer its request
// without handing it to another thread. Few threads are best: the kernel wakes the one that has waited longest.
// So while all of them serve requests, a new connection waits in the backlog; only when none of them has
// finished a request for a while (a slow NAV, say) does a supervisor start another one, up to a limit.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/FileAccess.h"

class TAcceptThreads {
 public:
  // Runs on an accepting thread with a new connection (non-blocking, closed on exec) and its peer's address.
  // It serves the connection or hands it on; an exception is logged.
  using TOnAccept = std::function<void(TFileDescriptor aConnection, const sockaddr_storage& aPeer, socklen_t aLength)>;

  // aListener is a blocking socket that listens already; it stays the caller's. aFirstThreads start at once;
  // more start as needed, up to aMaxThreads in all.
  TAcceptThreads(int aListener, int aFirstThreads, int aMaxThreads, TOnAccept aOnAccept);
  // Stops accepting and waits for the threads, including those serving a connection.
  ~TAcceptThreads();
  TAcceptThreads(const TAcceptThreads&) = delete;
  TAcceptThreads& operator=(const TAcceptThreads&) = delete;

 private:
  void StartThread();  // under fMutex
  void Run();
  void Supervise();
  void SleepUntilAConnection(std::unique_lock<std::mutex>& aLock);
  bool ConnectionsWaiting() const;
  // A failed accept never ends a thread: one that concerns only the connection is passed over, others (out of
  // descriptors or memory) are logged once per kind and retried after a pause.
  void OnAcceptError(int aError);

  const int fListener;
  const size_t fMaxThreads;
  const TOnAccept fOnAccept;
  std::mutex fMutex;  // guards fStopping's change, fReportedErrors and fThreads
  std::condition_variable fStopSignal;
  std::atomic<bool> fStopping{false};
  std::atomic<int> fWaiting{0};                // threads in accept, or about to be
  std::atomic<unsigned long> fServed{0};       // connections served so far
  std::atomic<bool> fSupervisorAsleep{false};  // after a quiet second, until the next connection
  std::set<int> fReportedErrors;
  std::vector<std::thread> fThreads;
  std::thread fSupervisor;
};
