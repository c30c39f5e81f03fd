// The INI document of a sessions file: sections and keys are written in the order they are first
// set and the text ends its lines in CR LF; reading finds section and key names in any letter case,
// the first of repeated keys counting. Dates use one fixed, locale-independent form.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using TDateTime = std::chrono::system_clock::time_point;

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string FormatSessionDateTime(TDateTime aValue);
// Exactly the form FormatSessionDateTime writes, naming a real date and time; nullopt otherwise.
std::optional<TDateTime> ParseSessionDateTime(std::string_view aText);

class TSessionIniFile {
 public:
  TSessionIniFile() = default;
  // Parses INI text; lines that are neither a section nor a key are skipped.
  static TSessionIniFile FromText(const std::string& aText);

  bool SectionExists(std::string_view aSection) const;
  size_t SectionCount() const { return fSections.size(); }

  std::string ReadString(std::string_view aSection, std::string_view aKey, const std::string& aDefault) const;
  // Decimal, or hexadecimal with a leading "0x" or "$"; anything else gives the default.
  int ReadInteger(std::string_view aSection, std::string_view aKey, int aDefault) const;
  // The fixed date form; anything else gives the default.
  TDateTime ReadDateTime(std::string_view aSection, std::string_view aKey, TDateTime aDefault) const;

  // Sets a key, replacing its value when present. Line breaks in the value become blanks, so a value
  // (a user name, say) can never start a line of its own in the file. A NUL throws: the file would
  // read back cut short at it, losing every session after it.
  void WriteString(std::string_view aSection, std::string_view aKey, std::string_view aValue);
  void WriteInteger(std::string_view aSection, std::string_view aKey, int aValue);
  void WriteDateTime(std::string_view aSection, std::string_view aKey, TDateTime aValue);

  std::string ToText() const;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
    const std::string* Find(std::string_view aKey) const;
  };
  const TSection* FindSection(std::string_view aSection) const;
  TSection& GetOrAddSection(std::string_view aSection);

  std::vector<TSection> fSections;
  std::unordered_map<std::string, size_t> fIndex;  // lower-case name -> position in fSections
};
