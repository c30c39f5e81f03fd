/*
 * Implements the lookups and helpers declared for the request and response structs. Header names
 * match in any letter case through SameText, and lookups return the first match. SetHeader keeps
 * one entry per name. ParseCookieHeader turns a Cookie header into name/value pairs in the order
 * they arrived. TCookie::ToHeader builds the Set-Cookie value, while ReasonPhrase and
 * GeneratedBody supply the status text and a minimal page.
 */
#include "web/Http.h"

#include "host/Text.h"

std::string THttpRequest::Header(std::string_view aName) const {
  for (const auto& [name, value] : Headers)
    if (SameText(name, aName)) return value;
  return "";
}

bool THttpRequest::HasHeader(std::string_view aName) const {
  for (const auto& header : Headers)
    if (SameText(header.first, aName)) return true;
  return false;
}

namespace {
std::string_view TrimBlanks(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t')) aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t')) aText.remove_suffix(1);
  return aText;
}
}  // namespace

TCookies ParseCookieHeader(std::string_view aHeader) {
  TCookies cookies;
  // Takes one ';'-separated piece per pass: ` a=1; b="x"; ;c` gives (a,1), (b,x) and (c,""). Blank
  // pieces are skipped, and a name without '=' gets an empty value.
  while (!aHeader.empty()) {
    size_t end = aHeader.find(';');
    std::string_view pair = TrimBlanks(aHeader.substr(0, end));
    // With no ';' left this was the last piece: the empty view ends the loop.
    aHeader = end == std::string_view::npos ? std::string_view() : aHeader.substr(end + 1);
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    std::string_view name = TrimBlanks(pair.substr(0, equals));
    std::string_view value = equals == std::string_view::npos ? std::string_view() : TrimBlanks(pair.substr(equals + 1));
    // Quotes come off only when they wrap the value at both ends; a lone `"` stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    cookies.emplace_back(std::string(name), std::string(value));
  }
  return cookies;
}

std::string TCookie::ToHeader() const {
  std::string header = Name + "=" + Value;
  if (!Path.empty()) header += "; Path=" + Path;
  if (HttpOnly) header += "; HttpOnly";
  if (Secure) header += "; Secure";
  if (!SameSite.empty()) header += "; SameSite=" + SameSite;
  return header;
}

void TResponseInfo::Redirect(const std::string& aLocation) {
  StatusCode = 302;
  SetHeader("Location", aLocation);
}

void TResponseInfo::SetHeader(const std::string& aName, const std::string& aValue) {
  // A match keeps its place and its own name spelling; only its value changes.
  for (auto& header : CustomHeaders)
    if (SameText(header.first, aName)) {
      header.second = aValue;
      return;
    }
  CustomHeaders.emplace_back(aName, aValue);
}

std::string TResponseInfo::Header(std::string_view aName) const {
  for (const auto& [name, value] : CustomHeaders)
    if (SameText(name, aName)) return value;
  return "";
}

std::string ReasonPhrase(int aStatus) {
  switch (aStatus) {
    case 200: return "OK";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::string GeneratedBody(int aStatus, const std::string& aReason) {
  // For 404 with "Not Found": <HTML><BODY><B>404 Not Found</B></BODY></HTML>.
  return "<HTML><BODY><B>" + std::to_string(aStatus) + " " + aReason + "</B></BODY></HTML>";
}
