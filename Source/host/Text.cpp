/*
 * ASCII-only text helpers: trimming, case-insensitive comparison, lowering, and two lenient
 * integer parsers. Letters outside A to Z are never case-folded. StrToIntDef returns the caller's
 * default for malformed or out-of-range text, while ParseChoice returns 0.
 */
#include "host/Text.h"

#include <algorithm>
#include <cstdint>

namespace {

// Space, plus tab through carriage return.
bool IsBlank(char aChar) { return aChar == ' ' || (aChar >= '\t' && aChar <= '\r'); }

char LowerChar(char aChar) { return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar; }

bool SameChar(char a, char b) { return LowerChar(a) == LowerChar(b); }

int DigitValue(char aChar, int aBase) {
  if (aChar >= '0' && aChar <= '9') return aChar - '0';
  char lower = LowerChar(aChar);
  if (aBase == 16 && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

}  // namespace

std::string_view Trim(std::string_view aText) {
  while (!aText.empty() && IsBlank(aText.front())) aText.remove_prefix(1);
  while (!aText.empty() && IsBlank(aText.back())) aText.remove_suffix(1);
  return aText;
}

bool SameText(std::string_view a, std::string_view b) {
  // The four-iterator form makes texts of different lengths unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameChar);
}

bool StartsWithText(std::string_view aText, std::string_view aPrefix) {
  return aText.size() >= aPrefix.size() && SameText(aText.substr(0, aPrefix.size()), aPrefix);
}

std::string LowerCase(std::string_view aText) {
  std::string result(aText);
  std::transform(result.begin(), result.end(), result.begin(), LowerChar);
  return result;
}

int StrToIntDef(std::string_view aText, int aDefault) {
  size_t pos = 0;
  // A prefix counts only when a digit position follows: "0x" alone is read as decimal and fails on
  // 'x'.
  if (aText.size() > 2 && aText[0] == '0' && (aText[1] == 'x' || aText[1] == 'X'))
    pos = 2;
  else if (!aText.empty() && aText[0] == '$')
    pos = 1;
  const bool hex = pos > 0;
  bool negative = false;
  // Hex forms take no sign.
  if (!hex && pos < aText.size() && (aText[pos] == '-' || aText[pos] == '+')) negative = aText[pos++] == '-';
  if (pos >= aText.size()) return aDefault;
  long long value = 0;
  for (; pos < aText.size(); ++pos) {
    int digit = DigitValue(aText[pos], hex ? 16 : 10);
    if (digit < 0) return aDefault;
    value = value * (hex ? 16 : 10) + digit;
    // Decimal may reach 0x80000000 so that "-2147483648" passes; positive values are limited
    // below.
    if (value > (hex ? 0xFFFFFFFFLL : 0x80000000LL)) return aDefault;
  }
  // Hex wraps: "0xFFFFFFFF" gives -1 and "$FF" gives 255.
  if (hex) return static_cast<int>(static_cast<uint32_t>(value));
  if (negative) return static_cast<int>(-value);
  // "2147483648" returns the default.
  return value > 0x7FFFFFFF ? aDefault : static_cast<int>(value);
}

long ParseChoice(std::string_view aText) {
  // Only leading spaces are skipped; any trailing character fails the parse.
  size_t pos = aText.find_first_not_of(' ');
  if (pos == std::string_view::npos) return 0;
  bool negative = false;
  if (aText[pos] == '-' || aText[pos] == '+') negative = aText[pos++] == '-';
  const size_t digits = pos;
  // After the sign, "0x", "$" or a lone "x" marks hex: "-x10" gives -16.
  if (aText.substr(pos, 2) == "0x" || aText.substr(pos, 2) == "0X")
    pos += 2;
  else if (pos < aText.size() && (aText[pos] == '$' || aText[pos] == 'x' || aText[pos] == 'X'))
    ++pos;
  const int base = pos > digits ? 16 : 10;
  // A sign or prefix with no digits gives 0.
  if (pos >= aText.size()) return 0;
  long value = 0;
  for (; pos < aText.size(); ++pos) {
    int digit = DigitValue(aText[pos], base);
    // Checking before multiplying caps the result at 1,000,000,009 decimal or 1,600,000,015 hex.
    if (digit < 0 || value > 100000000) return 0;
    value = value * base + digit;
  }
  return negative ? -value : value;
}
