/*
 * Exercises TSessionEnvironment through the test environment: a request without a known session
 * cookie gets a new session and cookie, a matching cookie finds the session again, the command may
 * rename it, and changes reach a per-code sessions file in the background and return after a
 * restart. The second half tests TSessionSaver, which runs a save function after Changed, merges
 * changes that arrive during a write into one further write, keeps a failed write pending and
 * writes what is pending when it is destroyed.
 */
#include "session/SessionEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "session/SessionSaver.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own temporary folder and random key; Folder() names a "tmp/" subfolder that
// the tests expect the environment to create.
class SessionEnvironmentTest : public ::testing::Test {
 protected:
  // One request with the given cookies; returns the answer's session cookie.
  TCookie Request(TSessionEnvironment& aEnvironment, const TCookies& aCookies = {}) {
    TEnvironmentRequest request;
    request.Environment = &aEnvironment;
    request.Cookies = aCookies;
    TResponseInfo response;
    aEnvironment.ExecuteRequest(request, response);
    // Every answer carries exactly one session cookie; back() is only reached when the list is not
    // empty.
    EXPECT_EQ(response.Cookies.size(), 1u);
    return response.Cookies.empty() ? TCookie{} : response.Cookies.back();
  }
  std::string Folder() const { return fDir.File("tmp/"); }

  TTempDir fDir;
  std::shared_ptr<const TSessionKey> fKey = TSessionKey::CreateRandom();
  // Declared after fDir and fKey, so both are initialised before the environment that uses them.
  TTestSessionEnvironment fEnvironment{Folder(), fKey};
};

}  // namespace

TEST_F(SessionEnvironmentTest, NewClientGetsSessionCookieAndFile) {
  const TCookie cookie = Request(fEnvironment);
  EXPECT_EQ(cookie.Name, "session");
  EXPECT_TRUE(IsBracedGuid(cookie.Value)) << cookie.Value;
  EXPECT_EQ(cookie.Path, "/Test/");
  EXPECT_TRUE(cookie.HttpOnly);
  EXPECT_EQ(cookie.SameSite, "Strict");
  EXPECT_EQ(cookie.ToHeader(), "session=" + cookie.Value + "; Path=/Test/; HttpOnly; SameSite=Strict");

  // Written in the background, owner-only.
  const std::string fileName = Folder() + "Sessions-Test.ini";
  EXPECT_EQ(fEnvironment.SessionsFileName(), fileName);
  // The file is written by a background thread, so the test polls for the ID rather than reading
  // at once.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(fileName).find(cookie.Value) != std::string::npos; }));
  EXPECT_EQ(FileMode(fileName), 0600u);
  EXPECT_EQ(FileMode(Folder()), 0700u);
}

TEST_F(SessionEnvironmentTest, CookieFindsTheSession) {
  const std::string id = Request(fEnvironment).Value;
  // The cookie name matches regardless of case ("SESSION"), and cookies with other names are
  // ignored.
  EXPECT_EQ(Request(fEnvironment, {{"other", "x"}, {"SESSION", id}}).Value, id);
  EXPECT_EQ(fEnvironment.Sessions().Count(), 1u);

  // Only the first cookie of that name counts; an unknown value gets a new session.
  const std::string other = Request(fEnvironment, {{"session", "{unknown}"}, {"session", id}}).Value;
  EXPECT_NE(other, id);
  EXPECT_TRUE(IsBracedGuid(other));
  EXPECT_NE(Request(fEnvironment, {{"session", ""}}).Value, "");
  // Three sessions: the first, the one for "{unknown}" and the one for the empty value.
  EXPECT_EQ(fEnvironment.Sessions().Count(), 3u);
}

TEST_F(SessionEnvironmentTest, CookieCarriesTheIDAfterTheCommand) {
  fEnvironment.OnCommand = [](TSession& aSession, TResponseInfo& aResponseInfo) {
    aSession.SetID("nav-session-7");
    aResponseInfo.Redirect("/Test/");
  };
  // The answer's cookie holds the ID the command left, not the one the session started with.
  EXPECT_EQ(Request(fEnvironment).Value, "nav-session-7");
  fEnvironment.OnCommand = nullptr;
  EXPECT_EQ(Request(fEnvironment, {{"session", "nav-session-7"}}).Value, "nav-session-7");  // found by its new ID
  EXPECT_EQ(fEnvironment.Sessions().Count(), 1u);

  fEnvironment.OnCommand = [](TSession&, TResponseInfo&) { throw std::runtime_error("NAV down"); };
  TEnvironmentRequest request;
  TResponseInfo response;
  // Even when the command throws, the response already holds the cookie of the new session made
  // for this request.
  EXPECT_THROW(fEnvironment.ExecuteRequest(request, response), std::runtime_error);
  ASSERT_EQ(response.Cookies.size(), 1u);
  EXPECT_TRUE(IsBracedGuid(response.Cookies[0].Value));
}

TEST_F(SessionEnvironmentTest, RestartKeepsSessionsAndLogins) {
  std::string id;
  {
    TTestSessionEnvironment before(Folder(), fKey, 1h);  // after the new session's write, only the shutdown writes
    before.Load();
    before.OnCommand = [&before](TSession& aSession, TResponseInfo&) {
      auto& login = dynamic_cast<TLoginDataSession&>(aSession);
      login.SetUsername("lager");
      login.SetPasswordPlain("pw");
      before.SessionsChanged();  // as the application does after a login
    };
    id = Request(before).Value;
  }
  TTestSessionEnvironment after(Folder(), fKey);
  after.Load();
  ASSERT_EQ(after.Sessions().Count(), 1u);
  EXPECT_EQ(Request(after, {{"session", id}}).Value, id);
  auto login = std::dynamic_pointer_cast<TLoginDataSession>(after.Sessions().Find(id));
  ASSERT_TRUE(login);
  // The password survives the restart because both environments share fKey.
  EXPECT_EQ(login->GetPasswordPlain(), "pw");
  EXPECT_TRUE(login->IsLoggedIn());
}

TEST_F(SessionEnvironmentTest, SaveReportsFailures) {
  WriteFile(fDir.File("file"), "");
  // The folder path names a plain file, so no sessions file can be made under it.
  TTestSessionEnvironment blocked(fDir.File("file"), fKey);
  blocked.Sessions().Add(blocked.Sessions().CreateSession());
  EXPECT_THROW(blocked.Save(), std::runtime_error);

  // A code with path parts is refused; it is set back so the fixture's environment goes on with
  // its normal file name.
  fEnvironment.Code = "../x/y";
  EXPECT_THROW(fEnvironment.Save(), std::runtime_error);
  fEnvironment.Code = "Test";
}

TEST(SessionSaverTest, GathersChangesIntoOneMoreWrite) {
  std::atomic<int> saves = 0;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  TSessionSaver saver(
      [&] {
        // The first save blocks until released, so all ten Changed calls arrive while a write is
        // running; they must lead to exactly one more save.
        if (saves++ == 0) {
          started.set_value();
          released.wait();
        }
      },
      0ms);
  saver.Changed();
  started.get_future().wait();
  for (int i = 0; i < 10; ++i) saver.Changed();
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return saves == 2 && !saver.Pending(); }));
  // The pause and second check show that no third save follows.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(saves, 2);
}

TEST(SessionSaverTest, ShutdownWritesWhatIsPending) {
  std::atomic<int> saves = 0;
  {
    // The first Changed is written at once; with a one-hour pause, the second waits until
    // destruction.
    TSessionSaver saver([&] { ++saves; }, 1h);
    saver.Changed();
    ASSERT_TRUE(WaitUntil([&] { return saves == 1; }));
    saver.Changed();  // waits for the pause, which shutdown cuts short
    EXPECT_TRUE(saver.Pending());
  }
  EXPECT_EQ(saves, 2);
}

TEST(SessionSaverTest, FailedWriteStaysPending) {
  std::atomic<bool> fail = true;
  std::atomic<bool> written = false;
  {
    TSessionSaver saver(
        [&] {
          if (fail) throw std::runtime_error("disk full");
          written = true;
        },
        1h);
    // SaveNow passes the save function's exception on and leaves the change pending, so
    // destruction writes again once fail is cleared.
    EXPECT_THROW(saver.SaveNow(), std::runtime_error);
    EXPECT_TRUE(saver.Pending());
    fail = false;
  }
  EXPECT_TRUE(written);  // retried at shutdown
}
