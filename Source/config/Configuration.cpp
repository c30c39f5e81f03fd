#include "config/Configuration.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/FileAccess.h"
#include "host/Platform.h"
#include "host/TextEncoding.h"

namespace fs = std::filesystem;

namespace Configuration {

struct TConfiguration::TIniDocument {
  // Repeated keys are all kept, so that the first one counts as with the profile functions.
  CSimpleIniA Ini{/*IsUtf8*/ true, /*MultiKey*/ true, /*MultiLine*/ false};
};

namespace {

constexpr size_t kMaxValueLength = 2047;

std::string Trim(const std::string& aText) {
  const char* blanks = " \t\r\n";
  size_t first = aText.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return aText.substr(first, aText.find_last_not_of(blanks) - first + 1);
}

std::string Unquote(const std::string& aText) {
  if (aText.size() >= 2 && (aText.front() == '"' || aText.front() == '\'') && aText.back() == aText.front())
    return aText.substr(1, aText.size() - 2);
  return aText;
}

// Cuts at a character boundary so a long value never ends in half a UTF-8 sequence.
std::string CutValue(std::string aText) {
  if (aText.size() <= kMaxValueLength) return aText;
  size_t cut = kMaxValueLength;
  while (cut > 0 && (static_cast<unsigned char>(aText[cut]) & 0xC0) == 0x80) --cut;
  aText.resize(cut);
  return aText;
}

}  // namespace

std::string SeedConfigurationFile() {
  std::string fileName = ProgramName() + ".ini";
  std::string target = DataFolder() + fileName;
  EnsureServiceFolder(DataFolder());  // the configuration, key, logos and style sheets must not be swapped
  std::error_code error;
  if (!fs::exists(fs::symlink_status(target, error)))
    fs::copy_file(ProgramFolder() + fileName, target, error);  // a missing seed is not an error
  return target;
}

int StrToIntDef(const std::string& aText, int aDefault) {
  std::string text = aText;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  bool hex = !text.empty() && text[0] == '$';
  size_t pos = hex ? 1 : 0;
  bool negative = false;
  if (!hex && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos >= text.size()) return aDefault;
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    int digit;
    auto c = static_cast<unsigned char>(text[pos]);
    if (std::isdigit(c)) digit = c - '0';
    else if (hex && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    else return aDefault;
    value = value * (hex ? 16 : 10) + digit;
    if (value > (hex ? 0xFFFFFFFFLL : 0x80000000LL)) return aDefault;
  }
  if (hex) return static_cast<int>(static_cast<uint32_t>(value));
  if (negative) return static_cast<int>(-value);
  return value > 0x7FFFFFFF ? aDefault : static_cast<int>(value);
}

TConfiguration::TConfiguration() : TConfiguration(SeedConfigurationFile()) {}

TConfiguration::TConfiguration(const std::string& aFileName)
    : fFileName(aFileName), fIni(std::make_unique<TIniDocument>()) {
  Open();
}

TConfiguration::~TConfiguration() = default;

void TConfiguration::Open() {
  std::ifstream file(fFileName, std::ios::binary);
  if (!file) return;  // a missing file reads as defaults
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::string text = DecodeTextBytes(bytes.str());
  fIni->Ini.LoadData(text.data(), text.size());
}

bool TConfiguration::SectionExists(const std::string& aSection) const {
  return fIni->Ini.GetSection(aSection.c_str()) != nullptr;
}

std::string TConfiguration::ReadString(const std::string& aSection, const std::string& aKey,
                                       const std::string& aDefault) const {
  const char* value = fIni->Ini.GetValue(aSection.c_str(), aKey.c_str(), nullptr);
  if (!value) return aDefault;
  return CutValue(Unquote(Trim(value)));
}

int TConfiguration::ReadInteger(const std::string& aSection, const std::string& aKey, int aDefault) const {
  return StrToIntDef(ReadString(aSection, aKey, ""), aDefault);
}

bool TConfiguration::ReadBool(const std::string& aSection, const std::string& aKey, bool aDefault) const {
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

}  // namespace Configuration
