/*
 * Gives the web server's settings as getters over the INI reader. Each call reads its key again
 * through ReadString, ReadInteger or ReadBool, using the stated default when the key is missing or
 * unreadable. The "Common" keys are written out one by one. The "Environment<N>" keys are made by
 * two macros that take the section index as an argument.
 */
#include "config/WebserverConfiguration.h"

#include "host/Platform.h"

namespace Webserver::Configuration {

namespace {
const std::string kCommon = "Common";
}

int TCommon::Port() const { return fConfiguration.ReadInteger(kCommon, "Port", 8082); }
// The default is the machine's own name, as given by ComputerName().
std::string TCommon::Servername() const { return fConfiguration.ReadString(kCommon, "Servername", ComputerName()); }
std::string TCommon::PublicWebBaseUrl() const { return fConfiguration.ReadString(kCommon, "PublicWebBaseUrl", ""); }
bool TCommon::EnvironmentListing() const { return fConfiguration.ReadBool(kCommon, "EnvironmentListing", false); }
// A missing key gives 0.
int TCommon::EnvironmentCount() const { return fConfiguration.ReadInteger(kCommon, "EnvironmentCount", 0); }
int TCommon::WorkerThreads() const { return fConfiguration.ReadInteger(kCommon, "WorkerThreads", 64); }
std::string TCommon::SessionKeyFile() const {
  // The default path is built from the data folder on every call.
  return fConfiguration.ReadString(kCommon, "SessionKeyFile", DataFolder() + "session.key");
}
int TCommon::MaxSessions() const { return fConfiguration.ReadInteger(kCommon, "MaxSessions", 10000); }
int TCommon::NAVConnectTimeout() const { return fConfiguration.ReadInteger(kCommon, "NAVConnectTimeout", 10); }
int TCommon::NAVTimeout() const { return fConfiguration.ReadInteger(kCommon, "NAVTimeout", 60); }
std::string TCommon::SpeechVoice() const { return fConfiguration.ReadString(kCommon, "SpeechVoice", "de"); }
int TCommon::TempFileRetentionHours() const {
  return fConfiguration.ReadInteger(kCommon, "TempFileRetentionHours", 168);
}
int TCommon::MaxConnections() const { return fConfiguration.ReadInteger(kCommon, "MaxConnections", 10000); }
std::string TCommon::TLSCertificateFile() const { return fConfiguration.ReadString(kCommon, "TLSCertificateFile", ""); }
std::string TCommon::TLSKeyFile() const { return fConfiguration.ReadString(kCommon, "TLSKeyFile", ""); }

int TCommon::LoginFailureLimit() const { return fConfiguration.ReadInteger(kCommon, "LoginFailureLimit", 5); }
int TCommon::LoginFailureAddressLimit() const {
  return fConfiguration.ReadInteger(kCommon, "LoginFailureAddressLimit", 20);
}
int TCommon::LoginLockMinutes() const { return fConfiguration.ReadInteger(kCommon, "LoginLockMinutes", 15); }

// The section name is the index appended to "Environment"; for example, index 3 reads section
// "Environment3".
std::string TEnvironmentSection::Section(int aIndex) { return "Environment" + std::to_string(aIndex); }

// Lets a caller check whether a section exists before reading its keys, since each key read alone
// just falls back to its default.
bool TEnvironmentSection::Exists(int aIndex) const { return fConfiguration.SectionExists(Section(aIndex)); }

// #name turns the method name into the key name. For example, KESTREL_TEXT_KEY(Code, "") defines
// Code(int), which reads key "Code" from that section.
#define KESTREL_TEXT_KEY(name, def)                                \
  std::string TEnvironmentSection::name(int aIndex) const {        \
    return fConfiguration.ReadString(Section(aIndex), #name, def); \
  }
// Boolean keys go through ReadBool, so only numbers count. "AudioOnReady=true" gives the default
// true, and "LogoActive=yes" gives the default false.
#define KESTREL_BOOL_KEY(name, def) \
  bool TEnvironmentSection::name(int aIndex) const { return fConfiguration.ReadBool(Section(aIndex), #name, def); }

// The text defaults that are not empty are LogoLocation "Top", LoginType "UserPassword" and
// FormMethod "Post"; the others default to an empty string.
KESTREL_TEXT_KEY(Code, "")
KESTREL_TEXT_KEY(NAVWebserviceURI, "")
KESTREL_TEXT_KEY(NAVWebserviceName, "")
KESTREL_TEXT_KEY(NAVDefaultCompanyName, "")
KESTREL_TEXT_KEY(Indicator, "")
KESTREL_BOOL_KEY(LogoActive, false)
KESTREL_TEXT_KEY(LogoName, "")
KESTREL_TEXT_KEY(LogoLocation, "Top")
KESTREL_TEXT_KEY(LogoSites, "")
KESTREL_TEXT_KEY(CSSFilename, "")
KESTREL_BOOL_KEY(AudioOnReady, true)
KESTREL_BOOL_KEY(AudioOnSpeech, true)
KESTREL_BOOL_KEY(HandleInputTypes, true)
KESTREL_BOOL_KEY(SelectInputValueOnFocus, false)
KESTREL_TEXT_KEY(LoginType, "UserPassword")
KESTREL_BOOL_KEY(LogHTMLToFile, false)
KESTREL_TEXT_KEY(FormMethod, "Post")

#undef KESTREL_TEXT_KEY
#undef KESTREL_BOOL_KEY

}  // namespace Webserver::Configuration
