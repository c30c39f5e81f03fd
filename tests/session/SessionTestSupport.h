// A minimal session environment for the tests: it answers every request with its session's ID,
// redirects the document "redirect.html", and lets a test change the session or the answer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session/SessionEnvironment.h"
#include "session/LoginDataSession.h"

class TTestSessionEnvironment : public TSessionEnvironment {
 public:
  TTestSessionEnvironment(const std::string& aFolder, std::shared_ptr<const TSessionKey> aKey,
                          std::chrono::milliseconds aSavePause = std::chrono::milliseconds(10))
      : TSessionEnvironment(std::make_unique<TLoginDataSessions>(std::move(aKey)),
                            TSessionEnvironmentOptions{aFolder, TSessions::DefaultMaxSessions, aSavePause}) {
    Code = "Test";
  }

  std::function<void(TSession&, TResponseInfo&)> OnCommand;

 protected:
  void CommandGet(TSession& aSession, const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override {
    aResponseInfo.ContentText = aSession.ID();
    if (aRequest.Document == "redirect.html") aResponseInfo.Redirect("/" + Code + "/");
    if (OnCommand) OnCommand(aSession, aResponseInfo);
  }
};

// "{" 8-4-4-4-12 upper-case hexadecimal digits "}".
inline bool IsBracedGuid(const std::string& aText) {
  if (aText.size() != 38 || aText.front() != '{' || aText.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = aText[i];
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Find answers, for every ID, what a scan of the list finds first (none for an empty ID).
inline void ExpectIndexMatchesList(const TSessions& aSessions, const std::vector<std::string>& aIDs) {
  const std::vector<TSessionPtr> items = aSessions.Items();
  for (const std::string& id : aIDs) {
    TSessionPtr first;
    for (const TSessionPtr& session : items) {
      if (!id.empty() && session->ID() == id) {
        first = session;
        break;
      }
    }
    EXPECT_EQ(aSessions.Find(id), first) << "ID " << id;
  }
}

// Waits up to five seconds for a condition that a background thread makes true.
inline bool WaitUntil(const std::function<bool()>& aCondition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The permission bits of a file or folder.
inline mode_t FileMode(const std::string& aPath) {
  struct stat info {};
  EXPECT_EQ(::stat(aPath.c_str(), &info), 0) << aPath;
  return info.st_mode & 0777;
}
