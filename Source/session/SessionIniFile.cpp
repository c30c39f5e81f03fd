/*
 * Holds INI sections in memory as ordered key lists, with case-insensitive lookup of sections and
 * keys, and converts them to and from text. FromText parses through SimpleIni and keeps the first
 * value of each key. Reads fall back to the caller's default when a section, key or readable value
 * is missing. Writes replace a key in place or append it. Session times are written as local
 * "YYYY-MM-DD HH:MM:SS" and parsed back strictly.
 */
#include "session/SessionIniFile.h"

#include <charconv>
#include <ctime>
#include <stdexcept>

#include "host/Platform.h"
#include "host/Text.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace {

// Reads a fixed-width unsigned number; false unless every character is a digit.
bool ReadDigits(std::string_view aText, size_t aPos, size_t aCount, int& aValue) {
  // The caller must ensure that aPos + aCount lies within aText; ParseSessionDateTime checks for
  // length 19 before any call.
  const char* first = aText.data() + aPos;
  const char* last = first + aCount;
  for (const char* p = first; p != last; ++p)
    if (*p < '0' || *p > '9') return false;
  // The digit scan is what enforces the full width: from_chars alone would succeed on "1a" by
  // stopping at 'a'.
  return std::from_chars(first, last, aValue).ec == std::errc{};
}

}  // namespace

std::string FormatSessionDateTime(TDateTime aValue) {
  // Written in local time to match ParseSessionDateTime, which reads the text back through mktime
  // in local time.
  const std::tm local = ToLocalTime(aValue).Time;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::optional<TDateTime> ParseSessionDateTime(std::string_view aText) {
  // YYYY-MM-DD HH:MM:SS
  if (aText.size() != 19 || aText[4] != '-' || aText[7] != '-' || aText[10] != ' ' || aText[13] != ':' ||
      aText[16] != ':')
    return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!ReadDigits(aText, 0, 4, year) || !ReadDigits(aText, 5, 2, month) || !ReadDigits(aText, 8, 2, day) ||
      !ReadDigits(aText, 11, 2, hour) || !ReadDigits(aText, 14, 2, minute) || !ReadDigits(aText, 17, 2, second))
    return std::nullopt;
  // year_month_day::ok rejects dates such as 2023-02-30 or month 13, which mktime would otherwise
  // normalise into a different day.
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (year < 1900 || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that date, so a stored wall-clock
  // time maps back to the same instant.
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // The clock counts nanoseconds and ends in the year 2262; a later date is as unreadable as a damaged one.
  constexpr auto kLast = std::chrono::duration_cast<std::chrono::seconds>(TDateTime::duration::max()).count();
  if (seconds >= kLast) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

const std::string* TSessionIniFile::TSection::Find(std::string_view aKey) const {
  // Linear search with case-insensitive comparison; the first match wins.
  for (const auto& [key, value] : Keys)
    if (SameText(key, aKey)) return &value;
  return nullptr;
}

TSessionIniFile TSessionIniFile::FromText(const std::string& aText) {
  // Multi-key mode keeps repeated keys, so that the first one can count as the profile functions do.
  CSimpleIniA ini(false, true, false);
  ini.LoadData(aText);

  TSessionIniFile result;
  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  // Sorting by load order keeps the sections in the file's order, so they are rewritten in the
  // order they were read.
  sections.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& section : sections) {
    // GetOrAddSection keys sections by their lower-case name, so names differing only in case fall
    // into one target under the first spelling seen.
    TSection& target = result.GetOrAddSection(section.pItem);
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(section.pItem, keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
      // A key already present in the target is skipped, so the first value seen for a name stays.
      if (target.Find(key.pItem)) continue;
      // With multi-key mode, GetValue returns the first value of a repeated key.
      target.Keys.emplace_back(key.pItem, ini.GetValue(section.pItem, key.pItem, ""));
    }
  }
  return result;
}

bool TSessionIniFile::SectionExists(std::string_view aSection) const { return FindSection(aSection) != nullptr; }

std::string TSessionIniFile::ReadString(std::string_view aSection, std::string_view aKey,
                                        const std::string& aDefault) const {
  const TSection* section = FindSection(aSection);
  const std::string* value = section ? section->Find(aKey) : nullptr;
  return value ? *value : aDefault;
}

int TSessionIniFile::ReadInteger(std::string_view aSection, std::string_view aKey, int aDefault) const {
  const TSection* section = FindSection(aSection);
  const std::string* value = section ? section->Find(aKey) : nullptr;
  // The same default is also passed on for the conversion of a value that is present.
  return value ? StrToIntDef(*value, aDefault) : aDefault;
}

TDateTime TSessionIniFile::ReadDateTime(std::string_view aSection, std::string_view aKey, TDateTime aDefault) const {
  const TSection* section = FindSection(aSection);
  const std::string* value = section ? section->Find(aKey) : nullptr;
  if (!value) return aDefault;
  // A damaged date gives the default just as a missing one does, so the caller cannot tell the two
  // apart.
  return ParseSessionDateTime(*value).value_or(aDefault);
}

void TSessionIniFile::WriteString(std::string_view aSection, std::string_view aKey, std::string_view aValue) {
  // Checked before anything changes, so a refused value leaves the section as it was.
  if (aValue.find('\0') != std::string_view::npos)
    throw std::invalid_argument("NUL character in the value of \"" + std::string(aKey) + "\" in [" +
                                std::string(aSection) + "]");
  std::string value(aValue);
  // CR and LF would end the line in ToText's output and begin a new key or section, so each
  // becomes a space: "a\r\nb" is stored as "a  b".
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  TSection& section = GetOrAddSection(aSection);
  // Keys match without letter case; an existing key keeps its place and original spelling, and
  // only its value changes.
  for (auto& [key, existing] : section.Keys)
    if (SameText(key, aKey)) {
      existing = std::move(value);
      return;
    }
  section.Keys.emplace_back(std::string(aKey), std::move(value));
}

void TSessionIniFile::WriteInteger(std::string_view aSection, std::string_view aKey, int aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

void TSessionIniFile::WriteDateTime(std::string_view aSection, std::string_view aKey, TDateTime aValue) {
  WriteString(aSection, aKey, FormatSessionDateTime(aValue));
}

std::string TSessionIniFile::ToText() const {
  std::string text;
  for (const TSection& section : fSections) {
    text += '[';
    text += section.Name;
    text += "]\r\n";
    for (const auto& [key, value] : section.Keys) {
      text += key;
      text += '=';
      text += value;
      text += "\r\n";
    }
  }
  return text;
}

const TSessionIniFile::TSection* TSessionIniFile::FindSection(std::string_view aSection) const {
  auto found = fIndex.find(LowerCase(aSection));
  return found == fIndex.end() ? nullptr : &fSections[found->second];
}

TSessionIniFile::TSection& TSessionIniFile::GetOrAddSection(std::string_view aSection) {
  // emplace inserts only when the lower-cased name is new, pairing it with the index the section
  // is about to get; the first spelling seen is kept in Name and written back.
  auto [position, added] = fIndex.emplace(LowerCase(aSection), fSections.size());
  if (added) fSections.push_back(TSection{std::string(aSection), {}});
  return fSections[position->second];
}
