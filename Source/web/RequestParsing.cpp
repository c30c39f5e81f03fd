/*
 * Takes a raw request target and body apart: the path before the query, its trailing-slash form
 * and its items, and URL-encoded parameters as "name=value" strings. It also percent-encodes text
 * going the other way, into addresses and headers.
 */
#include "web/RequestParsing.h"

#include <cctype>

std::string RequestPath(std::string_view aTarget) { return std::string(aTarget.substr(0, aTarget.find('?'))); }

// "/env" gives "/env/"; "/env/a.css" and "/env/" stay as they are; an empty path gives "/".
std::string CanonicalPath(const std::string& aPath) {
  size_t lastSlash = aPath.rfind('/');
  std::string_view lastItem = lastSlash == std::string::npos ? std::string_view(aPath)
                                                             : std::string_view(aPath).substr(lastSlash + 1);
  bool endsWithSlash = !aPath.empty() && aPath.back() == '/';
  if (lastItem.find('.') == std::string_view::npos && !endsWithSlash) return aPath + "/";
  return aPath;
}

// "/a//b" gives a, an empty item and b; "/a/" gives a and an empty item; "/" gives none.
std::vector<std::string> SplitPath(const std::string& aPath) {
  std::string_view rest = aPath;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::vector<std::string> items;
  if (rest.empty()) return items;
  for (;;) {
    size_t slash = rest.find('/');
    items.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return items;
}

namespace {

int HexValue(char aChar) {
  if (aChar >= '0' && aChar <= '9') return aChar - '0';
  if (aChar >= 'a' && aChar <= 'f') return aChar - 'a' + 10;
  if (aChar >= 'A' && aChar <= 'F') return aChar - 'A' + 10;
  return -1;
}

// A malformed escape stays as it was sent.
std::string UrlDecode(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    char c = aText[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < aText.size() && HexValue(aText[i + 1]) >= 0 && HexValue(aText[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(aText[i + 1]) * 16 + HexValue(aText[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void AppendUrlEncodedParams(std::string_view aText, std::vector<std::string>& aParams) {
  while (!aText.empty()) {
    size_t amp = aText.find('&');
    std::string_view pair = aText.substr(0, amp);
    aText = amp == std::string_view::npos ? std::string_view() : aText.substr(amp + 1);
    // Empty pairs from "&&" or a trailing "&" are skipped. A pair without "=" stays a bare decoded
    // name.
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      aParams.push_back(UrlDecode(pair));
    } else {
      aParams.push_back(UrlDecode(pair.substr(0, equals)) + "=" + UrlDecode(pair.substr(equals + 1)));
    }
  }
}

std::string RewriteBracketParam(const std::string& aEntry) {
  // "x[5]=" becomes "x=5". When no "]" follows the "[", as in "a]b[c=", the value is empty and the
  // result is "a]b=".
  if (aEntry.size() <= 4 || aEntry.back() != '=') return aEntry;
  size_t open = aEntry.find('[');
  if (open == std::string::npos || aEntry.find(']') == std::string::npos) return aEntry;
  size_t close = aEntry.find(']', open + 1);
  std::string value = close == std::string::npos ? "" : aEntry.substr(open + 1, close - open - 1);
  return aEntry.substr(0, open) + "=" + value;
}

namespace {

template <typename TKeep>
std::string PercentEncodeExcept(std::string_view aText, TKeep aKeep) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : aText) {
    auto c = static_cast<unsigned char>(ch);
    if (aKeep(c)) {
      out += ch;
    } else {
      // Each byte that is not kept becomes "%" and two upper-case hex digits, so a blank gives
      // "%20".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string PercentEncode(std::string_view aText) {
  return PercentEncodeExcept(aText, [](unsigned char c) {
    // Letters and digits are tested only below 0x80, so UTF-8 bytes are escaped whatever the
    // locale. "a b/c+" gives "a%20b%2Fc%2B".
    return (c < 0x80 && std::isalnum(c)) || c == '-' || c == '_' || c == '.' || c == '~';
  });
}

std::string PercentEncodePathSegment(std::string_view aText) {
  return PercentEncodeExcept(aText, [](unsigned char c) {
    // Unlike PercentEncode, this keeps "+", "=" and "&": "a+b/c" gives "a+b%2Fc".
    return c > 0x20 && c < 0x7F && std::string_view("\"#%<>?`{}|\\^/").find(static_cast<char>(c)) == std::string_view::npos;
  });
}

std::string OriginFormTarget(std::string_view aTarget) {
  size_t scheme = aTarget.find("://");
  if (aTarget.empty() || aTarget.front() == '/' || scheme == std::string_view::npos) return std::string(aTarget);
  for (char ch : aTarget.substr(0, scheme))
    if (!std::isalpha(static_cast<unsigned char>(ch))) return std::string(aTarget);
  std::string_view rest = aTarget.substr(scheme + 3);
  size_t pathStart = rest.find_first_of("/?");
  if (pathStart == std::string_view::npos) return "/";
  if (rest[pathStart] == '?') return "/" + std::string(rest.substr(pathStart));
  return std::string(rest.substr(pathStart));
}

std::string EncodeControlCharacters(std::string_view aText) {
  // Bytes above 0x7F are kept; only controls, the blank and DEL are escaped, so "a b\r\n" gives
  // "a%20b%0D%0A".
  return PercentEncodeExcept(aText, [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}
