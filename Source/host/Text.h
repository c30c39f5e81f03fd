// Small text helpers every subsystem shares: blanks, ASCII letter case and whole numbers.
// Letter case means ASCII letters only; other bytes (UTF-8 sequences too) compare and stay as they are.
#pragma once

#include <string>
#include <string_view>

// Without leading and trailing blanks (space, tab, LF, VT, FF, CR).
std::string_view Trim(std::string_view aText);

// Equal apart from the letter case.
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view aText, std::string_view aPrefix);
std::string LowerCase(std::string_view aText);

// A number as the INI files write it: decimal with an optional sign, or hexadecimal after "$" or "0x"
// (an unsigned 32-bit pattern); anything else, an overflow included, gives aDefault.
int StrToIntDef(std::string_view aText, int aDefault);

// A number typed by a person to choose a list entry: leading blanks and a sign allowed, hexadecimal after
// "$", "x" or "0x"; anything else, an over-long number included, counts as 0.
long ParseChoice(std::string_view aText);
