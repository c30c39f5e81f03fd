// The connections to NAV's web services, shared by every request thread. Each connection is a libcurl easy
// handle that keeps its open TCP connection and, with NTLM and Negotiate, that connection's authentication.
// A call checks a handle out and, when it went well, back in; a handle is only ever reused for the same
// address and the same credentials. What a server asked for (its authentication scheme) is kept per address,
// so that a new handle sends the credentials with its first request.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TNAVPoolLimits {
  std::size_t MaxIdle = 256;                           // idle handles kept in all; past it the oldest is closed
  std::chrono::milliseconds MaxIdleTime{60 * 1000};    // an idle handle unused this long is closed
};

class TNAVConnectionPool {
 public:
  using TClock = std::chrono::steady_clock;

  struct TCurlDeleter {
    void operator()(CURL* aHandle) const { curl_easy_cleanup(aHandle); }
  };
  using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;

  // Who a handle talks to, and as whom.
  struct TKey {
    std::string Origin;  // "scheme://authority"
    std::string Username;
    std::string Password;
    auto operator<=>(const TKey&) const = default;
  };

  // A checked-out handle. It goes back to the pool only when Keep was called; otherwise it is freed with
  // its connection, as after a failure or a refused login.
  class TLease {
   public:
    TLease(TNAVConnectionPool& aPool, TKey aKey, TCurlHandle aHandle, bool aReused);
    ~TLease();
    TLease(TLease&&) = default;
    TLease& operator=(TLease&&) = delete;

    CURL* Handle() const { return fHandle.get(); }
    // Whether the handle served an earlier call (and so may hold a nonce or a connection the server forgot).
    bool Reused() const { return fReused; }
    void Keep() { fKeep = true; }

   private:
    friend class TNAVConnectionPool;
    TNAVConnectionPool& fPool;
    TKey fKey;
    TCurlHandle fHandle;
    bool fReused;
    bool fKeep = false;
  };

  explicit TNAVConnectionPool(TNAVPoolLimits aLimits = {});
  TNAVConnectionPool(const TNAVConnectionPool&) = delete;
  TNAVConnectionPool& operator=(const TNAVConnectionPool&) = delete;

  // The pool of the process, used by every NAV call.
  static TNAVConnectionPool& Shared();

  // The most recently used idle handle of that address and those credentials, or a new one.
  TLease Acquire(const std::string& aOrigin, const std::string& aUsername, const std::string& aPassword);
  // A new handle in place of one whose credentials were refused although they had worked on it (a restarted
  // server forgets its nonces and connections); the idle handles of the same credentials are closed too.
  TLease Renew(TLease&& aStale);

  // The libcurl authentication mask (CURLAUTH_BASIC, …) last learnt for an address; CURLAUTH_NONE when
  // its server has not asked for one yet.
  long LearntAuth(const std::string& aOrigin) const;
  void Learn(const std::string& aOrigin, long aAuthMask);

  std::size_t IdleCount() const;

 private:
  struct TIdle {
    TKey Key;
    TCurlHandle Handle;
    TClock::time_point Since;
  };
  using TIdleList = std::list<TIdle>;

  void Release(TKey aKey, TCurlHandle aHandle);
  static TCurlHandle NewHandle();
  // With fLock held: moves handles idle too long, and the oldest past the limit, into aClosed (freed by the
  // caller after unlocking, as closing a connection may take a moment).
  void Reap(TClock::time_point aNow, std::vector<TCurlHandle>& aClosed);
  void DropOldest(std::vector<TCurlHandle>& aClosed);

  TNAVPoolLimits fLimits;
  mutable std::mutex fLock;  // guards everything below
  TIdleList fIdle;           // newest first
  std::map<TKey, std::vector<TIdleList::iterator>> fIdleByKey;  // each oldest first
  std::map<std::string, long> fLearntAuth;                      // by origin
};
