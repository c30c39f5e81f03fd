/*
 * Keeps a login's user name and stored password in a session, reading and writing each field under
 * the session's lock, and converts between clear text and stored form through the key. Load and
 * Save add two keys to the base section. The list class passes its one key to every session it
 * creates, so sessions of one list can exchange stored passwords unchanged.
 */
#include "session/LoginDataSession.h"

#include <stdexcept>

namespace {

// Checked in the initialiser list so that a null key fails at construction rather than on the
// first Open or Seal.
const std::shared_ptr<const TSessionKey>& Required(const std::shared_ptr<const TSessionKey>& aKey) {
  if (!aKey) throw std::invalid_argument("A login data session needs a session key");
  return aKey;
}

}  // namespace

TLoginDataSession::TLoginDataSession(std::shared_ptr<const TSessionKey> aKey) : fKey(Required(aKey)) {}

std::string TLoginDataSession::Username() const {
  std::lock_guard lock(fLock);
  return fUsername;
}

void TLoginDataSession::SetUsername(const std::string& aUsername) {
  std::lock_guard lock(fLock);
  fUsername = aUsername;
}

std::string TLoginDataSession::Password() const {
  std::lock_guard lock(fLock);
  return fPassword;
}

void TLoginDataSession::SetPassword(const std::string& aStoredForm) {
  std::lock_guard lock(fLock);
  fPassword = aStoredForm;
}

std::string TLoginDataSession::GetPasswordPlain() const {
  // Password() takes and releases the lock before Open runs, so decryption happens outside fLock;
  // fKey is only set in the constructor.
  const std::string stored = Password();
  return stored.empty() ? std::string() : fKey->Open(stored);
}

void TLoginDataSession::SetPasswordPlain(const std::string& aValue) {
  SetPassword(aValue.empty() ? std::string() : fKey->Seal(aValue));
}

std::vector<std::string> TLoginDataSession::PasswordInputs() const {
  std::lock_guard lock(fLock);
  return fPasswordInputs;
}

void TLoginDataSession::SetPasswordInputs(std::vector<std::string> aNames) {
  std::lock_guard lock(fLock);
  fPasswordInputs = std::move(aNames);
}

bool TLoginDataSession::IsLoggedIn() const {
  std::lock_guard lock(fLock);
  return !fID.empty() && !fUsername.empty() && !fPassword.empty();
}

void TLoginDataSession::Load(const TSessionIniFile& aIniFile, const std::string& aSection) {
  TSession::Load(aIniFile, aSection);
  // Runs with fLock already held by the list, so the fields are set directly; the stored form is
  // taken as written, with no check that it opens with the key.
  fUsername = aIniFile.ReadString(aSection, "Username", "");
  fPassword = aIniFile.ReadString(aSection, "Password", "");
}

void TLoginDataSession::Save(TSessionIniFile& aIniFile, const std::string& aSection) const {
  TSession::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Username", fUsername);
  aIniFile.WriteString(aSection, "Password", fPassword);
}

TLoginDataSessions::TLoginDataSessions(std::shared_ptr<const TSessionKey> aKey) : fKey(Required(aKey)) {}

TSessionPtr TLoginDataSessions::CreateSession() const { return std::make_shared<TLoginDataSession>(fKey); }
