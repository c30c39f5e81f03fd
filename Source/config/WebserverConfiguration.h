// The web server's view of the configuration: the "Common" section and the "Environment<N>" sections.
#pragma once

#include <string>

#include "config/Configuration.h"

namespace Webserver::Configuration {

class TConfiguration;

class TSection {
 public:
  explicit TSection(const TConfiguration& aConfiguration) : fConfiguration(aConfiguration) {}

 protected:
  const TConfiguration& fConfiguration;
};

class TCommon : public TSection {
 public:
  using TSection::TSection;
  int Port() const;
  std::string Servername() const;
  std::string PublicWebBaseUrl() const;
  bool EnvironmentListing() const;
  int EnvironmentCount() const;

  // Settings of this implementation (documented in the README).
  int WorkerThreads() const;            // "WorkerThreads", 64
  std::string SessionKeyFile() const;   // "SessionKeyFile", data folder + "session.key"
  int MaxSessions() const;              // "MaxSessions", 10000
  int NAVConnectTimeout() const;        // "NAVConnectTimeout", 10 seconds
  int NAVTimeout() const;               // "NAVTimeout", 60 seconds
  std::string SpeechVoice() const;      // "SpeechVoice", "de"
  int TempFileRetentionHours() const;   // "TempFileRetentionHours", 168
  int LoginFailureLimit() const;        // "LoginFailureLimit", 5; 0 turns the login throttle off
  int LoginFailureAddressLimit() const; // "LoginFailureAddressLimit", 20
  int LoginLockMinutes() const;         // "LoginLockMinutes", 15
  int MaxConnections() const;           // "MaxConnections", 10000
  std::string TLSCertificateFile() const;  // "TLSCertificateFile", empty: plain HTTP
  std::string TLSKeyFile() const;          // "TLSKeyFile", empty
};

// Reader of the "Environment<N>" sections (not the web environment TEnvironment they configure).
class TEnvironmentSection : public TSection {
 public:
  using TSection::TSection;
  bool Exists(int aIndex) const;
  std::string Code(int aIndex) const;
  std::string NAVWebserviceURI(int aIndex) const;
  std::string NAVWebserviceName(int aIndex) const;
  std::string NAVDefaultCompanyName(int aIndex) const;
  std::string Indicator(int aIndex) const;
  bool LogoActive(int aIndex) const;
  std::string LogoName(int aIndex) const;
  std::string LogoLocation(int aIndex) const;
  std::string LogoSites(int aIndex) const;
  std::string CSSFilename(int aIndex) const;
  bool AudioOnReady(int aIndex) const;
  bool AudioOnSpeech(int aIndex) const;
  bool HandleInputTypes(int aIndex) const;
  bool SelectInputValueOnFocus(int aIndex) const;
  std::string LoginType(int aIndex) const;
  bool LogHTMLToFile(int aIndex) const;
  std::string FormMethod(int aIndex) const;

 private:
  static std::string Section(int aIndex);
};

class TConfiguration : public ::Configuration::TConfiguration {
 public:
  TConfiguration() : Common(*this), Environment(*this) {}
  explicit TConfiguration(const std::string& aFileName)
      : ::Configuration::TConfiguration(aFileName), Common(*this), Environment(*this) {}

  TCommon Common;
  TEnvironmentSection Environment;
};

}  // namespace Webserver::Configuration
