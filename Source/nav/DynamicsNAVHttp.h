// HTTP transport of the NAV connector: one POST of a SOAP message with the caller's credentials.
// Connections come from the pool shared by all threads (by server and credentials), so that once warm a step
// costs one round trip, even with connection-bound schemes such as NTLM.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Limits of one call; the time-outs come from the "Common" settings NAVConnectTimeout and NAVTimeout.
struct TNAVConnectionSettings {
  int ConnectTimeout = 10;                       // seconds to establish the connection
  int Timeout = 60;                              // seconds for the whole call
  std::size_t MaxAnswerSize = 16 * 1024 * 1024;  // bytes of an answer body
};

// Where a call goes and as whom.
struct TNAVEndpoint {
  std::string URL;  // as built, unescaped; unsafe characters are percent-encoded on the wire
  std::string Username;
  std::string Password;
  TNAVConnectionSettings Settings;
};

struct TNAVHttpAnswer {
  int Status = 0;
  std::string Reason;  // reason phrase of the status line
  std::string Body;
};

// Posts aBody as "text/xml; charset=utf-8" with the SOAPAction header (quoted). Answers the server's challenge
// with Negotiate, NTLM, Digest or Basic, preferring them in that order. Returns any HTTP answer; raises
// TNAVConnectionError when the connection fails or times out, TNAVAnswerError when the answer is too large.
TNAVHttpAnswer NAVHttpPost(const TNAVEndpoint& aEndpoint, std::string_view aSOAPAction, const std::string& aBody);

// Authentication schemes we answer, in order of preference.
enum class TNAVAuthScheme { Negotiate, NTLM, Digest, Basic };

// The schemes offered by the WWW-Authenticate values of a 401 answer that we support, best first.
std::vector<TNAVAuthScheme> OfferedAuthSchemes(const std::vector<std::string>& aChallenges);

// aURL with blanks, control characters, non-ASCII bytes and other characters not allowed in a URL
// percent-encoded; "%" and the URL's delimiters stay as they are.
std::string EscapeURL(std::string_view aURL);

// aURL without a password in its user information ("http://user:secret@host/" -> "http://user@host/"),
// for log lines and messages.
std::string RedactURL(std::string_view aURL);
