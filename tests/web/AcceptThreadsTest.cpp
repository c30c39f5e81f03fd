#include "web/AcceptThreads.h"

#include "host/Logger.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A blocking socket listening on a free loopback port.
struct TListener {
  TFileDescriptor Socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in Address{};

  TListener() {
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(Address);
    if (::bind(Socket.Get(), reinterpret_cast<sockaddr*>(&Address), length) != 0 ||
        ::getsockname(Socket.Get(), reinterpret_cast<sockaddr*>(&Address), &length) != 0 ||
        ::listen(Socket.Get(), SOMAXCONN) != 0)
      std::abort();
  }
};

bool Connect(int aSocket, const sockaddr_in& aAddress) {
  return ::connect(aSocket, reinterpret_cast<const sockaddr*>(&aAddress), sizeof(aAddress)) == 0;
}

// The "ok" that every connection gets.
bool GotOk(int aSocket) {
  char answer[2] = {};
  return ::recv(aSocket, answer, 2, MSG_WAITALL) == 2 && std::string(answer, 2) == "ok";
}

// Every connection gets "ok"; the accepted sockets stay open until the test lets them go.
struct TKeeper {
  std::mutex Mutex;
  std::vector<TFileDescriptor> Kept;

  TAcceptThreads::TOnAccept OnAccept() {
    return [this](TFileDescriptor aConnection, const sockaddr_storage&, socklen_t) {
      (void)::send(aConnection.Get(), "ok", 2, MSG_NOSIGNAL);
      std::lock_guard lock(Mutex);
      Kept.push_back(std::move(aConnection));
    };
  }
  void CloseAll() {
    std::lock_guard lock(Mutex);
    Kept.clear();
  }
};

struct TStderrLog : ILogWriter {
  void Write(TLogLevel, std::string_view aMessage, std::string_view) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(aMessage.size()), aMessage.data());
  }
};

TEST(AcceptThreadsTest, ServesConnectionsAndStopsWhileThreadsWait) {
  TListener listener;
  TKeeper keeper;
  {
    TAcceptThreads threads(listener.Socket.Get(), 3, 3, keeper.OnAccept());
    for (int i = 0; i < 8; ++i) {
      TFileDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_TRUE(Connect(client.Get(), listener.Address));
      EXPECT_TRUE(GotOk(client.Get()));
    }
  }  // must return although every thread waits in accept
  EXPECT_EQ(keeper.Kept.size(), 8u);
}

// Each connection is held by its thread until the test opens the gate, as a request waiting for NAV would be.
struct TGate {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Open = false;
  int Holding = 0;

  TAcceptThreads::TOnAccept OnAccept() {
    return [this](TFileDescriptor aConnection, const sockaddr_storage&, socklen_t) {
      std::unique_lock lock(Mutex);
      Holding++;
      Changed.notify_all();
      Changed.wait(lock, [this] { return Open; });
      (void)::send(aConnection.Get(), "ok", 2, MSG_NOSIGNAL);
    };
  }
  bool WaitForHolding(int aCount) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Holding >= aCount; });
  }
  int HoldingNow() {
    std::lock_guard lock(Mutex);
    return Holding;
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Open = true;
    Changed.notify_all();
  }
};

// Also after a quiet second and more, when the supervisor sleeps until the next connection.
class AcceptThreadsGrowthTest : public ::testing::TestWithParam<int> {};

TEST_P(AcceptThreadsGrowthTest, StartsAThreadWhileAllServeUpToTheLimit) {
  TListener listener;
  TGate gate;
  TAcceptThreads threads(listener.Socket.Get(), 1, 2, gate.OnAccept());
  usleep(GetParam() * 1000);
  std::vector<TFileDescriptor> clients;
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(Connect(clients.back().Get(), listener.Address));
  }
  // The first thread holds one connection; the thread it started takes the second.
  EXPECT_TRUE(gate.WaitForHolding(2));
  usleep(200 * 1000);
  EXPECT_EQ(gate.HoldingNow(), 2);  // no third thread: the limit is two
  gate.Release();
  for (auto& client : clients) EXPECT_TRUE(GotOk(client.Get()));
}

INSTANTIATE_TEST_SUITE_P(Busy, AcceptThreadsGrowthTest, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(AfterAQuietSecond, AcceptThreadsGrowthTest, ::testing::Values(1300));

// Runs in a child process: lowers the open-file limit so that accept fails for the second connection while it
// waits in the backlog. The listener must retry and serve it once a descriptor is free. 0 when it did.
int ServeAfterRunningOutOfDescriptors() {
  SetLog(std::make_unique<TStderrLog>());
  TListener listener;
  TKeeper keeper;
  TFileDescriptor first(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  TFileDescriptor second(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  TAcceptThreads threads(listener.Socket.Get(), 1, 1, keeper.OnAccept());  // before the limit: a thread needs files
  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(second.Get() + 2);  // room for exactly one accepted socket
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 2;
  int result = 0;
  if (!Connect(first.Get(), listener.Address) || !GotOk(first.Get())) result = 3;
  if (result == 0 && !Connect(second.Get(), listener.Address)) result = 4;
  usleep(300 * 1000);  // accept fails for the second connection, and is retried
  keeper.CloseAll();   // ends the first connection and frees its descriptor
  if (result == 0 && !GotOk(second.Get())) result = 5;
  setrlimit(RLIMIT_NOFILE, &original);
  return result;
}

TEST(AcceptThreadsTest, KeepsAcceptingAfterRunningOutOfDescriptors) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);
        std::exit(ServeAfterRunningOutOfDescriptors());
      },
      ::testing::ExitedWithCode(0), "Accepting a connection failed: Too many open files; retrying");
}

}  // namespace
