/*
 * Turns file bytes into UTF-8 text and back to Windows-1252. DecodeTextBytes picks UTF-16 by its
 * byte order mark, keeps bytes that pass IsValidUtf8, and otherwise maps each byte through the
 * table kHigh, which Utf8ToWindows1252 searches the other way. Every decoder writes its code
 * points through AppendUtf8.
 */
#include "host/TextEncoding.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Encodes one code point in one to four bytes, chosen by its range; for example U+00E9 gives 0xC3
// 0xA9 and U+20AC gives 0xE2 0x82 0xAC.
void AppendUtf8(std::string& aOut, char32_t aCode) {
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

// Reads two-byte units in the chosen order and joins a high surrogate with a following low one,
// e.g. D83D DE00 into 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a lone surrogate becomes U+FFFD
// and a final odd byte is dropped.
std::string Utf16ToUtf8(std::string_view aBytes, bool aBigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> char32_t {
    auto hi = static_cast<unsigned char>(aBytes[aBigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(aBytes[aBigEndian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i + 1 < aBytes.size(); i += 2) {
    char32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < aBytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // The unit after an unpaired high surrogate is not skipped, so the next round decodes it
        // on its own.
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view aBytes) {
  size_t i = 0;
  while (i < aBytes.size()) {
    auto c = static_cast<unsigned char>(aBytes[i]);
    // The lead byte's top bits give the number of continuation bytes; 99 marks a byte that cannot
    // start a sequence, such as a stray continuation byte.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
    if (extra == 99 || c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
    if (i + extra >= aBytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(aBytes[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

namespace {
// 0x80..0x9F differ from Latin-1; unassigned bytes map to themselves as in Windows' own conversion.
const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

std::string Windows1252ToUtf8(std::string_view aBytes) {
  std::string out;
  out.reserve(aBytes.size());
  for (char ch : aBytes) {
    auto c = static_cast<unsigned char>(ch);
    // Only 0x80..0x9F need the table; every other byte is already its own code point, as in
    // Latin-1.
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  }
  return out;
}

std::u32string Utf8ToCodePoints(std::string_view aText) {
  std::u32string out;
  size_t i = 0;
  while (i < aText.size()) {
    auto c = static_cast<unsigned char>(aText[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
    // A multi-byte sequence is decoded only when it is valid on its own; otherwise its lead byte
    // is taken as a code point, so a lone 0xC3 gives U+00C3.
    if (extra > 0 && IsValidUtf8(aText.substr(i, extra + 1))) {
      // The lead byte keeps 5, 4 or 3 payload bits (0x3F >> 1, 2 or 3); for 0xC3 0xA9 that is
      // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
      char32_t code = c & (0x3F >> extra);
      for (size_t k = 1; k <= extra; ++k) code = code << 6 | (static_cast<unsigned char>(aText[i + k]) & 0x3F);
      out += code;
      i += extra + 1;
    } else {
      out += static_cast<char32_t>(c);
      ++i;
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view aText) {
  std::string out;
  for (char32_t code : Utf8ToCodePoints(aText)) {
    if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
      out += static_cast<char>(code);
      continue;
    }
    char byte = '?';
    // Code points 0x80..0x9F also find their byte through the table, so U+20AC becomes 0x80 and
    // U+0081 stays 0x81.
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == code) byte = static_cast<char>(0x80 + k);
    out += byte;
  }
  return out;
}

std::string DecodeTextBytes(std::string_view aBytes) {
  // The byte order marks are tested before UTF-8 validity, and their two bytes are removed before
  // decoding.
  if (aBytes.size() >= 2 && aBytes[0] == '\xFF' && aBytes[1] == '\xFE') return Utf16ToUtf8(aBytes.substr(2), false);
  if (aBytes.size() >= 2 && aBytes[0] == '\xFE' && aBytes[1] == '\xFF') return Utf16ToUtf8(aBytes.substr(2), true);
  if (aBytes.substr(0, 3) == "\xEF\xBB\xBF") aBytes.remove_prefix(3);
  if (IsValidUtf8(aBytes)) return std::string(aBytes);
  return Windows1252ToUtf8(aBytes);
}

std::string ReadTextFile(const std::string& aFileName) {
  std::ifstream file(aFileName, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot open file \"" + aFileName + "\"");
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return DecodeTextBytes(bytes.str());
}
