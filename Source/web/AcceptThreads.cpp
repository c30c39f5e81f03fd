#include "web/AcceptThreads.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include "host/Logger.h"

namespace {

constexpr const char* kTag = "webserver";
constexpr auto kRetryPause = std::chrono::milliseconds(100);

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
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

TAcceptThreads::TAcceptThreads(int aListener, int aThreads, TOnAccept aOnAccept)
    : fListener(aListener), fOnAccept(std::move(aOnAccept)) {
  for (int i = 0; i < aThreads; ++i) fThreads.emplace_back([this] { Run(); });
}

TAcceptThreads::~TAcceptThreads() {
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fStopSignal.notify_all();
  // On Linux this wakes every thread waiting in accept (which then fails with EINVAL).
  ::shutdown(fListener, SHUT_RD);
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
    try {
      fOnAccept(std::move(connection), peer, length);
    } catch (const std::exception& error) {
      Log().Error("Serving a connection failed: {}", kTag, error.what());
    }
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
