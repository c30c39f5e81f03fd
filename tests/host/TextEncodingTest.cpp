/*
 * Checks that DecodeTextBytes turns file bytes into UTF-8: valid UTF-8 is kept, a byte order mark
 * is dropped, UTF-16 is read in the byte order its mark names, and anything else is read as
 * Windows-1252. Also checks that IsValidUtf8 rejects truncated, overlong and impossible sequences.
 */
#include "host/TextEncoding.h"

#include <gtest/gtest.h>

TEST(TextEncoding, DecodesWhatPeopleWrite) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  // The UTF-16 rows pass explicit lengths because they hold zero bytes that would end a C string.
  // The last row shows that a lone lead byte is not valid UTF-8, so it goes through the
  // single-byte fallback and comes out as two bytes.
  const Case cases[] = {
      {"Port=8082", "Port=8082"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},          // UTF-8 stays
      {"\xEF\xBB\xBFx=1", "x=1"},                                    // BOM removed
      {"Gr\xF6\xDF" "e \x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},  // Windows-1252
      {std::string("\xFF\xFEx\0=\0\xE4\0", 8), "x=\xC3\xA4"},         // UTF-16 LE
      {std::string("\xFE\xFF\0x\0=\0\xE4", 8), "x=\xC3\xA4"},         // UTF-16 BE
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("\xFF\xFE\x00\xD8", 4), "\xEF\xBF\xBD"},           // lone surrogate
      {"\xC3", "\xC3\x83"},                                          // truncated UTF-8 is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeTextBytes(c.bytes), c.utf8);
}

TEST(TextEncoding, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("abc \xE2\x82\xAC"));
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(IsValidUtf8("\xFF"));
}
