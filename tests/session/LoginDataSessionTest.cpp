/*
 * Tests TLoginDataSession, which keeps a session's ID, user name and password. The password is
 * held only in a stored form sealed with a shared TSessionKey and is opened again on demand.
 * TLoginDataSessions writes and reads sessions as an INI-style file, and TSessionKey::LoadOrCreate
 * keeps the key in a file of its own. Each test gets a fresh random key, a session using it and an
 * empty temporary folder.
 */
#include "session/LoginDataSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "SessionTestSupport.h"
#include "TestSupport.h"

namespace {

class LoginDataSessionTest : public ::testing::Test {
 protected:
  // Declared before fSession, because members are initialized in declaration order and fSession
  // takes the key.
  std::shared_ptr<const TSessionKey> fKey = TSessionKey::CreateRandom();
  TLoginDataSession fSession{fKey};
  TTempDir fDir;
};

}  // namespace

TEST_F(LoginDataSessionTest, PasswordRoundTrip) {
  // Covers lengths zero to five and multi-byte text; only the empty password gives an empty stored
  // form.
  for (const std::string plain : {"", "a", "ab", "abc", "abcd", "abcde", "Gr\u00FC\u00DFe \u00C4\u00D6\u00DC\u00E4\u00F6\u00FC"}) {
    fSession.SetPasswordPlain(plain);
    EXPECT_EQ(fSession.GetPasswordPlain(), plain);
    EXPECT_EQ(fSession.Password().empty(), plain.empty()) << plain;
  }
}

// Sealing the same text twice gives different stored forms that both open. Every altered, cut,
// extended, malformed or foreign form then opens to an empty string instead of throwing.
TEST_F(LoginDataSessionTest, StoredFormsDifferAndResistTampering) {
  fSession.SetPasswordPlain("abcde");
  const std::string first = fSession.Password();
  fSession.SetPasswordPlain("abcde");
  const std::string second = fSession.Password();
  EXPECT_NE(first, second);
  EXPECT_EQ(fSession.GetPasswordPlain(), "abcde");

  std::string flipped = first;
  // The middle character always changes: to A, or to B if it already was A.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  const std::string otherKey = TSessionKey::CreateRandom()->Seal("abcde");
  for (const std::string& stored : {flipped, first.substr(0, first.size() - 4), first + "AAAA", std::string("%%%%"),
                                    std::string("YWJjZGU="), first + " ", otherKey}) {
    fSession.SetPassword(stored);
    EXPECT_EQ(fSession.GetPasswordPlain(), "") << stored;
  }
}

TEST_F(LoginDataSessionTest, LoggedInNeedsIDUsernameAndPassword) {
  struct Case {
    const char* id;
    const char* username;
    const char* password;
    bool loggedIn;
  };
  // Each case overwrites all three fields, so no value carries over from the case before.
  for (const Case& c : {Case{"{A}", "user", "pw", true}, Case{"", "user", "pw", false},
                        Case{"{A}", "", "pw", false}, Case{"{A}", "user", "", false}}) {
    fSession.SetID(c.id);
    fSession.SetUsername(c.username);
    fSession.SetPasswordPlain(c.password);
    EXPECT_EQ(fSession.IsLoggedIn(), c.loggedIn) << c.id << "/" << c.username << "/" << c.password;
  }
  // A damaged stored form still counts as logged in; its NAV calls simply fail.
  fSession.SetPassword("not base64!");
  // Logged in depends on the stored form being non-empty, not on whether it opens.
  EXPECT_TRUE(fSession.IsLoggedIn());
}

TEST_F(LoginDataSessionTest, SessionsFileKeepsLoginsWithoutClearText) {
  TLoginDataSessions sessions(fKey);
  auto session = std::static_pointer_cast<TLoginDataSession>(sessions.CreateSession());
  session->SetID("{A}");
  session->SetCreatedAt(ParseSessionDateTime("2026-12-13 14:55:33").value());
  session->SetUsername("Lager \u00DC; x=1");
  session->SetPasswordPlain("Geheim\u00E4123");
  sessions.Add(session);
  sessions.Save(fDir.File("s.ini"));

  const std::string text = ReadFile(fDir.File("s.ini"));
  // Lines end in CRLF, a [Common] section holds the count, and each session gets a numbered
  // section. The password is written only in its stored form, and a user name containing ; and =
  // is kept whole.
  EXPECT_EQ(text,
            "[Common]\r\nCount=1\r\n[Session0]\r\nID={A}\r\nCreatedAt=2026-12-13 14:55:33\r\n"
            "Username=Lager \u00DC; x=1\r\nPassword=" + session->Password() + "\r\n");
  EXPECT_EQ(text.find("Geheim"), std::string::npos);

  // A section without "Password" loads as not logged in.
  const std::string oneSession = "[Common]\r\nCount=1\r\n";
  // Keeps Session0 from the saved text, raises the count to two and appends a Session1 with
  // neither CreatedAt nor Password.
  WriteFile(fDir.File("s.ini"), "[Common]\r\nCount=2\r\n" + text.substr(oneSession.size()) +
                                    "[Session1]\r\nID={B}\r\nUsername=u\r\n");

  TLoginDataSessions loaded(fKey);
  loaded.Load(fDir.File("s.ini"));
  ASSERT_EQ(loaded.Count(), 2u);
  auto first = std::dynamic_pointer_cast<TLoginDataSession>(loaded.Items()[0]);
  auto second = std::dynamic_pointer_cast<TLoginDataSession>(loaded.Items()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Username(), "Lager \u00DC; x=1");
  EXPECT_EQ(first->Password(), session->Password());
  EXPECT_EQ(first->GetPasswordPlain(), "Geheim\u00E4123");
  EXPECT_TRUE(first->IsLoggedIn());
  EXPECT_FALSE(second->IsLoggedIn());
  EXPECT_EQ(second->Username(), "u");
}

TEST_F(LoginDataSessionTest, KeyFileIsMadeOnceAndKeptPrivate) {
  // The data folder does not exist yet; LoadOrCreate makes it, along with a key file of KeySize
  // bytes and mode 0600.
  const std::string fileName = fDir.File("data/session.key");
  auto key = TSessionKey::LoadOrCreate(fileName);
  EXPECT_EQ(std::filesystem::file_size(fileName), TSessionKey::KeySize);
  EXPECT_EQ(FileMode(fileName), 0600u);

  // Stored forms move between environments and restarts because the key file is read back.
  const std::string stored = key->Seal("abc");
  EXPECT_EQ(TSessionKey::LoadOrCreate(fileName)->Open(stored), "abc");
  // Reloading creates nothing new; the folder still holds only the key file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fDir.File("data")), {}), 1);

  ::chmod(fileName.c_str(), 0644);
  EXPECT_EQ(TSessionKey::LoadOrCreate(fileName)->Open(stored), "abc");
  // Loading puts the mode back to 0600 after it was widened.
  EXPECT_EQ(FileMode(fileName), 0600u);

  // A damaged key file is reported, never silently replaced.
  WriteFile(fileName, "short");
  EXPECT_THROW(TSessionKey::LoadOrCreate(fileName), std::runtime_error);
  EXPECT_EQ(ReadFile(fileName), "short");
  ASSERT_EQ(::mkfifo(fDir.File("pipe.key").c_str(), 0600), 0);
  // A named pipe is refused with an exception instead of being read, so the test does not block.
  EXPECT_THROW(TSessionKey::LoadOrCreate(fDir.File("pipe.key")), std::runtime_error);  // without hanging
}
