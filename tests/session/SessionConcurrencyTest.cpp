// The session list and the session environment used from several threads at once. These tests
// prove little on their own; their worth is running clean under ThreadSanitizer and AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "session/LoginDataSession.h"

using namespace std::chrono_literals;

namespace {

constexpr int ThreadCount = 6;
constexpr int Rounds = 300;

// Starts ThreadCount threads, each given its own index, and joins them all before returning, so
// locals captured by reference in aWork outlive every worker.
void RunThreads(const std::function<void(int aThread)>& aWork) {
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) threads.emplace_back(aWork, t);
  for (auto& thread : threads) thread.join();
}

}  // namespace

TEST(SessionConcurrencyTest, ListUnderFindAddLoginAgeOutSaveAndLoad) {
  TTempDir dir;
  const auto key = TSessionKey::CreateRandom();
  TLoginDataSessions sessions(key);
  sessions.SetMaxSessions(40);
  const std::string fileName = dir.File("Sessions-Test.ini");
  sessions.Save(fileName);
  std::atomic<int> wrongFinds = 0;
  // One vector per thread, and each thread touches only its own slot, so collecting IDs needs no
  // lock.
  std::vector<std::vector<std::string>> usedIDs(ThreadCount);

  RunThreads([&](int aThread) {
    // Seeded by thread index, so each thread repeats its choices from run to run while the
    // interleaving still varies.
    std::mt19937 random(static_cast<unsigned>(aThread));
    auto& used = usedIDs[static_cast<size_t>(aThread)];
    for (int round = 0; round < Rounds; ++round) {
      // Unique per thread and round, e.g. thread 2 in round 15 uses "{2-15}".
      const std::string id = "{" + std::to_string(aThread) + "-" + std::to_string(round) + "}";
      used.push_back(id);
      // Of ten outcomes, four add, four find, one ages out and one saves or reloads.
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
          auto session = std::static_pointer_cast<TLoginDataSession>(sessions.CreateSession());
          session->SetID(id);
          // Half the sessions start 25 hours old so that DeleteOldSessions in case 8 has something
          // to drop.
          session->SetCreatedAt(std::chrono::system_clock::now() - (random() % 2 ? 25h : 0h));
          sessions.Add(session);
          break;
        }
        case 4:
        case 5:
        case 6:
        case 7: {
          // Use a session found earlier, whether or not it is still in the list; some log in, which
          // renames them.
          const std::string wanted = "{" + std::to_string(random() % ThreadCount) + "-" +
                                     std::to_string(round > 0 ? random() % round : 0) + "}";
          if (auto session = std::static_pointer_cast<TLoginDataSession>(sessions.Find(wanted))) {
            // Another thread may rename the found session to a "nav" ID between Find and this
            // read; any other mismatch means Find returned the wrong session.
            if (session->ID() != wanted && session->ID().rfind("nav", 0) != 0) ++wrongFinds;
            session->SetUsername("user" + std::to_string(round));
            session->SetPasswordPlain("pw" + std::to_string(round));
            // Other threads may store their own round's password meanwhile, but every stored value
            // begins with "pw".
            if (session->GetPasswordPlain().rfind("pw", 0) != 0) ++wrongFinds;
            if (random() % 2) {
              const std::string navID = "nav" + id;
              used.push_back(navID);
              session->SetID(navID);
              const TSessionPtr again = sessions.Find(navID);
              if (again && again != session) ++wrongFinds;  // it may have been dropped meanwhile
            }
          }
          break;
        }
        case 8: sessions.DeleteOldSessions(); break;
        default:
          // One thread reloads: glibc's mktime serialises by a lock that ThreadSanitizer does not see.
          if (aThread == 0 && round % 2 == 0) sessions.Load(fileName);
          else sessions.Save(fileName);
          break;
      }
    }
  });

  EXPECT_EQ(wrongFinds, 0);
  EXPECT_LE(sessions.Count(), 40u);
  std::vector<std::string> allIDs;
  // Gathers every ID any thread used, renamed ones included, so the index check covers every name
  // the list could hold.
  for (const auto& used : usedIDs) allIDs.insert(allIDs.end(), used.begin(), used.end());
  ExpectIndexMatchesList(sessions, allIDs);
  // The final state must survive a save and a load into a fresh list with the same key, giving the
  // same count and the same Find answers.
  sessions.Save(fileName);
  TLoginDataSessions loaded(key);
  loaded.Load(fileName);
  EXPECT_EQ(loaded.Count(), sessions.Count());
  ExpectIndexMatchesList(loaded, allIDs);
}

TEST(SessionConcurrencyTest, EnvironmentUnderConcurrentRequests) {
  TTempDir dir;
  const auto key = TSessionKey::CreateRandom();
  std::vector<std::string> ids(ThreadCount);
  {
    TTestSessionEnvironment environment(dir.Folder(), key, 0ms);
    environment.Load();
    std::atomic<int> logins = 0;
    environment.OnCommand = [&](TSession& aSession, TResponseInfo&) {
      auto& login = dynamic_cast<TLoginDataSession&>(aSession);
      if (login.Username().empty()) login.SetID("{NAV-" + std::to_string(++logins) + "}");  // as a login does
      login.SetUsername("user");
      login.SetPasswordPlain("secret");
      environment.SessionsChanged();
    };
    RunThreads([&](int aThread) {
      std::string cookie;
      for (int round = 0; round < Rounds / 3; ++round) {
        TEnvironmentRequest request;
        if (round % 10 != 0) request.Cookies = {{"session", cookie}};
        TResponseInfo response;
        environment.ExecuteRequest(request, response);
        cookie = response.Cookies.at(0).Value;
      }
      ids[static_cast<size_t>(aThread)] = cookie;
    });
  }  // shutdown writes the last changes

  // Every cookie after a login found its session again: no request made a new one.
  TTestSessionEnvironment restarted(dir.Folder(), key);
  restarted.Load();
  EXPECT_EQ(restarted.Sessions().Count(), static_cast<size_t>(ThreadCount * (Rounds / 3 / 10)));
  for (const std::string& id : ids) {
    EXPECT_EQ(id.rfind("{NAV-", 0), 0u) << id;
    auto session = std::dynamic_pointer_cast<TLoginDataSession>(restarted.Sessions().Find(id));
    ASSERT_TRUE(session) << id;
    EXPECT_EQ(session->GetPasswordPlain(), "secret");
  }
}
