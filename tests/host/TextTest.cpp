/*
 * Checks the small text helpers. Trim removes ASCII whitespace only, SameText and StartsWithText
 * compare ASCII letters without case, and LowerCase leaves non-ASCII bytes alone. StrToIntDef
 * reads decimal and "$" or "0x" hex and returns the default for anything that is not a whole
 * 32-bit number. ParseChoice allows leading blanks, a sign and three hex prefixes, and gives 0
 * when it cannot parse.
 */
#include "host/Text.h"

#include <gtest/gtest.h>

// One table for every helper: each row is a call and what it must give.
TEST(Text, Helpers) {
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  };
  // Boolean results become "yes" or "no", so every row compares two strings and a failure prints
  // both values.
  auto yes = [](bool aValue) { return std::string(aValue ? "yes" : "no"); };
  // Hex is read as a 32-bit bit pattern, so "$FFFFFFFF" gives -1, while a ninth hex digit or a
  // decimal above 2147483647 falls back to the default. The bare-prefix row adds three defaults, 7
  // + 7 + 7 = 21. The hex choice row adds 0x1F, 0xa and 0x10, which is 31 + 10 + 16 = 57.
  const Case cases[] = {
      {"trim blanks", std::string(Trim(" \t\r\nPort \v\f")), "Port"},
      {"trim keeps inner blanks", std::string(Trim("  a b  ")), "a b"},
      {"trim only blanks", std::string(Trim(" \t ")), ""},
      {"trim keeps non-breaking space", std::string(Trim("\xC2\xA0x")), "\xC2\xA0x"},
      {"same text any case", yes(SameText("Content-Type", "content-TYPE")), "yes"},
      {"same text length", yes(SameText("session", "sessions")), "no"},
      {"same text empty", yes(SameText("", "")), "yes"},
      {"same text ASCII only", yes(SameText("\xC3\x84", "\xC3\xA4")), "no"},
      {"starts with", yes(StartsWithText("www-authenticate: Digest", "WWW-Authenticate:")), "yes"},
      {"starts with longer prefix", yes(StartsWithText("WWW", "WWW-")), "no"},
      {"lower case", LowerCase("LAGER1 \xC3\x84x"), "lager1 \xC3\x84x"},
      {"int decimal", std::to_string(StrToIntDef("8082", -1)), "8082"},
      {"int signs", std::to_string(StrToIntDef("-12", 0) + StrToIntDef("+3", 0)), "-9"},
      {"int dollar hex", std::to_string(StrToIntDef("$1F92", -1)), "8082"},
      {"int 0x hex", std::to_string(StrToIntDef("0x1f92", -1)), "8082"},
      {"int hex is a bit pattern", std::to_string(StrToIntDef("$FFFFFFFF", 0)), "-1"},
      {"int hex too long", std::to_string(StrToIntDef("$100000000", 7)), "7"},
      {"int lowest", std::to_string(StrToIntDef("-2147483648", 0)), "-2147483648"},
      {"int overflow", std::to_string(StrToIntDef("2147483648", 7)), "7"},
      {"int word", std::to_string(StrToIntDef("true", 7)), "7"},
      {"int blank", std::to_string(StrToIntDef(" 1", 7)), "7"},
      {"int empty", std::to_string(StrToIntDef("", 7)), "7"},
      {"int bare prefix", std::to_string(StrToIntDef("$", 7) + StrToIntDef("0x", 7) + StrToIntDef("-", 7)), "21"},
      {"choice", std::to_string(ParseChoice("  12")), "12"},
      {"choice sign", std::to_string(ParseChoice("-3")), "-3"},
      {"choice hex", std::to_string(ParseChoice("x1F") + ParseChoice("$a") + ParseChoice("0X10")), "57"},
      {"choice trailing blank", std::to_string(ParseChoice("12 ")), "0"},
      {"choice word", std::to_string(ParseChoice("abc")), "0"},
      {"choice empty", std::to_string(ParseChoice("   ")), "0"},
      {"choice too long", std::to_string(ParseChoice("99999999999999999999")), "0"},
  };
  // The row name is streamed into the failure message, since the loop gives no other position.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}
