#include "app/LoginThrottle.h"

#include <algorithm>

#include "host/Text.h"

TLoginThrottle::TLoginThrottle(TLoginThrottleSettings aSettings, TClock aClock)
    : fSettings(aSettings), fClock(std::move(aClock)) {
  fSettings.MaxLock = std::max(fSettings.MaxLock, fSettings.FirstLock);
  fSettings.MaxEntries = std::max<size_t>(fSettings.MaxEntries, 1);
}

bool TLoginThrottle::IsLocked(const std::string& aUsername, const std::string& aAddress) {
  if (!Enabled()) return false;
  std::lock_guard lock(fLock);
  const TTimePoint now = fClock();
  return Locked(fUsers, LowerCase(aUsername), now) ||
         (fSettings.AddressLimit > 0 && Locked(fAddresses, aAddress, now));
}

void TLoginThrottle::Failed(const std::string& aUsername, const std::string& aAddress) {
  if (!Enabled()) return;
  std::lock_guard lock(fLock);
  const TTimePoint now = fClock();
  Count(fUsers, LowerCase(aUsername), fSettings.UserLimit, now);
  if (fSettings.AddressLimit > 0) Count(fAddresses, aAddress, fSettings.AddressLimit, now);
}

void TLoginThrottle::Succeeded(const std::string& aUsername) {
  if (!Enabled()) return;
  std::lock_guard lock(fLock);
  fUsers.erase(LowerCase(aUsername));
}

size_t TLoginThrottle::UserEntries() const {
  std::lock_guard lock(fLock);
  return fUsers.size();
}

size_t TLoginThrottle::AddressEntries() const {
  std::lock_guard lock(fLock);
  return fAddresses.size();
}

bool TLoginThrottle::Locked(const TEntries& aEntries, const std::string& aKey, TTimePoint aNow) const {
  auto found = aEntries.find(aKey);
  return found != aEntries.end() && aNow < found->second.LockedUntil;
}

// A failure within the window after a lock ended locks again at once, for twice as long: a
// guesser gets a handful of tries, then one per lock, not a handful per minute.
void TLoginThrottle::Count(TEntries& aEntries, const std::string& aKey, int aLimit, TTimePoint aNow) {
  if (aEntries.size() >= fSettings.MaxEntries && !aEntries.count(aKey)) DropStale(aEntries, aNow);
  TEntry& entry = aEntries[aKey];
  if (Stale(entry, aNow)) entry = TEntry{};  // quiet for a while: counting starts afresh
  entry.LastSeen = aNow;
  std::erase_if(entry.Failures, [&](TTimePoint aTime) { return aTime <= aNow - fSettings.Window; });
  entry.Failures.push_back(aNow);
  if (entry.Failures.size() > static_cast<size_t>(aLimit)) entry.Failures.erase(entry.Failures.begin());
  const bool relock = entry.Locks > 0 && aNow < entry.LockedUntil + fSettings.Window;
  if (!relock && entry.Failures.size() < static_cast<size_t>(aLimit)) return;
  const auto lockTime = fSettings.FirstLock * (1LL << std::min(entry.Locks, 30));
  entry.LockedUntil = aNow + std::min<std::chrono::minutes>(lockTime, fSettings.MaxLock);
  ++entry.Locks;
}

bool TLoginThrottle::Stale(const TEntry& aEntry, TTimePoint aNow) const {
  return aNow >= aEntry.LockedUntil + fSettings.Window && aEntry.LastSeen <= aNow - fSettings.Window;
}

// Makes room for one entry: first whatever no longer counts, then, under a flood of names, the
// entry seen longest ago.
void TLoginThrottle::DropStale(TEntries& aEntries, TTimePoint aNow) {
  std::erase_if(aEntries, [&](const auto& aItem) { return Stale(aItem.second, aNow); });
  while (aEntries.size() >= fSettings.MaxEntries) {
    auto oldest = std::min_element(aEntries.begin(), aEntries.end(), [](const auto& a, const auto& b) {
      return a.second.LastSeen < b.second.LastSeen;
    });
    aEntries.erase(oldest);
  }
}
