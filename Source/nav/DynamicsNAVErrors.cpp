/*
 * Cuts a text after a count of UTF-8 code points, skipping continuation bytes so no character is
 * split.
 */
#include "nav/DynamicsNAVErrors.h"

std::string ShortenedText(const std::string& aText, std::size_t aMaxLength) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if ((static_cast<unsigned char>(aText[i]) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    if (characters++ == aMaxLength) return aText.substr(0, i) + "\u2026";
  }
  return aText;
}
