#include "config/Configuration.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/FileAccess.h"
#include "host/Platform.h"
#include "host/Text.h"
#include "host/TextEncoding.h"

namespace fs = std::filesystem;

namespace Configuration {

struct TConfiguration::TIniDocument {
  // Repeated keys are all kept, so that the first one counts as with the profile functions.
  CSimpleIniA Ini{/*IsUtf8*/ true, /*MultiKey*/ true, /*MultiLine*/ false};
};

namespace {

constexpr size_t kMaxValueLength = 2047;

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
  return CutValue(Unquote(std::string(Trim(value))));
}

int TConfiguration::ReadInteger(const std::string& aSection, const std::string& aKey, int aDefault) const {
  return StrToIntDef(ReadString(aSection, aKey, ""), aDefault);
}

bool TConfiguration::ReadBool(const std::string& aSection, const std::string& aKey, bool aDefault) const {
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

}  // namespace Configuration
