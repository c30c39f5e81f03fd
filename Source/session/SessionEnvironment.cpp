/*
 * Connects incoming requests to sessions. Each request is matched to a session by its cookie or
 * gets a new one, the descendant's CommandGet runs with it, and the session's current ID goes back
 * in a cookie limited to the environment's path. The session list is owned here. The saver writes
 * it to the per-code file through WriteSessionsFile: in the background after SessionsChanged, and
 * at once on Save.
 */
#include "session/SessionEnvironment.h"

#include <stdexcept>

#include <fmt/format.h>

#include "host/Platform.h"
#include "host/FileAccess.h"

namespace {

const char* const SessionCookieName = "session";

// Appends one '/' so that file names can be built by plain concatenation: "/tmp" becomes "/tmp/",
// "/tmp/" stays as it is, and an empty string stays empty.
std::string WithSeparator(std::string aFolder) {
  if (!aFolder.empty() && aFolder.back() != '/') aFolder += '/';
  return aFolder;
}

}  // namespace

TSessionEnvironment::TSessionEnvironment(std::unique_ptr<TSessions> aSessions, TSessionEnvironmentOptions aOptions)
    : fSessionsFolder(WithSeparator(aOptions.SessionsFolder.empty() ? TempFolder() : aOptions.SessionsFolder)),
      fSessions(std::move(aSessions)),
      fSaver([this] { WriteSessionsFile(); }, aOptions.SavePause) {
  if (!fSessions) throw std::invalid_argument("A session environment needs a session list");
  fSessions->SetMaxSessions(aOptions.MaxSessions);
}

TSessionEnvironment::~TSessionEnvironment() = default;

std::string TSessionEnvironment::SessionsFileName() const {
  // The code comes from the configuration; still, it must not lead the file out of its folder.
  if (Code.find_first_of(std::string("/\0", 2)) != std::string::npos)
    throw std::runtime_error(fmt::format("Environment code unusable in a file name: \"{}\"", Code));
  return fSessionsFolder + "Sessions-" + Code + ".ini";
}

void TSessionEnvironment::Load() {
  TEnvironment::Load();
  fSessions->Load(SessionsFileName());
}

void TSessionEnvironment::Save() {
  TEnvironment::Save();
  fSaver.SaveNow();
}

void TSessionEnvironment::SessionsChanged() { fSaver.Changed(); }

void TSessionEnvironment::WriteSessionsFile() {
  EnsureServiceFolder(fSessionsFolder);
  fSessions->Save(SessionsFileName());
}

void TSessionEnvironment::ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const TSessionPtr session = FindOrCreateSession(aRequest);
  try {
    CommandGet(*session, aRequest, aResponseInfo);
  } catch (...) {
    // A new client keeps its session even when the command fails.
    SetSessionCookie(*session, aResponseInfo);
    throw;
  }
  SetSessionCookie(*session, aResponseInfo);
}

TSessionPtr TSessionEnvironment::NewSession() {
  // Ageing out first frees slots, so Add's MakeRoom drops live sessions only when the list is
  // still full of young ones.
  fSessions->DeleteOldSessions();
  TSessionPtr session = fSessions->CreateSession();
  // The ID and the time are set before Add, while the session belongs to no list, so SetID takes
  // its plain path and Add indexes the session under its final ID.
  session->SetID(NewGuidBraced());
  session->SetCreatedAt(std::chrono::system_clock::now());
  fSessions->Add(session);
  SessionsChanged();
  return session;
}

TSessionPtr TSessionEnvironment::FindOrCreateSession(const TEnvironmentRequest& aRequest) {
  for (const auto& [name, value] : aRequest.Cookies) {
    // Cookie names match without letter case and values match exactly; an unknown ID in the first
    // "session" cookie leads to a new session rather than a look at later cookies.
    if (!SameText(name, SessionCookieName)) continue;
    if (TSessionPtr session = fSessions->Find(value)) return session;
    break;  // only the first cookie of that name counts
  }
  return NewSession();
}

void TSessionEnvironment::SetSessionCookie(const TSession& aSession, TResponseInfo& aResponseInfo) const {
  TCookie cookie;
  cookie.Name = SessionCookieName;
  cookie.Value = aSession.ID();
  // The path limits the cookie to this environment's URLs, so environments on one host keep
  // separate sessions; with Code "abc" it is "/abc/".
  cookie.Path = "/" + Code + "/";
  cookie.HttpOnly = true;
  cookie.SameSite = "Strict";  // a link from another site can neither log a device off nor move it on
  aResponseInfo.Cookies.push_back(std::move(cookie));
}
