/*
 * Checks HTTP authentication for the simulator by Basic, Digest (MD5) and NTLMv2, and issues the
 * WWW-Authenticate challenges when a request fails. Authenticate splits the Authorization header
 * into scheme and token and hands it to CheckBasic, CheckDigest or CheckNTLM, falling back to
 * AllChallenges when no user results. Two tables are shared under fLock: Digest nonces, which
 * AllChallenges issues and CheckDigest requires, and per-connection NTLM state, which a Type 1
 * message creates and a Type 3 message consumes. On the same Connection key, a Type 3 message is
 * accepted only after a Type 1 message.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // MD4 for the NT hash exists only as a low-level (deprecated) function
#include "NavSimAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace {

// Negotiate flags of the Type 2 message; kFlagUnicode is also tested in the client's Type 3 flags
// at offset 60.
constexpr uint32_t kFlagUnicode = 0x00000001;
constexpr uint32_t kFlagRequestTarget = 0x00000004;
constexpr uint32_t kFlagNTLM = 0x00000200;
constexpr uint32_t kFlagAlwaysSign = 0x00008000;
constexpr uint32_t kFlagTargetTypeDomain = 0x00010000;
constexpr uint32_t kFlagExtendedSessionSecurity = 0x00080000;  // makes libcurl answer with NTLMv2
constexpr uint32_t kFlagTargetInfo = 0x00800000;
// Every NTLM message starts with these 8 bytes, the terminating zero included; CheckNTLM compares
// all 8 with memcmp.
constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

std::string Upper(std::string aText) {
  for (char& c : aText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return aText;
}

// Two lowercase digits per byte, high nibble first: byte 0xA7 gives "a7"; Digest compares its MD5
// values as such lowercase text.
std::string Hex(const unsigned char* aData, std::size_t aLength) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < aLength; ++i) {
    text += kDigits[aData[i] >> 4];
    text += kDigits[aData[i] & 15];
  }
  return text;
}

std::string MD5Hex(const std::string& aText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(aText.data(), aText.size(), digest, &length, EVP_md5(), nullptr);
  return Hex(digest, length);
}

// Returns the raw digest bytes, not hex, because NTLMv2 uses one result as the key of the next and
// compares against the raw proof bytes.
std::string HmacMD5(const std::string& aKey, const std::string& aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), aKey.data(), static_cast<int>(aKey.size()), reinterpret_cast<const unsigned char*>(aData.data()),
       aData.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// UTF-8 to UTF-16LE (code points above U+FFFF as surrogate pairs); invalid bytes are taken as Latin-1.
std::string Utf16LE(const std::string& aText) {
  std::string result;
  auto put = [&](uint32_t unit) {
    result += static_cast<char>(unit & 0xFF);
    result += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < aText.size();) {
    auto byte = static_cast<unsigned char>(aText[i]);
    uint32_t code = byte;
    std::size_t length = 1;
    // A lead byte sets the sequence length only if enough bytes follow; otherwise it is taken
    // alone as its own code. Example: C3 A9 gives code 0x03, then (0x03 << 6) | 0x29 = 0xE9,
    // written as E9 00.
    if (byte >= 0xC0 && byte < 0xE0 && i + 1 < aText.size()) code = byte & 0x1F, length = 2;
    else if (byte >= 0xE0 && byte < 0xF0 && i + 2 < aText.size()) code = byte & 0x0F, length = 3;
    else if (byte >= 0xF0 && i + 3 < aText.size()) code = byte & 0x07, length = 4;
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(aText[i + k]) & 0x3F);
    i += length;
    // Example U+1F600: 0x1F600 - 0x10000 = 0xF600, high unit 0xD800 + (0xF600 >> 10) = 0xD83D, low
    // unit 0xDC00 + 0x200 = 0xDE00.
    if (code > 0xFFFF) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return result;
}

// UTF-16LE to UTF-8 (for the names in an NTLM message).
std::string Utf8(const std::string& aText) {
  std::string result;
  // Reads 16-bit units little-endian; an odd trailing byte is dropped, and a high surrogate is
  // joined with the next unit only when four bytes remain.
  for (std::size_t i = 0; i + 1 < aText.size(); i += 2) {
    uint32_t code = static_cast<unsigned char>(aText[i]) | (static_cast<unsigned char>(aText[i + 1]) << 8);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < aText.size()) {
      uint32_t low = static_cast<unsigned char>(aText[i + 2]) | (static_cast<unsigned char>(aText[i + 3]) << 8);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (code < 0x80) {
      result += static_cast<char>(code);
    } else if (code < 0x800) {
      result += static_cast<char>(0xC0 | (code >> 6));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      result += static_cast<char>(0xE0 | (code >> 12));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (code >> 18));
      result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return result;
}

// NTLM stores every integer little-endian; PutU16 and PutU32 append the low byte first.
void PutU16(std::string& aOut, uint16_t aValue) {
  aOut += static_cast<char>(aValue & 0xFF);
  aOut += static_cast<char>(aValue >> 8);
}

void PutU32(std::string& aOut, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

// Callers must guarantee four readable bytes: CheckNTLM checks size 12 before offset 8 and size 64
// before offset 60.
uint32_t GetU32(const std::string& aData, std::size_t aOffset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(aData[aOffset + i]);
  return value;
}

// A security buffer (length, maximum, offset) of an NTLM message; nothing when it points outside.
std::optional<std::string> Field(const std::string& aMessage, std::size_t aAt) {
  // A security buffer is a 2-byte length, a 2-byte maximum (ignored here) and a 4-byte offset into
  // the whole message.
  if (aAt + 8 > aMessage.size()) return std::nullopt;
  uint32_t length = static_cast<unsigned char>(aMessage[aAt]) | (static_cast<unsigned char>(aMessage[aAt + 1]) << 8);
  uint32_t offset = GetU32(aMessage, aAt + 4);
  // The bounds test uses size - offset rather than offset + length, so a huge length cannot wrap
  // around.
  if (offset > aMessage.size() || length > aMessage.size() - offset) return std::nullopt;
  return aMessage.substr(offset, length);
}

// The Type 2 message: our challenge, the target name and the target information that make clients answer with
// NTLMv2.
std::string NTLMChallengeMessage(const std::string& aServerChallenge) {
  // "NAVSIM" in UTF-16LE (12 bytes) serves as the target name and as the value of both AV pairs.
  std::string target = Utf16LE("NAVSIM");
  std::string info;
  for (uint16_t type : {2, 1}) {  // NetBIOS domain name, NetBIOS computer name
    PutU16(info, type);
    PutU16(info, static_cast<uint16_t>(target.size()));
    info += target;
  }
  // Four zero bytes: an AV pair of type 0 and length 0 ends the list.
  PutU32(info, 0);  // end of list
  // Layout: signature, type at 8, target-name buffer at 12, flags at 20, challenge at 24, 8 zero
  // bytes at 32, target-info buffer at 40. The header ends at 48, so the name starts at 48 and the
  // info at 48 + 12 = 60.
  std::string message(kSignature, 8);
  PutU32(message, 2);
  PutU16(message, static_cast<uint16_t>(target.size()));
  PutU16(message, static_cast<uint16_t>(target.size()));
  PutU32(message, 48);
  PutU32(message, kFlagUnicode | kFlagRequestTarget | kFlagNTLM | kFlagAlwaysSign | kFlagTargetTypeDomain |
                      kFlagExtendedSessionSecurity | kFlagTargetInfo);
  message += aServerChallenge;
  message += std::string(8, '\0');
  PutU16(message, static_cast<uint16_t>(info.size()));
  PutU16(message, static_cast<uint16_t>(info.size()));
  PutU32(message, static_cast<uint32_t>(48 + target.size()));
  return message + target + info;
}

// Splits 'a="x", b=y' into its pairs.
std::map<std::string, std::string> DigestParameters(const std::string& aText) {
  // Names are uppercased, so callers look up "NONCE", "URI" and so on. A name without '=' gets an
  // empty value, and a repeated name keeps its last value. Example: 'username="bob", nc=00000001'
  // gives USERNAME=bob and NC=00000001.
  std::map<std::string, std::string> result;
  std::size_t i = 0;
  while (i < aText.size()) {
    while (i < aText.size() && (aText[i] == ' ' || aText[i] == ',')) ++i;
    std::size_t nameStart = i;
    while (i < aText.size() && aText[i] != '=' && aText[i] != ',') ++i;
    std::string name = Upper(aText.substr(nameStart, i - nameStart));
    std::string value;
    if (i < aText.size() && aText[i] == '=') {
      ++i;
      if (i < aText.size() && aText[i] == '"') {
        for (++i; i < aText.size() && aText[i] != '"'; ++i) {
          // Inside quotes a backslash escapes the next character, so \" adds a quote without
          // ending the value.
          if (aText[i] == '\\' && i + 1 < aText.size()) ++i;
          value += aText[i];
        }
        ++i;
      } else {
        while (i < aText.size() && aText[i] != ',') value += aText[i++];
        while (!value.empty() && value.back() == ' ') value.pop_back();
      }
    }
    if (!name.empty()) result[name] = value;
  }
  return result;
}

}  // namespace

std::string NavSimBase64Encode(const std::string& aData) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. Example: 5 bytes give 8 + 1; the resize then drops the NUL.
  std::string text(4 * ((aData.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(aData.data()), static_cast<int>(aData.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> NavSimBase64Decode(const std::string& aText) {
  // Rejects empty text and lengths not divisible by 4, so a bare "NTLM" header with no token
  // decodes to nothing.
  if (aText.empty() || aText.size() % 4 != 0) return std::nullopt;
  std::string data(aText.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(data.data()),
                               reinterpret_cast<const unsigned char*>(aText.data()), static_cast<int>(aText.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts '=' padding as zero bytes: 8 characters ending "==" report 6 bytes, of
  // which 4 are kept.
  std::size_t padding = aText.size() - aText.find_last_not_of('=') - 1;
  data.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(padding, 2));
  return data;
}

// Returns twice aBytes characters: 16 random bytes give a 32-digit nonce.
std::string NavSimRandomHex(std::size_t aBytes) {
  std::string bytes(aBytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(aBytes));
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), aBytes);
}

TNavSimAuth::TNavSimAuth(std::vector<TNavSimScheme> aSchemes, std::string aRealm, TNavSimUserLookup aUsers)
    : fSchemes(std::move(aSchemes)), fRealm(std::move(aRealm)), fUsers(std::move(aUsers)) {}

std::optional<TNavSimScheme> TNavSimAuth::ParseScheme(const std::string& aName) {
  std::string name = Upper(aName);
  if (name == "BASIC") return TNavSimScheme::Basic;
  if (name == "DIGEST") return TNavSimScheme::Digest;
  if (name == "NTLM") return TNavSimScheme::NTLM;
  return std::nullopt;
}

bool TNavSimAuth::Offers(TNavSimScheme aScheme) const {
  return std::find(fSchemes.begin(), fSchemes.end(), aScheme) != fSchemes.end();
}

int TNavSimAuth::NTLMHandshakes() const {
  std::lock_guard lock(fLock);
  return fNTLMHandshakes;
}

void TNavSimAuth::ForgetConnection(const std::string& aConnection) {
  std::lock_guard lock(fLock);
  fNTLMConnections.erase(aConnection);
}

void TNavSimAuth::ForgetAll() {
  std::lock_guard lock(fLock);
  fNonces.clear();
  fNTLMConnections.clear();
}

// Builds one header value per offered scheme, in fSchemes order. Each Digest value records a fresh
// nonce, and the table is emptied past 10000 entries, which voids every earlier nonce.
std::vector<std::string> TNavSimAuth::AllChallenges() {
  std::vector<std::string> challenges;
  for (TNavSimScheme scheme : fSchemes) {
    switch (scheme) {
      case TNavSimScheme::Basic:
        challenges.push_back("Basic realm=\"" + fRealm + "\"");
        break;
      case TNavSimScheme::Digest: {
        std::string nonce = NavSimRandomHex(16);
        {
          std::lock_guard lock(fLock);
          if (fNonces.size() > 10000) fNonces.clear();
          fNonces.insert(nonce);
        }
        challenges.push_back("Digest realm=\"" + fRealm + "\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"" +
                             NavSimRandomHex(8) + "\", algorithm=MD5");
        break;
      }
      case TNavSimScheme::NTLM:
        // A bare "NTLM" carries no token; it asks the client to start the handshake with a Type 1
        // message.
        challenges.push_back("NTLM");
        break;
    }
  }
  return challenges;
}

TNavSimAuthResult TNavSimAuth::Authenticate(const TNavSimAuthRequest& aRequest) {
  TNavSimAuthResult result;
  // With no schemes every request passes, with an empty (but present) user name.
  if (fSchemes.empty()) {
    result.User = "";
    return result;
  }
  const std::string& header = aRequest.Authorization;
  // A header without a space is taken whole as the scheme, with an empty token.
  auto space = header.find(' ');
  std::string scheme = header.substr(0, space);
  std::string rest = space == std::string::npos ? "" : header.substr(space + 1);
  result.Scheme = scheme;

  if (Offers(TNavSimScheme::NTLM) && Upper(scheme) == "NTLM") {
    std::string challenge;
    result.User = CheckNTLM(aRequest, rest, challenge);
    if (!result.User && !challenge.empty()) {
      result.Challenges.push_back("NTLM " + NavSimBase64Encode(challenge));
      return result;
    }
  } else if (header.empty() && Offers(TNavSimScheme::NTLM)) {
    std::lock_guard lock(fLock);
    auto it = fNTLMConnections.find(aRequest.Connection);
    if (it != fNTLMConnections.end() && !it->second.User.empty()) {
      result.Scheme = "NTLM";
      result.User = it->second.User;
    }
  } else if (Offers(TNavSimScheme::Basic) && Upper(scheme) == "BASIC") {
    result.User = CheckBasic(rest);
  } else if (Offers(TNavSimScheme::Digest) && Upper(scheme) == "DIGEST") {
    result.User = CheckDigest(aRequest, rest);
  }
  if (!result.User) result.Challenges = AllChallenges();
  return result;
}

// Splits at the first colon, so a password may contain colons. The name is matched in any case and
// the password exactly, and the canonical spelling is returned.
std::optional<std::string> TNavSimAuth::CheckBasic(const std::string& aCredentials) {
  auto decoded = NavSimBase64Decode(aCredentials);
  if (!decoded) return std::nullopt;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto user = fUsers(decoded->substr(0, colon));
  if (!user || user->second != decoded->substr(colon + 1)) return std::nullopt;
  return user->first;
}

std::optional<std::string> TNavSimAuth::CheckDigest(const TNavSimAuthRequest& aRequest,
                                                    const std::string& aParameters) {
  auto p = DigestParameters(aParameters);
  {
    std::lock_guard lock(fLock);
    // Only nonces issued by AllChallenges count; a nonce is not removed here and stays valid until
    // ForgetAll or the 10000-entry clear.
    if (!fNonces.count(p["NONCE"])) return std::nullopt;
  }
  auto user = fUsers(p["USERNAME"]);
  // The HTTP library hands over header values percent-decoded: compare with the decoded path, hash the target
  // as the client sent it.
  if (!user || p["REALM"] != fRealm || (p["URI"] != aRequest.Target && p["URI"] != aRequest.Path)) return std::nullopt;
  // HA1 hashes the user name as the client spelled it, since the client hashed that spelling,
  // together with the stored password.
  std::string ha1 = MD5Hex(p["USERNAME"] + ":" + fRealm + ":" + user->second);
  std::string ha2 = MD5Hex(aRequest.Method + ":" + aRequest.Target);
  // With qop, the response also covers the client's nc and cnonce; without qop, only the nonce and
  // HA2.
  std::string expected = p["QOP"].empty()
                             ? MD5Hex(ha1 + ":" + p["NONCE"] + ":" + ha2)
                             : MD5Hex(ha1 + ":" + p["NONCE"] + ":" + p["NC"] + ":" + p["CNONCE"] + ":" + p["QOP"] + ":" + ha2);
  if (p["RESPONSE"] != expected) return std::nullopt;
  return user->first;
}

std::optional<std::string> TNavSimAuth::CheckNTLM(const TNavSimAuthRequest& aRequest, const std::string& aMessage,
                                                  std::string& aChallenge) {
  auto message = NavSimBase64Decode(aMessage);
  // At least 12 bytes guarantees the message type at offset 8 can be read.
  if (!message || message->size() < 12 || std::memcmp(message->data(), kSignature, 8) != 0) return std::nullopt;
  uint32_t type = GetU32(*message, 8);
  std::lock_guard lock(fLock);
  // The content of a Type 1 message is not examined. A fresh 8-byte server challenge replaces any
  // earlier state of this connection.
  if (type == 1) {
    if (fNTLMConnections.size() > 10000) fNTLMConnections.clear();
    std::string serverChallenge(8, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(serverChallenge.data()), 8);
    fNTLMConnections[aRequest.Connection] = TNTLMConnection{serverChallenge, ""};
    aChallenge = NTLMChallengeMessage(serverChallenge);
    return std::nullopt;
  }
  auto connection = fNTLMConnections.find(aRequest.Connection);
  // A Type 3 message needs a Type 1 message first on the same connection; 64 bytes covers the
  // buffers at 20, 28 and 36 and the flags at 60.
  if (type != 3 || connection == fNTLMConnections.end() || message->size() < 64) return std::nullopt;
  std::string serverChallenge = connection->second.ServerChallenge;
  // The state is erased before verification, so after a failed Type 3 the client must start again
  // with Type 1.
  fNTLMConnections.erase(connection);
  auto ntResponse = Field(*message, 20);
  auto domain = Field(*message, 28);
  auto userField = Field(*message, 36);
  // A response of 24 bytes or fewer is NTLMv1 and is refused; a longer one is split below into a
  // 16-byte proof and the client blob.
  if (!ntResponse || !domain || !userField || ntResponse->size() <= 24) return std::nullopt;  // NTLMv2 only
  bool unicode = (GetU32(*message, 60) & kFlagUnicode) != 0;
  std::string userName = unicode ? Utf8(*userField) : *userField;
  std::string domainName = unicode ? Utf8(*domain) : *domain;
  auto user = fUsers(userName);
  if (!user) return std::nullopt;
  unsigned char ntHash[MD4_DIGEST_LENGTH];
  std::string password = Utf16LE(user->second);
  // The key chain: the NT hash is MD4 of the UTF-16LE password, and NTOWFv2 is HMAC-MD5 under that
  // hash of the uppercased user name plus the domain as sent.
  MD4(reinterpret_cast<const unsigned char*>(password.data()), password.size(), ntHash);
  std::string ntowfv2 = HmacMD5(std::string(reinterpret_cast<char*>(ntHash), sizeof ntHash),
                                Utf16LE(Upper(userName) + domainName));
  std::string proof = ntResponse->substr(0, 16);
  std::string blob = ntResponse->substr(16);
  // The client proved the password if HMAC-MD5 under NTOWFv2 of our challenge plus its blob equals
  // the first 16 bytes it sent.
  if (HmacMD5(ntowfv2, serverChallenge + blob) != proof) return std::nullopt;
  fNTLMConnections[aRequest.Connection] = TNTLMConnection{"", user->first};
  ++fNTLMHandshakes;
  return user->first;
}
