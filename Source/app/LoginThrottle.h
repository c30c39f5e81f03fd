// Slows password guessing: counts failed logins per user name and per client address, and locks a
// name or address out for a while once it has failed too often within a few minutes. The lock
// spares NAV the guesses and keeps NAV's Windows accounts from being locked by its own policy.
// One throttle serves all environments (they share NAV's users). fLock guards all state.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TLoginThrottleSettings {
  int UserLimit = 5;       // failures of one user name within Window; 0 turns the throttle off
  int AddressLimit = 20;   // failures from one client address within Window; 0 turns that count off
  std::chrono::minutes Window{5};
  std::chrono::minutes FirstLock{1};  // doubles with each further lock of the same name or address
  std::chrono::minutes MaxLock{15};
  size_t MaxEntries = 10000;          // per kind; the stalest entries go first when full
};

class TLoginThrottle {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  using TClock = std::function<TTimePoint()>;

  explicit TLoginThrottle(TLoginThrottleSettings aSettings, TClock aClock = &std::chrono::steady_clock::now);

  bool Enabled() const { return fSettings.UserLimit > 0; }
  // True while the user name (any letter case) or the address is locked out.
  bool IsLocked(const std::string& aUsername, const std::string& aAddress);
  // A login that NAV refused.
  void Failed(const std::string& aUsername, const std::string& aAddress);
  // A login NAV accepted: the user name starts afresh.
  void Succeeded(const std::string& aUsername);

  // Entries held, for tests of the memory bound.
  size_t UserEntries() const;
  size_t AddressEntries() const;

 private:
  struct TEntry {
    std::vector<TTimePoint> Failures;  // within the window, oldest first
    TTimePoint LockedUntil{};
    int Locks = 0;
    TTimePoint LastSeen{};
  };
  using TEntries = std::map<std::string, TEntry>;

  // With fLock held.
  bool Locked(const TEntries& aEntries, const std::string& aKey, TTimePoint aNow) const;
  void Count(TEntries& aEntries, const std::string& aKey, int aLimit, TTimePoint aNow);
  void DropStale(TEntries& aEntries, TTimePoint aNow);
  bool Stale(const TEntry& aEntry, TTimePoint aNow) const;

  TLoginThrottleSettings fSettings;
  TClock fClock;
  mutable std::mutex fLock;
  TEntries fUsers;      // by lower-case user name
  TEntries fAddresses;  // by client address
};
