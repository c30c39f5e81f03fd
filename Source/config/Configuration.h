// The program's INI file: where it lives, how it is seeded, and how its values are read.
#pragma once

#include <memory>
#include <string>

namespace Configuration {

// Read-only access to one INI file with the reading rules of the Windows profile functions:
// section and key names in any letter case, blanks around a value removed, one pair of enclosing
// double or single quotes removed, values cut to 2047 characters, a missing key gives the default.
class TConfiguration {
 public:
  // The program's file: the executable's name + ".ini" in the data folder, seeded from the program folder.
  TConfiguration();
  // Any file, for tools and tests; it is not seeded.
  explicit TConfiguration(const std::string& aFileName);
  virtual ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  const std::string& FileName() const { return fFileName; }

  bool SectionExists(const std::string& aSection) const;
  std::string ReadString(const std::string& aSection, const std::string& aKey, const std::string& aDefault) const;
  // Decimal, or hexadecimal with a leading "$" or "0x"; anything else gives the default.
  int ReadInteger(const std::string& aSection, const std::string& aKey, int aDefault) const;
  // An integer; 0 is false, any other number true; a word gives the default.
  bool ReadBool(const std::string& aSection, const std::string& aKey, bool aDefault) const;

 private:
  void Open();
  std::string fFileName;
  struct TIniDocument;  // the parsed file
  std::unique_ptr<TIniDocument> fIni;
};

// The configuration file's full name; the data folder is created and the file copied from
// the program folder when it is missing there. Failures are ignored, but an existing data folder that others
// could tamper with is refused (EnsureServiceFolder).
std::string SeedConfigurationFile();

}  // namespace Configuration
