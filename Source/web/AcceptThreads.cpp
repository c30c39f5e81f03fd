#include "web/AcceptThreads.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include "host/Logger.h"

namespace {

constexpr const char* kTag = "webserver";
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr auto kStallCheck = std::chrono::milliseconds(10);
constexpr int kQuietChecks = 100;  // a second without a request: the supervisor sleeps until the next one

// Errors of the connection being accepted, not of the listener (see accept(2) on Linux).
bool ConcernsOnlyTheConnection(int aError) {
  switch (aError) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

}  // namespace

TAcceptThreads::TAcceptThreads(int aListener, int aFirstThreads, int aMaxThreads, TOnAccept aOnAccept)
    : fListener(aListener), fMaxThreads(static_cast<size_t>(std::max({1, aFirstThreads, aMaxThreads}))),
      fOnAccept(std::move(aOnAccept)) {
  std::lock_guard lock(fMutex);
  for (int i = 0; i < std::max(1, aFirstThreads); ++i) StartThread();
  fSupervisor = std::thread([this] { Supervise(); });
}

void TAcceptThreads::StartThread() {
  fWaiting++;
  fThreads.emplace_back([this] { Run(); });
}

// Every thread busy, connections waiting, and not one served since the last look: the threads are stuck in
// slow requests, and one more is needed.
void TAcceptThreads::Supervise() {
  std::unique_lock lock(fMutex);
  unsigned long served = fServed;
  int quietChecks = 0;
  while (!fStopping) {
    if (quietChecks >= kQuietChecks) {
      SleepUntilAConnection(lock);
      quietChecks = 0;
      served = fServed;
      continue;
    }
    if (fStopSignal.wait_for(lock, kStallCheck, [this] { return fStopping.load(); })) return;
    const bool progress = fServed != served;
    served = fServed;
    const bool stalled = fWaiting == 0 && !progress && ConnectionsWaiting();
    if (stalled && fThreads.size() < fMaxThreads) StartThread();
    quietChecks = progress || fWaiting == 0 ? 0 : quietChecks + 1;
  }
}

// A thread that leaves accept after fSupervisorAsleep is set wakes the supervisor (Run); one that left just
// before has lowered fWaiting already, which the condition sees.
void TAcceptThreads::SleepUntilAConnection(std::unique_lock<std::mutex>& aLock) {
  fSupervisorAsleep = true;
  fStopSignal.wait(aLock,
                   [this] { return fStopping || !fSupervisorAsleep || fWaiting != static_cast<int>(fThreads.size()); });
  fSupervisorAsleep = false;
}

bool TAcceptThreads::ConnectionsWaiting() const {
  pollfd listener{fListener, POLLIN, 0};
  return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN);
}

TAcceptThreads::~TAcceptThreads() {
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fStopSignal.notify_all();
  // On Linux this wakes every thread waiting in accept (which then fails with EINVAL).
  ::shutdown(fListener, SHUT_RD);
  // No thread starts once fStopping is set and the supervisor is gone, so fThreads no longer changes.
  fSupervisor.join();
  for (auto& thread : fThreads) thread.join();
}

void TAcceptThreads::Run() {
  while (!fStopping) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    TFileDescriptor connection(
        ::accept4(fListener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection.Get() < 0) {
      OnAcceptError(errno);
      continue;
    }
    if (fStopping) return;
    fWaiting--;
    if (fSupervisorAsleep && fSupervisorAsleep.exchange(false)) {
      std::lock_guard lock(fMutex);
      fStopSignal.notify_all();
    }
    try {
      fOnAccept(std::move(connection), peer, length);
    } catch (const std::exception& error) {
      Log().Error("Serving a connection failed: {}", kTag, error.what());
    }
    fServed++;
    fWaiting++;
  }
}

void TAcceptThreads::OnAcceptError(int aError) {
  if (fStopping || ConcernsOnlyTheConnection(aError)) return;
  std::unique_lock lock(fMutex);
  if (fReportedErrors.insert(aError).second)
    Log().Error("Accepting a connection failed: {}; retrying", kTag, std::system_category().message(aError));
  // Out of descriptors or buffers: pause so the loop does not spin, and never stop listening.
  fStopSignal.wait_for(lock, kRetryPause, [this] { return fStopping.load(); });
}
