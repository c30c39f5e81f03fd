// The environment base for everything that keeps per-client state. It recognises a returning client
// by its "session" cookie, makes a session for a new one, hands each request with its session to
// the descendant (CommandGet), and sends the session's ID back in the cookie on every answer.
// The sessions live in "Sessions-" + Code + ".ini" in the sessions folder, so clients keep them
// across a restart; changes are written in the background, and at once by Save.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "session/Session.h"
#include "session/SessionSaver.h"
#include "web/Environment.h"

struct TSessionEnvironmentOptions {
  std::string SessionsFolder;                       // empty: the temporary folder
  size_t MaxSessions = TSessions::DefaultMaxSessions;
  std::chrono::milliseconds SavePause{1000};        // least time between two background writes
};

class TSessionEnvironment : public TEnvironment {
 public:
  // aSessions is the list of the descendant's session kind (the session list class).
  explicit TSessionEnvironment(std::unique_ptr<TSessions> aSessions, TSessionEnvironmentOptions aOptions = {});
  // Writes pending changes, then frees the sessions.
  ~TSessionEnvironment() override;

  TSessions& Sessions() const { return *fSessions; }
  // The folder + "Sessions-" + Code + ".ini".
  std::string SessionsFileName() const;

  // Reads the sessions file (once, after registration).
  void Load() override;
  // Writes the sessions file now; failures throw. Called at shutdown.
  void Save() override;
  // Schedules a background write of the sessions file; call it after changing a session.
  void SessionsChanged();

  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;
  // Ages old sessions out, then adds a session with a new braced GUID as its ID.
  TSessionPtr NewSession();

 protected:
  // Answers one request for the client's session; the session's ID after it goes into the cookie.
  virtual void CommandGet(TSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) = 0;

 private:
  TSessionPtr FindOrCreateSession(const TEnvironmentRequest& aRequest);
  void SetSessionCookie(const TSession& aSession, TResponseInfo& aResponseInfo) const;
  void WriteSessionsFile();

  std::string fSessionsFolder;
  std::unique_ptr<TSessions> fSessions;
  TSessionSaver fSaver;  // after fSessions: it is stopped, and writes what is pending, before they go
};
