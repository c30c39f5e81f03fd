// The service's client of Microsoft Dynamics NAV; what it hands out is the model of nav/DynamicsNAVModel.h.
// One TDynamicsNAV serves one HTTP request: the caller fills in the addresses and credentials, calls one or two
// operations and drops it. Connections to NAV outlive the client (the transport pools them for all threads).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nav/DynamicsNAVErrors.h"
#include "nav/DynamicsNAVHandheld.h"
#include "nav/DynamicsNAVHttp.h"
#include "nav/DynamicsNAVModel.h"


enum TDynamicsNAVService { dnsSystemService, dnsHandheld };

class TDynamicsNAV {
 public:
  TDynamicsNAV() = default;
  // Time-outs and answer limit of every call (from the "Common" settings NAVConnectTimeout and NAVTimeout).
  explicit TDynamicsNAV(const TNAVConnectionSettings& aSettings) : fSettings(aSettings) {}

  // NAV session used by SessionClose, AppsGet and AppRequest.
  const std::string& SessionID() const { return fSessionID; }
  void SetSessionID(std::string aValue) { fSessionID = std::move(aValue); }
  const std::string& Username() const { return fUsername; }
  void SetUsername(std::string aValue) { fUsername = std::move(aValue); }
  // Clear text; sent as HTTP credential only, never logged.
  const std::string& Password() const { return fPassword; }
  void SetPassword(std::string aValue) { fPassword = std::move(aValue); }
  // Name of the codeunit web service ("%name%").
  const std::string& WebserviceName() const { return fWebserviceName; }
  void SetWebserviceName(std::string aValue) { fWebserviceName = std::move(aValue); }
  // Base address of NAV's web services ("%base%"); BuildURI normalises it to end in "/".
  const std::string& WebserviceURI() const { return fWebserviceURI; }
  void SetWebserviceURI(std::string aValue) { fWebserviceURI = std::move(aValue); }
  // Company ("%company%").
  const std::string& DefaultCompanyName() const { return fDefaultCompanyName; }
  void SetDefaultCompanyName(std::string aValue) { fDefaultCompanyName = std::move(aValue); }
  // Names of variables (password inputs) whose values the trace shows as "***".
  void SetSecretVariables(std::vector<std::string> aNames) { fSecretVariables = std::move(aNames); }
  const TNAVConnectionSettings& Settings() const { return fSettings; }

  // Address of a service: "%base%SystemService" or "%base%%company%/Codeunit/%name%", values as they stand.
  std::string BuildURI(TDynamicsNAVService aService);

  // False when NAV rejects the credentials (HTTP 401); other HTTP error statuses pass; other failures raise.
  bool CheckLogin(const std::string& aUsername, const std::string& aPassword);
  // Opens a NAV session with these credentials and returns its ID (not stored in SessionID).
  std::string SessionInit(const std::string& aUsername, const std::string& aPassword);
  void SessionClose();
  // The entries of a group ("" for the top level).
  std::unique_ptr<TDynamicsNAVApps> AppsGet(const std::string& GroupCode);
  // Runs one step of an application; aVariables are "name=value" lines, sent in their order.
  std::unique_ptr<TDynamicsNAVAppResult> AppRequest(const std::string& aAppCode,
                                                    const std::vector<std::string>& aVariables);

 private:
  Dynamics::NAV::Handheld::Handheld_Port GetHandheld(const std::string& aUsername, const std::string& aPassword);

  TNAVConnectionSettings fSettings;
  std::string fSessionID;
  std::string fUsername;
  std::string fPassword;
  std::string fWebserviceName;
  std::string fWebserviceURI;
  std::string fDefaultCompanyName;
  std::vector<std::string> fSecretVariables;
};
