// Reading text files written by people on any system: UTF-8, Windows-1252 or UTF-16 with a byte order mark.
#pragma once

#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view aBytes);
// UTF-16 (with BOM, either byte order) -> UTF-8; valid UTF-8 (BOM removed) stays; anything else is Windows-1252.
std::string DecodeTextBytes(std::string_view aBytes);
std::string Windows1252ToUtf8(std::string_view aBytes);
// UTF-8 -> Windows-1252, for files and documents read by Windows programs; characters it lacks become "?".
std::string Utf8ToWindows1252(std::string_view aText);
// The code points of a UTF-8 text; a byte that starts no valid sequence counts as the code point of its value.
std::u32string Utf8ToCodePoints(std::string_view aText);
// Reads a whole file and decodes it; raises std::runtime_error when it can't be read.
std::string ReadTextFile(const std::string& aFileName);
