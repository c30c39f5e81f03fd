/*
 * Lends libcurl handles keyed by origin and credentials, and takes a lease's handle back only when
 * Keep was called. Idle handles sit in fIdle, newest first, and fIdleByKey holds each key's
 * iterators, oldest first: Acquire takes the back of its key's vector, and Reap drops from the
 * tail of fIdle. Every change happens under fLock. Handles taken out are moved into a vector that
 * is destroyed after the lock is released.
 */
#include "nav/DynamicsNAVConnectionPool.h"

#include <algorithm>

#include "nav/DynamicsNAVErrors.h"

TNAVConnectionPool::TLease::TLease(TNAVConnectionPool& aPool, TKey aKey, TCurlHandle aHandle, bool aReused)
    : fPool(aPool), fKey(std::move(aKey)), fHandle(std::move(aHandle)), fReused(aReused) {}

TNAVConnectionPool::TLease::~TLease() {
  // A moved-from lease or one passed to Renew holds no handle, so its destruction returns nothing.
  if (fKeep && fHandle) fPool.Release(std::move(fKey), std::move(fHandle));
}

TNAVConnectionPool::TNAVConnectionPool(TNAVPoolLimits aLimits) : fLimits(aLimits) {}

TNAVConnectionPool& TNAVConnectionPool::Shared() {
  // A function-local static, built on first use; C++ makes that first construction thread-safe.
  static TNAVConnectionPool pool;
  return pool;
}

TNAVConnectionPool::TLease TNAVConnectionPool::Acquire(const std::string& aOrigin, const std::string& aUsername,
                                                       const std::string& aPassword) {
  TKey key{aOrigin, aUsername, aPassword};
  TCurlHandle handle;
  std::vector<TCurlHandle> closed;
  {
    std::lock_guard lock(fLock);
    // Reaping first keeps an expired handle from being handed out.
    Reap(TClock::now(), closed);
    if (auto entry = fIdleByKey.find(key); entry != fIdleByKey.end()) {
      // The last entry is the newest of this key because each key's vector is oldest first.
      TIdleList::iterator newest = entry->second.back();
      entry->second.pop_back();
      if (entry->second.empty()) fIdleByKey.erase(entry);
      handle = std::move(newest->Handle);
      fIdle.erase(newest);
    }
  }
  const bool reused = handle != nullptr;
  // Created outside the lock; NewHandle may raise TNAVConnectionError.
  if (!handle) handle = NewHandle();
  return TLease(*this, std::move(key), std::move(handle), reused);
}

TNAVConnectionPool::TLease TNAVConnectionPool::Renew(TLease&& aStale) {
  TKey key = std::move(aStale.fKey);
  // The stale handle is freed at once and is not returned to the pool.
  aStale.fHandle.reset();
  std::vector<TCurlHandle> closed;
  {
    std::lock_guard lock(fLock);
    if (auto entry = fIdleByKey.find(key); entry != fIdleByKey.end()) {
      for (TIdleList::iterator idle : entry->second) {
        closed.push_back(std::move(idle->Handle));
        fIdle.erase(idle);
      }
      fIdleByKey.erase(entry);
    }
  }
  return TLease(*this, std::move(key), NewHandle(), false);
}

TNAVConnectionPool::TCurlHandle TNAVConnectionPool::NewHandle() {
  TCurlHandle handle(curl_easy_init());
  if (!handle) throw TNAVConnectionError("Cannot create an HTTP client for the NAV web service", false);
  return handle;
}

void TNAVConnectionPool::Release(TKey aKey, TCurlHandle aHandle) {
  std::vector<TCurlHandle> closed;
  std::lock_guard lock(fLock);
  const TClock::time_point now = TClock::now();
  fIdle.push_front(TIdle{aKey, std::move(aHandle), now});
  // push_front keeps fIdle newest first, and appending keeps the key's vector oldest first.
  fIdleByKey[std::move(aKey)].push_back(fIdle.begin());
  Reap(now, closed);
}

void TNAVConnectionPool::Reap(TClock::time_point aNow, std::vector<TCurlHandle>& aClosed) {
  // fIdle's tail is the oldest handle, so the loop stops at the first young one. With the
  // defaults, a 257th idle handle closes the oldest one, as does any handle idle for 60000 ms or
  // more.
  while (!fIdle.empty() && (fIdle.size() > fLimits.MaxIdle || aNow - fIdle.back().Since >= fLimits.MaxIdleTime))
    DropOldest(aClosed);
}

void TNAVConnectionPool::DropOldest(std::vector<TCurlHandle>& aClosed) {
  TIdleList::iterator oldest = std::prev(fIdle.end());
  auto entry = fIdleByKey.find(oldest->Key);
  // The oldest of all is the oldest of its key.
  entry->second.erase(entry->second.begin());
  if (entry->second.empty()) fIdleByKey.erase(entry);
  aClosed.push_back(std::move(oldest->Handle));
  fIdle.erase(oldest);
}

long TNAVConnectionPool::LearntAuth(const std::string& aOrigin) const {
  std::lock_guard lock(fLock);
  auto entry = fLearntAuth.find(aOrigin);
  // CURLAUTH_NONE until Learn was called for that origin.
  return entry == fLearntAuth.end() ? CURLAUTH_NONE : entry->second;
}

void TNAVConnectionPool::Learn(const std::string& aOrigin, long aAuthMask) {
  std::lock_guard lock(fLock);
  fLearntAuth[aOrigin] = aAuthMask;
}

std::size_t TNAVConnectionPool::IdleCount() const {
  std::lock_guard lock(fLock);
  return fIdle.size();
}
