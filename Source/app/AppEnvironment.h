// The environment a handheld talks to: leads a device from the login through NAV's application list
// to the screens of one application and back. NAV decides every screen; this class settles which
// address and parameters lead where, when NAV is called and what the device's session holds.
//   /C/                 login, or the application list when logged in (?groupcode=G, ?after-login)
//   /C/A/               one step of application A
//   /C/logo-F, /C/css-F the environment's logo and style sheet from the data folder
#pragma once

#include <memory>
#include <string>

#include "app/LoginThrottle.h"
#include "app/SiteLogin.h"
#include "nav/DynamicsNAV.h"
#include "session/SessionEnvironment.h"
#include "session/LoginDataSession.h"

struct TAppEnvironmentSettings {
  std::string NAVWebserviceURI;
  std::string NAVWebserviceName;
  std::string NAVDefaultCompanyName;
  TNAVConnectionSettings Connection;
  std::string DataFolder;  // where "logo-" and "css-" files are read; empty: the program's data folder
  std::shared_ptr<TLoginThrottle> LoginThrottle;  // shared by the environments; none: one of its own, by default
};

class TAppEnvironment : public TSessionEnvironment {
 public:
  TAppEnvironment(TAppEnvironmentSettings aSettings, std::shared_ptr<const TSessionKey> aKey,
                  TSessionEnvironmentOptions aSessionOptions = {});

  const std::string& NAVWebserviceURI() const { return fSettings.NAVWebserviceURI; }
  const std::string& NAVWebserviceName() const { return fSettings.NAVWebserviceName; }
  const std::string& NAVDefaultCompanyName() const { return fSettings.NAVDefaultCompanyName; }

  // A NAV client for this request, with this environment's addresses and the session's login.
  std::unique_ptr<TDynamicsNAV> CreateDynamicsNAV(const TLoginDataSession& aSession) const;

 protected:
  void CommandGet(TSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;

 private:
  void ResponseLogoFile(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  void ResponseCSSFile(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  void ResponseDataFile(const std::string& aName, bool aPicture, const TEnvironmentRequest& aRequest,
                        TResponseInfo& aResponseInfo);
  void ResponseErrorSite(const TEnvironmentRequest& aRequest, const std::string& aMessage,
                         TResponseInfo& aResponseInfo) const;
  void CommandLogin(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  // Why a submitted login may not reach NAV at all (control characters, too many failures); empty when it may.
  std::string LoginRefusal(const TSiteLoginOutputData& aForm, const std::string& aAddress) const;
  bool TryLogin(TLoginDataSession& aSession, const TSiteLoginOutputData& aForm, const std::string& aAddress,
                std::string& aErrorText);
  // NAV's session ID becomes the device's cookie: it must be cookie-safe and held by no other session.
  // A refused one is closed in NAV again.
  bool AcceptSessionID(const TLoginDataSession& aSession, TDynamicsNAV& aNAV, const std::string& aSessionID,
                       const std::string& aUsername, const std::string& aPassword);
  // A logged-in device posting the login form again: the password must not reach NAV as a step.
  void RepeatedLogin(TResponseInfo& aResponseInfo);
  bool ShareLogin(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, std::string& aErrorText);
  void CommandApps(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  void ShowApps(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  // Closes the NAV session and forgets the login, whatever NAV answers: a shared handheld must not
  // pass a login on to the next worker.
  void LogOff(TLoginDataSession& aSession, TDynamicsNAV& aNAV, TResponseInfo& aResponseInfo);
  void CommandApp(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  void RunAppStep(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo);
  // "/" + Code + "/" + aRest, for redirects.
  std::string Address(const std::string& aRest = "") const;

  TAppEnvironmentSettings fSettings;
};

// Creates a TAppEnvironment per configured section; all of them share one session key, made or read on first use
// from the "Common" setting SessionKeyFile.
TEnvironmentFactory CreateAppEnvironmentFactory();
