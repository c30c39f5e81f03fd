// An environment answers the requests whose first path segment names it. This is the base of all
// environments, the per-request record the web server hands them, and the registry that finds them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/TemplateBuilder.h"
#include "render/UserAgent.h"
#include "web/Http.h"

namespace Webserver::Configuration {
class TConfiguration;
}

enum TEnvironmentLogoLocation { ellTop, ellBackground };
enum TEnvironmentLogoSite { elsLogin, elsApps, elsApp };
enum TEnvironmentLoginType { eltUserPassword, eltUserPasswordSeparated };
enum TEnvironmentFormMethod { efmGet, efmPost };

class TEnvironmentLogoSites {
 public:
  void Include(TEnvironmentLogoSite aSite) { fBits |= Bit(aSite); }
  bool Contains(TEnvironmentLogoSite aSite) const { return (fBits & Bit(aSite)) != 0; }
  bool Empty() const { return fBits == 0; }
  bool operator==(const TEnvironmentLogoSites&) const = default;

 private:
  static unsigned Bit(TEnvironmentLogoSite aSite) { return 1u << static_cast<unsigned>(aSite); }
  unsigned fBits = 0;
};

struct TEnvironmentLogo {
  bool Active = false;
  std::string Name;
  TEnvironmentLogoLocation Location = ellTop;
  TEnvironmentLogoSites Sites;
};

// Parsing of the configuration's enumeration texts (exact, with letter case).
TEnvironmentLogoLocation ParseLogoLocation(const std::string& aText);
TEnvironmentLogoSites ParseLogoSites(const std::string& aText);
TEnvironmentLoginType ParseLoginType(const std::string& aText);
TEnvironmentFormMethod ParseFormMethod(const std::string& aText);

class TEnvironment;
class TEnvironments;

struct TEnvironmentRequest {
  TEnvironment* Environment = nullptr;
  const TEnvironments* Environments = nullptr;
  std::vector<std::string> Path;  // segments between code and document, not percent-decoded
  std::string Document;           // last segment, not percent-decoded; empty when the path ends in "/"
  TCookies Cookies;
  std::vector<std::string> Params;  // "name=value", decoded, in arrival order, after the bracket rewrite
  TUserAgent UserAgent;
  const THttpRequest* HttpRequest = nullptr;  // the complete request

  // Value of the first parameter of that name (any letter case); empty when missing.
  std::string Param(std::string_view aName) const;
  bool HasParam(std::string_view aName) const;
};

class TEnvironment {
 public:
  TEnvironment() = default;
  virtual ~TEnvironment() = default;
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

  // Written only before the listener starts; read without locks afterwards.
  std::string Code;
  std::string URI;
  std::string Indicator;
  TEnvironmentLogo Logo;
  std::string CSSFilename;
  bool AudioOnReady = false;
  bool AudioOnSpeech = false;
  bool HandleInputTypes = false;
  bool SelectInputValueOnFocus = false;
  TEnvironmentLoginType LoginType = eltUserPassword;
  bool LogHTMLToFile = false;
  TEnvironmentFormMethod FormMethod = efmGet;
  std::string SpeechVoice = "de";  // from the "Common" section

  virtual void Load() {}
  virtual void Save() {}
  // Called concurrently from the worker threads.
  virtual void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) = 0;
  // Built-in environments are left out of every list of environments.
  virtual bool IsInternal() const { return false; }

  void Response404Site(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) const;
  void ResponseNoCache(TResponseInfo& aResponseInfo) const;
  // A page builder preset from this environment; aShowLogo says whether this page is one of the logo's sites.
  std::unique_ptr<TTemplateBuilder> CreateTemplate(const TEnvironmentRequest& aRequest, bool aShowLogo,
                                                   bool aShowFooter) const;
};

// Creates the environment for configuration section aIndex (its own settings only; the registry
// copies the common ones). Returning nullptr skips the section.
using TEnvironmentFactory =
    std::function<std::unique_ptr<TEnvironment>(const Webserver::Configuration::TConfiguration&, int aIndex)>;

// Registry of environments keyed by the normalised code; iteration is in registration order.
class TEnvironments {
 public:
  TEnvironments() = default;
  TEnvironments(const TEnvironments&) = delete;
  TEnvironments& operator=(const TEnvironments&) = delete;

  // Registers every complete configured section and calls its Load.
  void Load(const Webserver::Configuration::TConfiguration& aConfiguration, const TEnvironmentFactory& aFactory);
  // Raises "Duplicates not allowed" when the key is taken.
  TEnvironment& Add(const std::string& aKey, std::unique_ptr<TEnvironment> aEnvironment);
  TEnvironment* Find(const std::string& aKey) const;
  void Save();

  struct TEntry {
    std::string Key;
    std::unique_ptr<TEnvironment> Environment;
  };
  const std::vector<TEntry>& Entries() const { return fEntries; }

  static std::string NormalizeKey(const std::string& aCode);

 private:
  std::vector<TEntry> fEntries;
  std::unordered_map<std::string, TEnvironment*> fIndex;
};
