#include "app/LoginThrottle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A throttle on a clock the test moves by hand.
struct TThrottleFixture {
  explicit TThrottleFixture(TLoginThrottleSettings aSettings = {})
      : Throttle(aSettings, [this] { return Now; }) {}
  void Fail(int aTimes, const std::string& aUser = "lager1", const std::string& aAddress = "10.0.0.1") {
    for (int i = 0; i < aTimes; ++i) Throttle.Failed(aUser, aAddress);
  }
  std::chrono::steady_clock::time_point Now{1h};
  TLoginThrottle Throttle;
};

}  // namespace

TEST(LoginThrottle, FifthFailureLocksTheNameForAMinuteThenDoublingUpToTheLimit) {
  TThrottleFixture f;
  f.Fail(4);
  EXPECT_FALSE(f.Throttle.IsLocked("lager1", "10.0.0.9"));
  f.Fail(1);
  EXPECT_TRUE(f.Throttle.IsLocked("LAGER1", "10.0.0.9"));  // any letter case, any address
  EXPECT_FALSE(f.Throttle.IsLocked("lager2", "10.0.0.9"));

  // Each further failure right after a lock ends locks again, for twice as long, at most 15 minutes.
  for (auto lock : {1min, 2min, 4min, 8min, 15min, 15min}) {
    f.Now += lock - 1s;
    EXPECT_TRUE(f.Throttle.IsLocked("lager1", "")) << lock.count();
    f.Now += 1s;
    EXPECT_FALSE(f.Throttle.IsLocked("lager1", "")) << lock.count();
    f.Fail(1);
  }
}

TEST(LoginThrottle, OnlyFailuresWithinFiveMinutesCount) {
  TThrottleFixture f;
  for (int i = 0; i < 10; ++i) {
    f.Fail(1);
    f.Now += 76s;  // four failures in any five minutes
  }
  EXPECT_FALSE(f.Throttle.IsLocked("lager1", ""));
}

TEST(LoginThrottle, SuccessClearsTheNameButNotTheAddress) {
  TThrottleFixture f;
  f.Fail(4);
  f.Throttle.Succeeded("LAGER1");
  f.Fail(4);
  EXPECT_FALSE(f.Throttle.IsLocked("lager1", ""));

  f.Fail(19, "x", "10.0.0.2");
  f.Fail(1, "y", "10.0.0.2");  // 20 from one address, whatever the names
  f.Throttle.Succeeded("y");
  EXPECT_TRUE(f.Throttle.IsLocked("someone", "10.0.0.2"));
  EXPECT_FALSE(f.Throttle.IsLocked("someone", "10.0.0.3"));
}

TEST(LoginThrottle, LimitZeroTurnsItOff) {
  TThrottleFixture f({.UserLimit = 0});
  f.Fail(100);
  EXPECT_FALSE(f.Throttle.IsLocked("lager1", "10.0.0.1"));
  EXPECT_EQ(f.Throttle.UserEntries(), 0u);
}

TEST(LoginThrottle, MemoryStaysBoundedUnderAFloodOfNames) {
  TThrottleFixture f({.MaxEntries = 100});
  f.Fail(5, "victim");
  for (int i = 0; i < 1000; ++i) f.Fail(1, "guess" + std::to_string(i), "10.1." + std::to_string(i));
  EXPECT_LE(f.Throttle.UserEntries(), 100u);
  EXPECT_LE(f.Throttle.AddressEntries(), 100u);
  f.Now += 10min;  // stale entries make room first
  f.Fail(1, "late");
  EXPECT_LE(f.Throttle.UserEntries(), 100u);
}
