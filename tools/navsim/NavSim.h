// The simulated NAV server: the codeunit service "Handheld" and the system service, answering by the SOAP
// contract from a scenario data file (users, companies, application lists, applications as steps, and
// faults, HTTP errors, slow or broken answers where the scenario asks for them).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;

struct TNavSimAnswer {
  int Status = 200;
  std::string ContentType = "text/xml; charset=utf-8";
  std::string Body;
};

class TNavSim {
 public:
  // aData: the scenario; aPdfFolder: where print steps write their PDF files.
  TNavSim(TJson aData, std::string aPdfFolder);

  // Answers one POST: aPath decoded, aSOAPAction as sent (with its quotes), aUser the authenticated user.
  TNavSimAnswer Handle(const std::string& aPath, const std::string& aSOAPAction, const std::string& aBody,
                       const std::string& aUser);

  // Canonical name and password of a user name (any letter case).
  std::optional<std::pair<std::string, std::string>> FindUser(const std::string& aName) const;
  std::string Realm() const;

 private:
  struct TAppState {
    std::string Step;
    std::map<std::string, std::string> Values;  // last value of each variable
  };
  struct TSession {
    std::string User;
    std::map<std::string, TAppState> Apps;
  };

  TNavSimAnswer Companies(const std::string& aBody);
  TNavSimAnswer Handheld(const std::string& aOperation, const std::string& aBody, const std::string& aUser);
  TNavSimAnswer SessionInit(const std::string& aBody, const std::string& aUser);
  TNavSimAnswer SessionClose(const std::string& aBody, const std::string& aUser);
  TNavSimAnswer AppsGet(const std::string& aBody, const std::string& aUser);
  TNavSimAnswer AppRequest(const std::string& aBody, const std::string& aUser);
  // The scenario's special answer (delay, HTTP error, fault, raw text) of an operation or a step; the delay
  // alone yields nothing but the wait.
  std::optional<TNavSimAnswer> Behaviour(const TJson& aBehaviour, const std::map<std::string, std::string>& aValues);
  TSession& SessionOf(const std::string& aSessionID, const std::string& aUser);
  std::string WritePdf(const std::string& aTitle);

  TJson fData;
  std::string fPdfFolder;
  std::mutex fLock;  // sessions; the data is read-only
  std::map<std::string, TSession> fSessions;
};

// The answer of a SOAP fault with that text, as NAV sends it (status 500).
TNavSimAnswer NavSimFault(const std::string& aText);
