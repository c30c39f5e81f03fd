// HTTP authentication of the NAV simulator: Basic, Digest (MD5, qop=auth) and NTLM (NTLMv2 responses), as a
// NAV server behind Windows or user name/password authentication would ask for them. NTLM authenticates a
// connection: once its handshake is done, later requests on the same connection need no header.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum class TNavSimScheme { Basic, Digest, NTLM };

// The users the simulator knows: returns the password of a user name (any letter case) and its canonical
// spelling, or nothing for an unknown user.
using TNavSimUserLookup = std::function<std::optional<std::pair<std::string, std::string>>(const std::string& aName)>;

struct TNavSimAuthRequest {
  std::string Method;
  std::string Target;         // request target as sent (Digest "uri")
  std::string Path;           // its path, percent-decoded
  std::string Authorization;  // header value, empty when missing
  std::string Connection;     // identifies the TCP connection (address and port of the peer)
};

struct TNavSimAuthResult {
  std::optional<std::string> User;      // the canonical user name when authenticated
  std::string Scheme;                   // scheme of the request's header ("NTLM" also for an authenticated connection)
  std::vector<std::string> Challenges;  // WWW-Authenticate values of the 401 answer when not authenticated
};

class TNavSimAuth {
 public:
  // aSchemes in the order in which they are offered; empty: no authentication.
  TNavSimAuth(std::vector<TNavSimScheme> aSchemes, std::string aRealm, TNavSimUserLookup aUsers);

  TNavSimAuthResult Authenticate(const TNavSimAuthRequest& aRequest);
  // Number of NTLM handshakes completed.
  int NTLMHandshakes() const;
  // A new TCP connection uses aConnection: what an earlier one with the same peer port had proved is void.
  void ForgetConnection(const std::string& aConnection);
  // Forgets every Digest nonce and every authenticated connection, as a restarted NAV server does.
  void ForgetAll();

  static std::optional<TNavSimScheme> ParseScheme(const std::string& aName);

 private:
  std::vector<std::string> AllChallenges();
  std::optional<std::string> CheckBasic(const std::string& aCredentials);
  std::optional<std::string> CheckDigest(const TNavSimAuthRequest& aRequest, const std::string& aParameters);
  // NTLM: either a Type 2 challenge to send (in aChallenge) or, for a Type 3 message, the user.
  std::optional<std::string> CheckNTLM(const TNavSimAuthRequest& aRequest, const std::string& aMessage,
                                       std::string& aChallenge);
  bool Offers(TNavSimScheme aScheme) const;

  struct TNTLMConnection {
    std::string ServerChallenge;
    std::string User;  // set once the handshake is done
  };

  std::vector<TNavSimScheme> fSchemes;
  std::string fRealm;
  TNavSimUserLookup fUsers;
  mutable std::mutex fLock;
  std::set<std::string> fNonces;
  std::map<std::string, TNTLMConnection> fNTLMConnections;
  int fNTLMHandshakes = 0;
};

// Base64 and hexadecimal helpers shared with the simulator.
std::string NavSimBase64Encode(const std::string& aData);
std::optional<std::string> NavSimBase64Decode(const std::string& aText);
std::string NavSimRandomHex(std::size_t aBytes);
