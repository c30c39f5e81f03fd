#include "nav/DynamicsNAVHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "host/Text.h"
#include "nav/DynamicsNAVConnectionPool.h"
#include "nav/DynamicsNAVErrors.h"

namespace {

using TClock = std::chrono::steady_clock;

// "scheme://authority" of a URL: connections and their authentication are shared per origin.
std::string Origin(std::string_view aURL) {
  auto schemeEnd = aURL.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(aURL);
  auto pathStart = aURL.find('/', schemeEnd + 3);
  return std::string(aURL.substr(0, pathStart));
}

long CurlAuthMask(TNAVAuthScheme aScheme) {
  switch (aScheme) {
    case TNAVAuthScheme::Negotiate: return CURLAUTH_NEGOTIATE;
    case TNAVAuthScheme::NTLM: return CURLAUTH_NTLM;
    case TNAVAuthScheme::Digest: return CURLAUTH_DIGEST;
    case TNAVAuthScheme::Basic: return CURLAUTH_BASIC;
  }
  return CURLAUTH_NONE;
}

struct TSlistDeleter {
  void operator()(curl_slist* aList) const { curl_slist_free_all(aList); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

// What one perform collected; headers and body belong to the last response (401 and 100 answers before it
// are overwritten).
struct TTransfer {
  std::size_t MaxBody = 0;
  bool TooLarge = false;
  int Status = 0;
  std::string Reason;
  std::vector<std::string> Challenges;
  std::string Body;
  std::exception_ptr Error;  // raised in a callback; rethrown once libcurl has returned
};

// Takes what we need from one header line.
size_t ReadHeader(TTransfer& aTransfer, std::string_view aLine) {
  if (aLine.starts_with("HTTP/")) {
    // "HTTP/1.1 401 Unauthorized": a new response begins.
    aTransfer.Challenges.clear();
    aTransfer.Body.clear();
    aTransfer.Reason.clear();
    auto statusStart = aLine.find(' ');
    if (statusStart != std::string_view::npos) {
      auto reasonStart = aLine.find(' ', statusStart + 1);
      if (reasonStart != std::string_view::npos) aTransfer.Reason = std::string(Trim(aLine.substr(reasonStart + 1)));
    }
  } else if (StartsWithText(aLine, "WWW-Authenticate:")) {
    aTransfer.Challenges.emplace_back(Trim(aLine.substr(17)));
  }
  return aLine.size();
}

// Runs a callback's work without letting an exception unwind through libcurl's C frames; returning 0 aborts
// the transfer.
template <typename F>
size_t Guarded(TTransfer& aTransfer, F aWork) noexcept {
  try {
    return aWork();
  } catch (...) {
    aTransfer.Error = std::current_exception();
    return 0;
  }
}

size_t OnBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto& transfer = *static_cast<TTransfer*>(aUser);
  return Guarded(transfer, [&]() -> size_t {
    size_t length = aSize * aCount;
    if (transfer.Body.size() + length > transfer.MaxBody) {
      transfer.TooLarge = true;
      return 0;  // aborts the transfer
    }
    transfer.Body.append(aData, length);
    return length;
  });
}

size_t OnHeader(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto& transfer = *static_cast<TTransfer*>(aUser);
  return Guarded(transfer, [&] { return ReadHeader(transfer, std::string_view(aData, aSize * aCount)); });
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class TCall {
 public:
  TCall(const TNAVEndpoint& aEndpoint, std::string_view aSOAPAction, const std::string& aBody)
      : fEndpoint(aEndpoint), fWireURL(EscapeURL(aEndpoint.URL)), fBody(aBody),
        fDeadline(TClock::now() + std::chrono::seconds(std::max(1, aEndpoint.Settings.Timeout))) {
    std::string action = "SOAPAction: \"" + std::string(aSOAPAction) + "\"";
    curl_slist* list = nullptr;
    for (const char* header : {"Content-Type: text/xml; charset=utf-8", action.c_str(), "Expect:"}) {
      curl_slist* next = curl_slist_append(list, header);
      if (!next) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
      }
      list = next;
    }
    fHeaders.reset(list);
  }

  // One request, answering the server's challenges for aAuthMask with the credentials; CURLAUTH_NONE
  // sends none.
  TTransfer Perform(CURL* curl, long aAuthMask) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(fDeadline - TClock::now()).count();
    if (remaining <= 0) throw TimeOut("no time left");
    TTransfer transfer;
    transfer.MaxBody = fEndpoint.Settings.MaxAnswerSize;
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, fWireURL.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, fBody.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fBody.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fHeaders.get());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.MaxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min<long>(remaining, 1000L * std::max(1, fEndpoint.Settings.ConnectTimeout)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
    if (aAuthMask != CURLAUTH_NONE) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, aAuthMask);
      curl_easy_setopt(curl, CURLOPT_USERNAME, fEndpoint.Username.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, fEndpoint.Password.c_str());
    } else {
      // First contact: no credentials, so that the server's challenge tells which schemes it takes.
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    }
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (transfer.Error) std::rethrow_exception(transfer.Error);
    if (code != CURLE_OK) {
      std::string reason = error[0] ? std::string(Trim(error)) : curl_easy_strerror(code);
      if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED)
        throw TNAVAnswerError("The answer of the NAV web service is larger than " +
                              std::to_string(transfer.MaxBody) + " bytes (" + RedactURL(fEndpoint.URL) + ")");
      if (code == CURLE_OPERATION_TIMEDOUT) throw TimeOut(reason);
      throw TNAVConnectionError("Connection to the NAV web service failed: " + reason + " (" +
                                    RedactURL(fEndpoint.URL) + ")",
                                false);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.Status = static_cast<int>(status);
    return transfer;
  }

 private:
  TNAVConnectionError TimeOut(const std::string& aReason) const {
    return TNAVConnectionError("The NAV web service did not answer in time (connect time-out " +
                                   std::to_string(fEndpoint.Settings.ConnectTimeout) + " s, time-out " +
                                   std::to_string(fEndpoint.Settings.Timeout) + " s): " + aReason + " (" +
                                   RedactURL(fEndpoint.URL) + ")",
                               true);
  }

  const TNAVEndpoint& fEndpoint;
  std::string fWireURL;
  const std::string& fBody;
  TClock::time_point fDeadline;
  TSlist fHeaders;
};

// Answers a 401: when the server still asks for the scheme the credentials went with, they were refused.
// Otherwise the scheme is chosen from its challenges (by our order: libcurl's own puts Digest before NTLM),
// learnt for the address, and the request sent again. Negotiate depends on a Kerberos ticket rather than on
// the password, so when it is refused the next scheme is tried.
TTransfer Authenticate(TCall& aCall, CURL* aHandle, TNAVConnectionPool& aPool, const std::string& aOrigin,
                       long aTried, TTransfer aRefused) {
  const std::vector<TNAVAuthScheme> offered = OfferedAuthSchemes(aRefused.Challenges);
  auto tried = std::find_if(offered.begin(), offered.end(), [&](TNAVAuthScheme s) { return CurlAuthMask(s) == aTried; });
  if (tried != offered.end() && *tried != TNAVAuthScheme::Negotiate) return aRefused;
  TTransfer transfer = std::move(aRefused);
  for (auto scheme = tried == offered.end() ? offered.begin() : tried + 1; scheme != offered.end(); ++scheme) {
    aPool.Learn(aOrigin, CurlAuthMask(*scheme));
    transfer = aCall.Perform(aHandle, CurlAuthMask(*scheme));
    if (transfer.Status != 401 || *scheme != TNAVAuthScheme::Negotiate) break;
  }
  return transfer;
}

// One call on a handle. Where the server has asked for a scheme before, the credentials go with the first
// request: at once for Basic; with the handle's nonce for Digest; with NTLM and Negotiate a connection that
// is already authenticated needs nothing more.
TTransfer Send(TCall& aCall, CURL* aHandle, TNAVConnectionPool& aPool, const std::string& aOrigin) {
  const long learnt = aPool.LearntAuth(aOrigin);
  TTransfer transfer = aCall.Perform(aHandle, learnt);
  if (transfer.Status == 401) transfer = Authenticate(aCall, aHandle, aPool, aOrigin, learnt, std::move(transfer));
  return transfer;
}

// A rejected login leaves no connection behind: the next call starts on a fresh one.
TNAVHttpAnswer Finish(TNAVConnectionPool::TLease& aConnection, TTransfer aTransfer) {
  if (aTransfer.Status != 401) aConnection.Keep();
  return TNAVHttpAnswer{aTransfer.Status, std::move(aTransfer.Reason), std::move(aTransfer.Body)};
}

}  // namespace

TNAVHttpAnswer NAVHttpPost(const TNAVEndpoint& aEndpoint, std::string_view aSOAPAction, const std::string& aBody) {
  InitCurlOnce();
  TCall call(aEndpoint, aSOAPAction, aBody);
  TNAVConnectionPool& pool = TNAVConnectionPool::Shared();
  const std::string origin = Origin(aEndpoint.URL);
  TNAVConnectionPool::TLease connection = pool.Acquire(origin, aEndpoint.Username, aEndpoint.Password);
  TTransfer transfer = Send(call, connection.Handle(), pool, origin);
  if (transfer.Status == 401 && connection.Reused() && pool.LearntAuth(origin) != CURLAUTH_BASIC) {
    // These credentials had worked on this handle: its Digest nonce or its NTLM connection may be what the
    // server no longer knows. Ask once more on a new connection.
    TNAVConnectionPool::TLease renewed = pool.Renew(std::move(connection));
    transfer = Send(call, renewed.Handle(), pool, origin);
    return Finish(renewed, std::move(transfer));
  }
  return Finish(connection, std::move(transfer));
}

std::vector<TNAVAuthScheme> OfferedAuthSchemes(const std::vector<std::string>& aChallenges) {
  static constexpr std::pair<std::string_view, TNAVAuthScheme> kSchemes[] = {
      {"Negotiate", TNAVAuthScheme::Negotiate},
      {"NTLM", TNAVAuthScheme::NTLM},
      {"Digest", TNAVAuthScheme::Digest},
      {"Basic", TNAVAuthScheme::Basic},
  };
  auto isTokenChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~/").find(c) != std::string_view::npos;
  };
  std::vector<TNAVAuthScheme> result;
  for (std::string_view text : aChallenges) {
    size_t i = 0;
    auto skipQuoted = [&] {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    };
    while (i < text.size()) {
      if (text[i] == '"') {
        skipQuoted();
        continue;
      }
      size_t start = i;
      while (i < text.size() && isTokenChar(text[i])) ++i;
      if (i == start) {
        ++i;
        continue;
      }
      std::string_view token = text.substr(start, i - start);
      while (i < text.size() && text[i] == ' ') ++i;
      if (i < text.size() && text[i] == '=') {
        // An auth-param (or the padding of a token68): skip its value, quoted or not, so that a value such
        // as "algorithm=Basic" is not taken for a scheme.
        while (i < text.size() && (text[i] == '=' || text[i] == ' ')) ++i;
        if (i < text.size() && text[i] == '"') skipQuoted();
        else while (i < text.size() && isTokenChar(text[i])) ++i;
        continue;
      }
      for (auto [name, scheme] : kSchemes)
        if (SameText(token, name) && std::find(result.begin(), result.end(), scheme) == result.end())
          result.push_back(scheme);
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::string EscapeURL(std::string_view aURL) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(aURL.size());
  for (char c : aURL) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}#").find(c) != std::string_view::npos) {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 15];
    } else {
      result += c;
    }
  }
  return result;
}

std::string RedactURL(std::string_view aURL) {
  auto authorityStart = aURL.find("://");
  if (authorityStart == std::string_view::npos) return std::string(aURL);
  authorityStart += 3;
  auto authorityEnd = std::min(aURL.find('/', authorityStart), aURL.size());
  auto at = aURL.rfind('@', authorityEnd);
  if (at == std::string_view::npos || at < authorityStart) return std::string(aURL);
  auto colon = aURL.find(':', authorityStart);
  if (colon == std::string_view::npos || colon > at) return std::string(aURL);
  return std::string(aURL.substr(0, colon)) + std::string(aURL.substr(at));
}
