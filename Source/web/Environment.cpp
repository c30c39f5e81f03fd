/*
 * Turns configuration sections into environments and keeps them in a registry. Load reads each
 * complete section, has the factory create the environment, copies the common settings onto it,
 * parses the enumeration texts, and registers it under the normalised code before calling its
 * Load. Find normalises the key it is asked for, so lookups ignore letter case and most Latin-1
 * accents. TEnvironmentRequest looks up its decoded parameters by name, and CreateTemplate presets
 * a page builder from an environment's fields.
 */
#include "web/Environment.h"

#include <stdexcept>

#include "config/WebserverConfiguration.h"

TEnvironmentLogoLocation ParseLogoLocation(const std::string& aText) {
  // Any other text, the empty one included, means ellTop.
  return aText == "Background" ? ellBackground : ellTop;
}

TEnvironmentLogoSites ParseLogoSites(const std::string& aText) {
  // A comma or blank separated list; a word may be enclosed in double quotes.
  TEnvironmentLogoSites sites;
  size_t pos = 0;
  while (pos < aText.size()) {
    if (aText[pos] == ',' || aText[pos] == ' ') {
      ++pos;
      continue;
    }
    std::string word;
    if (aText[pos] == '"') {
      size_t end = aText.find('"', pos + 1);
      word = aText.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
      pos = end == std::string::npos ? aText.size() : end + 1;
    } else {
      size_t end = aText.find_first_of(", ", pos);
      word = aText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? aText.size() : end;
    }
    // An unknown or empty word counts as elsLogin. For example, `Apps, "App" x` includes elsApps,
    // elsApp and elsLogin. A quote that is never closed takes the rest of the text as its word.
    sites.Include(word == "Apps" ? elsApps : word == "App" ? elsApp : elsLogin);
  }
  return sites;
}

TEnvironmentLoginType ParseLoginType(const std::string& aText) {
  return aText == "UserPasswordSeparated" ? eltUserPasswordSeparated : eltUserPassword;
}

// Any text but "Get" gives efmPost, so an empty setting differs from TEnvironment's default of
// efmGet.
TEnvironmentFormMethod ParseFormMethod(const std::string& aText) { return aText == "Get" ? efmGet : efmPost; }

std::string TEnvironmentRequest::Param(std::string_view aName) const {
  for (const auto& entry : Params) {
    size_t equals = entry.find('=');
    // An entry without '=' matches by its whole text and yields an empty value. HasParam is true
    // for such an entry.
    if (SameText(std::string_view(entry).substr(0, equals), aName))
      return equals == std::string::npos ? "" : entry.substr(equals + 1);
  }
  return "";
}

bool TEnvironmentRequest::HasParam(std::string_view aName) const {
  for (const auto& entry : Params)
    if (SameText(std::string_view(entry).substr(0, entry.find('=')), aName)) return true;
  return false;
}

void TEnvironment::Response404Site(const TEnvironmentRequest&, TResponseInfo& aResponseInfo) const {
  aResponseInfo.StatusCode = 404;
  aResponseInfo.ResponseText = "Document not found";
}

void TEnvironment::ResponseNoCache(TResponseInfo& aResponseInfo) const {
  aResponseInfo.SetHeader("Cache-Control", "no-cache");
  aResponseInfo.SetHeader("Pragma", "no-cache");
}

std::unique_ptr<TTemplateBuilder> TEnvironment::CreateTemplate(const TEnvironmentRequest& aRequest, bool aShowLogo,
                                                               bool aShowFooter) const {
  auto builder = std::make_unique<TTemplateBuilder>();
  builder->BodyClass = Code;
  builder->Indicator = Indicator;
  // A non-empty Indicator forces the footer on.
  builder->ShowFooter = aShowFooter || !Indicator.empty();
  builder->UserAgent = aRequest.UserAgent;
  builder->AudioOnReady = AudioOnReady;
  builder->AudioOnSpeech = AudioOnSpeech;
  builder->HandleInputTypes = HandleInputTypes;
  builder->SelectInputValueOnFocus = SelectInputValueOnFocus;
  builder->FormMethod = FormMethod == efmGet ? tbfmGet : tbfmPost;
  builder->SpeechVoice = SpeechVoice;
  if (aShowLogo && Logo.Active && !Logo.Name.empty()) {
    // For example, Code "lager" with logo "a.png" gives "/lager/logo-a.png". The Location decides
    // whether this becomes the top or the background picture.
    std::string address = "/" + Code + "/logo-" + Logo.Name;
    (Logo.Location == ellTop ? builder->Logo.TopFilename : builder->Logo.BackgroundFilename) = address;
  }
  if (!CSSFilename.empty()) builder->CSSFilename = "/" + Code + "/css-" + CSSFilename;
  return builder;
}

namespace {

// U+00C0..U+00FF to their plain Latin base letter in lower case; 0 where there is none.
char LatinBase(char32_t aCode) {
  static const char* kBase =
      "aaaaaa\0ceeeeiiii"  // C0..CF (Æ has no plain base)
      "dnooooo\0ouuuuy\0\0"  // D0..DF (× Þ ß have none)
      "aaaaaa\0ceeeeiiii"  // E0..EF
      "dnooooo\0ouuuuy\0y";  // F0..FF
  return aCode >= 0xC0 && aCode <= 0xFF ? kBase[aCode - 0xC0] : 0;
}

char ControlBase(char32_t aCode) {
  switch (aCode) {
    case 0x8A: case 0x9A: return 's';
    case 0x8E: case 0x9E: return 'z';
    case 0x9F: return 'y';
    default: return 0;
  }
}

}  // namespace

// Lowers A to Z. Each two-byte UTF-8 sequence led by C2 or C3 is decoded to a code point from 0x80
// to 0xFF and replaced by one base letter where there is one; otherwise both bytes are kept. All
// other bytes pass through unchanged, so case outside A to Z is folded only through the tables.
std::string TEnvironments::NormalizeKey(const std::string& aCode) {
  std::string key;
  key.reserve(aCode.size());
  for (size_t i = 0; i < aCode.size(); ++i) {
    auto c = static_cast<unsigned char>(aCode[i]);
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < aCode.size() &&
               (static_cast<unsigned char>(aCode[i + 1]) & 0xC0) == 0x80) {
      // C3 84 gives (0x03 << 6) | 0x04 = 0xC4, which is looked up in LatinBase. Codes below 0xC0
      // go to ControlBase, which maps only the five values listed.
      char32_t code = static_cast<char32_t>((c & 0x1F) << 6 | (static_cast<unsigned char>(aCode[i + 1]) & 0x3F));
      char base = code >= 0xC0 ? LatinBase(code) : ControlBase(code);
      if (base) key += base;
      else key.append(aCode, i, 2);
      ++i;
    } else {
      key += static_cast<char>(c);
    }
  }
  return key;
}

TEnvironment& TEnvironments::Add(const std::string& aKey, std::unique_ptr<TEnvironment> aEnvironment) {
  // The environment is destroyed along with the parameter when the key is taken.
  if (fIndex.count(aKey)) throw std::runtime_error("Duplicates not allowed");
  // The pointer is taken before the move. It stays valid when fEntries grows, since the vector
  // moves only the owning unique_ptr.
  TEnvironment* environment = aEnvironment.get();
  fEntries.push_back({aKey, std::move(aEnvironment)});
  fIndex.emplace(aKey, environment);
  return *environment;
}

TEnvironment* TEnvironments::Find(const std::string& aKey) const {
  // Only the key asked for is normalised here, so Add must receive normalised keys for them to be
  // found; Load does this.
  auto found = fIndex.find(NormalizeKey(aKey));
  return found == fIndex.end() ? nullptr : found->second;
}

void TEnvironments::Save() {
  for (auto& entry : fEntries) entry.Environment->Save();
}

void TEnvironments::Load(const Webserver::Configuration::TConfiguration& aConfiguration,
                         const TEnvironmentFactory& aFactory) {
  const auto& settings = aConfiguration.Environment;
  int count = aConfiguration.Common.EnvironmentCount();
  for (int index = 1; index <= count; ++index) {
    // Sections are numbered from 1. A missing section or an empty factory skips the section.
    if (!settings.Exists(index) || !aFactory) continue;
    // A section needs its code and all three NAV web service settings; otherwise it is skipped.
    bool complete = !settings.Code(index).empty() && !settings.NAVWebserviceURI(index).empty() &&
                    !settings.NAVWebserviceName(index).empty() && !settings.NAVDefaultCompanyName(index).empty();
    if (!complete) continue;
    std::unique_ptr<TEnvironment> environment = aFactory(aConfiguration, index);
    if (!environment) continue;
    environment->Code = settings.Code(index);
    environment->Indicator = settings.Indicator(index);
    environment->Logo.Active = settings.LogoActive(index);
    environment->Logo.Name = settings.LogoName(index);
    environment->Logo.Location = ParseLogoLocation(settings.LogoLocation(index));
    environment->Logo.Sites = ParseLogoSites(settings.LogoSites(index));
    environment->CSSFilename = settings.CSSFilename(index);
    environment->AudioOnReady = settings.AudioOnReady(index);
    environment->AudioOnSpeech = settings.AudioOnSpeech(index);
    environment->HandleInputTypes = settings.HandleInputTypes(index);
    environment->SelectInputValueOnFocus = settings.SelectInputValueOnFocus(index);
    environment->LoginType = ParseLoginType(settings.LoginType(index));
    environment->FormMethod = ParseFormMethod(settings.FormMethod(index));
    environment->LogHTMLToFile = settings.LogHTMLToFile(index);
    // The speech voice comes from the common section and is the same for every environment.
    environment->SpeechVoice = aConfiguration.Common.SpeechVoice();
    std::string key = NormalizeKey(environment->Code);
    // Load runs only after every field is set. Two codes with the same normalised key make Add
    // raise, which ends this loop with the earlier sections still registered.
    Add(key, std::move(environment)).Load();
  }
}
