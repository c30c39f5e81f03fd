/*
 * Tests TSessions, the session list with its ID index: the ini format of a Common section with
 * Count and numbered Session sections, tolerant loading of damaged files, the fixed date form,
 * dropping sessions older than a day, and the cap that evicts the oldest not-logged-in session
 * first. Further tests check that Find always agrees with a scan of the list after renames,
 * removals and reloads, that lookups don't wait behind an eviction scan, and that a failed save
 * leaves the previous file in place. The helpers build plain sessions, and the fixture writes text
 * to a file and loads it.
 */
#include "session/Session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "session/LoginDataSession.h"
#include "host/FileAccess.h"

using namespace std::chrono_literals;

namespace {

// value() throws if the text does not parse, so a bad literal fails the test instead of yielding
// an empty time.
TDateTime At(const char* aText) { return ParseSessionDateTime(aText).value(); }

TSessionPtr MakeSession(const std::string& aID, TDateTime aCreatedAt) {
  auto session = std::make_shared<TSession>();
  session->SetID(aID);
  session->SetCreatedAt(aCreatedAt);
  return session;
}

// The IDs in list order, which is also the order the file numbers its sections.
std::vector<std::string> IDs(const TSessions& aSessions) {
  std::vector<std::string> ids;
  for (const TSessionPtr& session : aSessions.Items()) ids.push_back(session->ID());
  return ids;
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // Overwrites the file and loads it into fSessions; Load appends, so callers Clear first when
  // they need only the file's contents.
  TSessions& LoadText(const std::string& aText) {
    WriteFile(FileName(), aText);
    fSessions.Load(FileName());
    return fSessions;
  }
  std::string FileName() const { return fDir.File("Sessions-Test.ini"); }

  TTempDir fDir;
  TSessions fSessions;
};

}  // namespace

TEST(SessionDateTimeTest, WritesAndReadsOnlyTheFixedForm) {
  const TDateTime value = At("2026-12-13 14:55:33");
  EXPECT_EQ(FormatSessionDateTime(value), "2026-12-13 14:55:33");
  EXPECT_EQ(FormatSessionDateTime(At("2024-02-29 00:00:00")), "2024-02-29 00:00:00");

  // Only "YYYY-MM-DD HH:MM:SS" is accepted: other orders, a missing time, a trailing space, a "T"
  // separator, impossible dates and times, a sign and empty text are all rejected.
  for (const char* text : {"13.12.2026 14:55:33", "12/13/2026 2:55:33 PM", "2026-12-13", "2026-12-13 14:55:33 ",
                           "2026-12-13T14:55:33", "2026-02-30 10:00:00", "2026-13-01 10:00:00",
                           "2026-12-13 24:00:00", "2026-12-13 14:60:00", "+026-12-13 14:55:33", "",
                           "4052-12-13 10:11:12", "9999-12-31 23:59:59"})  // beyond the clock's range
    EXPECT_FALSE(ParseSessionDateTime(text).has_value()) << text;
}

TEST_F(SessionStoreTest, SaveWritesTheExactFormat) {
  fSessions.Save(FileName());
  // An empty list still writes the Common section with Count=0, with CR LF line ends.
  EXPECT_EQ(ReadFile(FileName()), "[Common]\r\nCount=0\r\n");

  fSessions.Add(MakeSession("{A}", At("2026-12-13 14:55:33")));
  fSessions.Add(MakeSession("{B}", At("2026-01-02 03:04:05")));
  fSessions.Save(FileName());
  // Sections are numbered from 0 in list order.
  EXPECT_EQ(ReadFile(FileName()),
            "[Common]\r\nCount=2\r\n"
            "[Session0]\r\nID={A}\r\nCreatedAt=2026-12-13 14:55:33\r\n"
            "[Session1]\r\nID={B}\r\nCreatedAt=2026-01-02 03:04:05\r\n");
}

TEST_F(SessionStoreTest, SaveAndLoadRoundTrip) {
  fSessions.Add(MakeSession("{A}", At("2026-12-13 14:55:33")));
  // Spaces, "=" and ";" inside an ID survive the round trip.
  fSessions.Add(MakeSession("x y=z;w", At("2026-06-30 23:59:59")));
  fSessions.Save(FileName());

  TSessions loaded;
  loaded.Load(FileName());
  ASSERT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded.Items()[0]->ID(), "{A}");
  EXPECT_EQ(loaded.Items()[0]->CreatedAt(), At("2026-12-13 14:55:33"));
  EXPECT_EQ(loaded.Items()[1]->ID(), "x y=z;w");
  EXPECT_EQ(loaded.Items()[1]->CreatedAt(), At("2026-06-30 23:59:59"));

  // Loading adds to what is there, without checking for duplicates.
  loaded.Load(FileName());
  EXPECT_EQ(IDs(loaded), (std::vector<std::string>{"{A}", "x y=z;w", "{A}", "x y=z;w"}));
}

TEST_F(SessionStoreTest, LoadToleratesDamagedFiles) {
  const TDateTime before = std::chrono::system_clock::now() - 1s;
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  };
  // Count governs how many entries load, even empty ones for missing sections; without Common or
  // with a count that is not a number, or is negative, nothing loads; names match in any case, hex
  // counts and LF ends are read, the first duplicate key wins, and stray and ";" lines are skipped
  // with values trimmed.
  const Case cases[] = {
      {"[Common]\r\nCount=3\r\n[Session0]\r\nID={A}\r\nCreatedAt=2026-12-13 14:55:33\r\n", {"{A}", "", ""}},
      {"[Session0]\r\nID={A}\r\n", {}},                                // no Common section
      {"[Common]\r\nCount=many\r\n[Session0]\r\nID={A}\r\n", {}},       // Count not a number
      {"[Common]\r\nCount=-4\r\n[Session0]\r\nID={A}\r\n", {}},
      {"[common]\ncount=0x2\n[session1]\nid={B}\n[SESSION0]\nId={A}\n", {"{A}", "{B}"}},  // LF, hex, any case
      {"[Common]\r\nCount=1\r\n[Session0]\r\nID={A}\r\nID={B}\r\n", {"{A}"}},             // the first key counts
      {"garbage\r\n[Common]\r\nCount=1\r\n; note\r\n[Session0]\r\nID = {A} \r\n", {"{A}"}},
  };
  for (const Case& c : cases) {
    // Cleared each time because Load appends to the list.
    fSessions.Clear();
    LoadText(c.text);
    EXPECT_EQ(IDs(fSessions), c.ids) << c.text;
  }

  // Sessions without a readable date get the load time, so they live another 24 hours.
  LoadText(
      "[Common]\r\nCount=4\r\n"
      "[Session0]\r\nID=a\r\nCreatedAt=13.12.2026 14:55:33\r\n"
      "[Session1]\r\nID=b\r\nCreatedAt=\r\n"
      "[Session2]\r\nID=c\r\n");
  for (const TSessionPtr& session : fSessions.Items()) {
    EXPECT_GE(session->CreatedAt(), before);
    EXPECT_LE(session->CreatedAt(), std::chrono::system_clock::now());
  }
}

TEST_F(SessionStoreTest, HugeCountIsBounded) {
  fSessions.SetMaxSessions(5);
  // Two billion announced sessions under a cap of five leave five entries: {A} and four without a
  // section.
  LoadText("[Common]\r\nCount=2000000000\r\n[Session0]\r\nID={A}\r\n");
  EXPECT_EQ(fSessions.Count(), 5u);
}

TEST_F(SessionStoreTest, MissingFileLoadsNothing) {
  // A missing file is no error and adds nothing.
  fSessions.Load(fDir.File("none.ini"));
  EXPECT_EQ(fSessions.Count(), 0u);
  EXPECT_THROW(fSessions.Load(fDir.Path()), std::runtime_error);  // a folder is no sessions file
  ASSERT_EQ(::mkfifo(fDir.File("fifo.ini").c_str(), 0600), 0);
  EXPECT_THROW(fSessions.Load(fDir.File("fifo.ini")), std::runtime_error);  // nor a pipe, which must not hang
}

TEST_F(SessionStoreTest, FindComparesExactly) {
  const TDateTime now = std::chrono::system_clock::now();
  fSessions.Add(MakeSession("{ABC-1}", now));
  fSessions.Add(MakeSession("", now));
  fSessions.Add(MakeSession("{ABC-1}", now));

  // With duplicate IDs the first in list order is found; matching is case-sensitive and needs the
  // whole ID.
  EXPECT_EQ(fSessions.Find("{ABC-1}"), fSessions.Items()[0]);
  EXPECT_EQ(fSessions.Find("{abc-1}"), nullptr);
  EXPECT_EQ(fSessions.Find("{ABC-1"), nullptr);
  EXPECT_EQ(fSessions.Find(""), nullptr);  // an empty cookie names no session
}

TEST_F(SessionStoreTest, IndexFollowsEveryChange) {
  const TDateTime now = std::chrono::system_clock::now();
  const std::vector<std::string> ids = {"{A}", "{B}", "{C}", "{D}", "nav-1", "nav-2", "gone", "", "late"};
  // b starts 25 hours old so that DeleteOldSessions drops it later.
  TSessionPtr a = MakeSession("{A}", now), b = MakeSession("{B}", now - 25h), c = MakeSession("{C}", now);
  fSessions.Add(a);
  fSessions.Add(b);
  fSessions.Add(c);
  ExpectIndexMatchesList(fSessions, ids);

  b->SetID("nav-1");  // a login names the session after its NAV session
  EXPECT_EQ(fSessions.Find("nav-1"), b);
  EXPECT_EQ(fSessions.Find("{B}"), nullptr);
  c->SetID("{A}");  // the same ID twice: the first in list order counts, whichever took it first
  EXPECT_EQ(fSessions.Find("{A}"), a);
  a->SetID("nav-1");
  EXPECT_EQ(fSessions.Find("nav-1"), a);
  // With a renamed away, c is now the first holder of "{A}".
  EXPECT_EQ(fSessions.Find("{A}"), c);
  a->SetID("");
  // Once a gives up "nav-1", Find falls back to b, the next holder in list order.
  EXPECT_EQ(fSessions.Find("nav-1"), b);
  ExpectIndexMatchesList(fSessions, ids);

  // Ageing: an old session goes from the index too, and a request still holding it cannot bring it back.
  fSessions.DeleteOldSessions();
  EXPECT_EQ(fSessions.Find("nav-1"), nullptr);
  b->SetID("gone");
  EXPECT_EQ(fSessions.Find("gone"), nullptr);
  ExpectIndexMatchesList(fSessions, ids);

  // The cap, one at a time and several at once.
  fSessions.Add(MakeSession("{D}", now + 1s));
  fSessions.SetMaxSessions(2);
  // With cap 2, this Add leaves four sessions, so two go at once: a and c, created at now, are
  // older than {D} (now + 1s) and nav-2 (now + 2s).
  fSessions.Add(MakeSession("nav-2", now + 2s));
  EXPECT_EQ(IDs(fSessions), (std::vector<std::string>{"{D}", "nav-2"}));
  ExpectIndexMatchesList(fSessions, ids);
  // Lowering the cap drops {D} at once, leaving only nav-2; the reload below then counts 2, not 4.
  fSessions.SetMaxSessions(1);
  ExpectIndexMatchesList(fSessions, ids);

  // Reload: loading twice gives each ID twice; the first copy is found, then the second once the first
  // changes its ID.
  fSessions.SetMaxSessions(10);
  fSessions.Save(FileName());
  // Load appends a copy of the saved nav-2, so the list holds the original and then the copy.
  fSessions.Load(FileName());
  ASSERT_EQ(fSessions.Count(), 2u);
  EXPECT_EQ(fSessions.Find("nav-2"), fSessions.Items()[0]);
  fSessions.Items()[0]->SetID("late");
  EXPECT_EQ(fSessions.Find("nav-2"), fSessions.Items()[1]);
  ExpectIndexMatchesList(fSessions, ids);

  fSessions.Clear();
  ExpectIndexMatchesList(fSessions, ids);
  // A null session is refused.
  EXPECT_THROW(fSessions.Add(nullptr), std::invalid_argument);
  TSessions other;
  other.Add(c);
  EXPECT_THROW(fSessions.Add(c), std::invalid_argument);  // one list per session, or two indexes would follow it
}

TEST_F(SessionStoreTest, LookupsAndIDChangesDoNotWaitForAScan) {
  // A session that holds up the scan for room (which asks every session whether it is logged in).
  struct TSlowSession : TSession {
    mutable std::promise<void> Entered;
    mutable std::atomic<bool> Asked = false;
    std::shared_future<void> Released;
    bool IsLoggedIn() const override {
      // exchange makes the first caller alone fulfil the promise, since a second set_value on it
      // would throw.
      if (!Asked.exchange(true)) Entered.set_value();
      Released.wait();
      return false;
    }
  };
  std::promise<void> release;
  auto slow = std::make_shared<TSlowSession>();
  slow->Released = release.get_future().share();
  slow->SetID("{slow}");
  slow->SetCreatedAt(std::chrono::system_clock::now());
  const TSessionPtr a = MakeSession("{A}", std::chrono::system_clock::now());
  fSessions.SetMaxSessions(2);
  fSessions.Add(slow);
  fSessions.Add(a);

  // The third session exceeds the cap of 2, so this Add starts the scan and blocks inside slow's
  // IsLoggedIn.
  std::thread adder([&] { fSessions.Add(MakeSession("{new}", std::chrono::system_clock::now())); });
  slow->Entered.get_future().wait();
  // Runs on another thread while the scan is held; it must finish within five seconds.
  auto lookups = std::async(std::launch::async, [&] {
    const bool found = fSessions.Find("{A}") == a;
    a->SetID("nav-1");
    return found && fSessions.Find("nav-1") == a;
  });
  const bool finished = lookups.wait_for(5s) == std::future_status::ready;
  // Released only after the wait, so a lookup that blocked would be reported before the scan goes
  // on.
  release.set_value();
  adder.join();
  EXPECT_TRUE(finished) << "a lookup waited for the scan";
  EXPECT_TRUE(lookups.get());
  // Whichever session the scan dropped, Find must still agree with the list for every name used.
  ExpectIndexMatchesList(fSessions, {"{slow}", "{A}", "nav-1", "{new}"});
}

TEST_F(SessionStoreTest, DeleteOldSessionsDropsThoseOlderThanADay) {
  const TDateTime now = std::chrono::system_clock::now();
  // The boundary is 24 hours: 24h + 1s goes, 23h 59min stays.
  fSessions.Add(MakeSession("old1", now - 24h - 1s));
  fSessions.Add(MakeSession("old2", now - 48h));
  fSessions.Add(MakeSession("young", now - 23h - 59min));
  fSessions.Add(MakeSession("old3", now - 25h));
  fSessions.Add(MakeSession("new", now));

  TSessionPtr held = fSessions.Find("old1");
  fSessions.DeleteOldSessions();
  EXPECT_EQ(IDs(fSessions), (std::vector<std::string>{"young", "new"}));
  // The caller's shared pointer keeps the removed session alive and unchanged.
  EXPECT_EQ(held->ID(), "old1");  // a session in use outlives its removal
}

TEST_F(SessionStoreTest, FullListDropsOldestNotLoggedInFirst) {
  const auto key = TSessionKey::CreateRandom();
  const TDateTime now = std::chrono::system_clock::now();
  auto loggedIn = [&](const std::string& aID, TDateTime aCreatedAt) {
    auto session = std::make_shared<TLoginDataSession>(key);
    session->SetID(aID);
    session->SetCreatedAt(aCreatedAt);
    session->SetUsername("user");
    session->SetPasswordPlain("secret");
    return session;
  };

  // The fourth Add drops guest-old (2h) rather than the older logged-in session; the next drops
  // guest-new; for n3, n1 and n2 share a time and the earlier-listed n1 goes.
  fSessions.SetMaxSessions(3);
  fSessions.Add(loggedIn("login-oldest", now - 5h));
  fSessions.Add(MakeSession("guest-new", now - 1h));
  fSessions.Add(MakeSession("guest-old", now - 2h));
  fSessions.Add(MakeSession("n1", now));
  EXPECT_EQ(IDs(fSessions), (std::vector<std::string>{"login-oldest", "guest-new", "n1"}));
  fSessions.Add(MakeSession("n2", now));
  fSessions.Add(MakeSession("n3", now));
  EXPECT_EQ(IDs(fSessions), (std::vector<std::string>{"login-oldest", "n2", "n3"}));

  // Only logged-in sessions left: the oldest of them goes.
  fSessions.SetMaxSessions(2);
  fSessions.Add(loggedIn("login-a", now - 1h));
  fSessions.Add(loggedIn("login-b", now));
  EXPECT_EQ(IDs(fSessions), (std::vector<std::string>{"login-a", "login-b"}));

  // A file with more sessions than allowed is cut down when it is loaded, several at once.
  TLoginDataSessions loaded(key);
  loaded.SetMaxSessions(2);
  // LoadText is used here to write the file; the load that matters is loaded.Load below.
  LoadText(
      "[Common]\r\nCount=4\r\n[Session0]\r\nID=a\r\nCreatedAt=2026-01-01 10:00:00\r\n"
      "[Session1]\r\nID=b\r\nCreatedAt=2026-01-01 09:00:00\r\nUsername=u\r\nPassword=p\r\n"
      "[Session2]\r\nID=c\r\nCreatedAt=2026-01-01 11:00:00\r\n"
      "[Session3]\r\nID=d\r\nCreatedAt=2026-01-01 08:00:00\r\n");
  loaded.Load(FileName());
  // b, which carries a username and password, stays although a is newer; of the rest only c, the
  // newest, fits.
  EXPECT_EQ(IDs(loaded), (std::vector<std::string>{"b", "c"}));
}

TEST_F(SessionStoreTest, FailedSaveKeepsThePreviousFile) {
  fSessions.Add(MakeSession("{A}", At("2026-12-13 14:55:33")));
  fSessions.Save(FileName());
  const std::string good = ReadFile(FileName());

  // The temporary file cannot be made when a folder stands in its place.
  std::filesystem::create_directory(FileName() + ".tmp");
  fSessions.Add(MakeSession("{B}", At("2026-12-13 14:55:34")));
  EXPECT_THROW(fSessions.Save(FileName()), std::runtime_error);
  // The refused save left the previous file exactly as it was.
  EXPECT_EQ(ReadFile(FileName()), good);

  // A file where the folder should be.
  WriteFile(fDir.File("blocked"), "");
  EXPECT_THROW(fSessions.Save(fDir.File("blocked/Sessions-Test.ini")), std::runtime_error);

  std::filesystem::remove(FileName() + ".tmp");
  // With the blocker gone the save succeeds, owner-only, and leaves no .tmp file behind.
  fSessions.Save(FileName());
  EXPECT_NE(ReadFile(FileName()).find("{B}"), std::string::npos);
  EXPECT_EQ(FileMode(FileName()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(FileName() + ".tmp"));
}

TEST_F(SessionStoreTest, ValuesCannotInjectLines) {
  // CR LF inside an ID must not produce a second section when the file is read back.
  fSessions.Add(MakeSession("{A}\r\n[Session1]\r\nID=forged", At("2026-12-13 14:55:33")));
  fSessions.Save(FileName());
  TSessions loaded;
  loaded.Load(FileName());
  ASSERT_EQ(loaded.Count(), 1u);
  EXPECT_EQ(loaded.Find("forged"), nullptr);
}

// A NUL would end the file early when it is read back, losing every session after it.
TEST_F(SessionStoreTest, WriterRefusesNulAndKeepsThePreviousFile) {
  fSessions.Add(MakeSession("{A}", At("2026-12-13 14:55:33")));
  fSessions.Save(FileName());
  const std::string good = ReadFile(FileName());
  // The length argument keeps the embedded NUL, making a five-character ID.
  fSessions.Add(MakeSession(std::string("{B}\0x", 5), At("2026-12-13 14:55:34")));
  // The save is refused before the previous file is replaced.
  EXPECT_THROW(fSessions.Save(FileName()), std::invalid_argument);
  EXPECT_EQ(ReadFile(FileName()), good);
}
