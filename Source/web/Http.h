// The request and response as environments see them, independent of the HTTP library.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Text.h"  // SameText: header and parameter names match in any letter case

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The complete request as it arrived.
struct THttpRequest {
  std::string Method;
  std::string Target;  // raw request target, percent escapes intact
  std::string RemoteAddress;
  THttpHeaders Headers;
  std::string Body;

  // First header of that name (any letter case); empty when missing.
  std::string Header(std::string_view aName) const;
  bool HasHeader(std::string_view aName) const;
};

// Cookies the client sent, in their order.
using TCookies = std::vector<std::pair<std::string, std::string>>;
TCookies ParseCookieHeader(std::string_view aHeader);

// A cookie to set on the client.
struct TCookie {
  std::string Name;
  std::string Value;
  std::string Path;
  bool HttpOnly = false;
  bool Secure = false;
  std::string SameSite;  // empty for none
  // The Set-Cookie header value: "name=value; Path=/x/" and the attributes.
  std::string ToHeader() const;
};

// What an environment fills in; the web server sends it after the environment returns.
struct TResponseInfo {
  int StatusCode = 200;
  std::string ResponseText;  // reason phrase; empty for the standard one
  std::string ContentType;   // empty: text/html; charset=utf-8 when there is content
  std::string ContentText;   // the body
  THttpHeaders CustomHeaders;
  std::vector<TCookie> Cookies;

  // 302 to aLocation.
  void Redirect(const std::string& aLocation);
  // Sets a header, replacing one of the same name.
  void SetHeader(const std::string& aName, const std::string& aValue);
  std::string Header(std::string_view aName) const;
};

// The standard reason phrase of a status; empty for one this system does not send.
std::string ReasonPhrase(int aStatus);
// The small page sent for a status whose answer has no content of its own.
std::string GeneratedBody(int aStatus, const std::string& aReason);
