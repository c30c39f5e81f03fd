// The session kind of the application environment: it carries the NAV login of its device across
// requests and restarts. The password is held and written only in its stored form, encrypted with
// the service's session key; the clear text is made on request and never logged.
// In the sessions file each session's section adds "Username" and "Password" (the stored form).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/Session.h"
#include "session/SessionKey.h"

class TLoginDataSession : public TSession {
 public:
  explicit TLoginDataSession(std::shared_ptr<const TSessionKey> aKey);

  // NAV user name; empty when nobody is logged in.
  std::string Username() const;
  void SetUsername(const std::string& aUsername);
  // The password in its stored form; empty when nobody is logged in. Copy it unchanged to share a
  // login with another environment's session (all environments use the one key).
  std::string Password() const;
  void SetPassword(const std::string& aStoredForm);

  // The clear text; empty when Password is empty, damaged or made with another key.
  std::string GetPasswordPlain() const;
  // An empty value empties Password; anything else is stored encrypted.
  void SetPasswordPlain(const std::string& aValue);

  // Names of the password inputs of the screen last drawn for this session; only kept in memory,
  // so that the trace can hide what was typed into them.
  std::vector<std::string> PasswordInputs() const;
  void SetPasswordInputs(std::vector<std::string> aNames);

  // ID, Username and Password all non-empty.
  bool IsLoggedIn() const override;

 protected:
  void Load(const TSessionIniFile& aIniFile, const std::string& aSection) override;
  void Save(TSessionIniFile& aIniFile, const std::string& aSection) const override;

 private:
  std::shared_ptr<const TSessionKey> fKey;
  std::string fUsername;
  std::string fPassword;  // stored form
  std::vector<std::string> fPasswordInputs;
};

// A session list whose sessions are login data sessions, all sharing one key.
class TLoginDataSessions : public TSessions {
 public:
  explicit TLoginDataSessions(std::shared_ptr<const TSessionKey> aKey);
  TSessionPtr CreateSession() const override;
  const std::shared_ptr<const TSessionKey>& Key() const { return fKey; }

 private:
  std::shared_ptr<const TSessionKey> fKey;
};
