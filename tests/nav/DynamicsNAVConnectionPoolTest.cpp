// The shared pool of NAV connections on its own: which handle a call gets, and how idle ones are bounded.
#include "nav/DynamicsNAVConnectionPool.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string kNAV = "http://nav:7047";

}  // namespace

TEST(NAVConnectionPool, ReusesOnlyForTheSameAddressAndCredentials) {
  TNAVConnectionPool pool;
  CURL* older = nullptr;
  CURL* newer = nullptr;
  {
    auto first = pool.Acquire(kNAV, "ANNA", "pw");
    auto second = pool.Acquire(kNAV, "ANNA", "pw");  // in use at the same time: a handle of its own
    ASSERT_NE(first.Handle(), second.Handle());
    older = second.Handle();  // the later-declared lease goes back first
    newer = first.Handle();
    first.Keep();
    second.Keep();
  }
  EXPECT_EQ(pool.IdleCount(), 2u);
  {
    auto again = pool.Acquire(kNAV, "ANNA", "pw");
    EXPECT_EQ(again.Handle(), newer);  // the most recently used: its connection is the warmest
    again.Keep();
  }
  struct {
    const char* Origin;
    const char* User;
    const char* Password;
  } others[] = {{"http://nav:7047", "ANNA", "other"}, {"http://nav:7047", "BERT", "pw"}, {"http://nav:7048", "ANNA", "pw"}};
  for (const auto& other : others) {
    auto lease = pool.Acquire(other.Origin, other.User, other.Password);
    EXPECT_NE(lease.Handle(), older) << other.Origin << " " << other.User << " " << other.Password;
    EXPECT_NE(lease.Handle(), newer) << other.Origin << " " << other.User << " " << other.Password;
  }
  EXPECT_EQ(pool.IdleCount(), 2u);
  { auto failed = pool.Acquire(kNAV, "ANNA", "pw"); }  // not kept: closed, as after a failure or a 401
  EXPECT_EQ(pool.IdleCount(), 1u);
}

TEST(NAVConnectionPool, IdleHandlesAreBoundedAndReaped) {
  TNAVConnectionPool bounded({2, 1h});
  {
    auto a = bounded.Acquire(kNAV, "A", "pw"), b = bounded.Acquire(kNAV, "B", "pw"), c = bounded.Acquire(kNAV, "C", "pw");
    a.Keep();
    b.Keep();
    c.Keep();
  }
  EXPECT_EQ(bounded.IdleCount(), 2u);

  TNAVConnectionPool reaped({8, 50ms});
  { reaped.Acquire(kNAV, "A", "pw").Keep(); }
  EXPECT_EQ(reaped.IdleCount(), 1u);
  std::this_thread::sleep_for(60ms);
  auto other = reaped.Acquire(kNAV, "B", "pw");
  EXPECT_EQ(reaped.IdleCount(), 0u);
}

TEST(NAVConnectionPool, LearntAuthenticationIsKeptPerAddress) {
  TNAVConnectionPool pool;
  EXPECT_EQ(pool.LearntAuth(kNAV), CURLAUTH_NONE);
  pool.Learn(kNAV, CURLAUTH_DIGEST);
  EXPECT_EQ(pool.LearntAuth(kNAV), CURLAUTH_DIGEST);
  EXPECT_EQ(pool.LearntAuth("http://nav:7048"), CURLAUTH_NONE);
}
