// The session cookie as a client sees it, through the real web server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sstream>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "web/Webserver.h"

namespace {

// Expected after the value in every Set-Cookie header the server sends.
const std::string CookieAttributes = "; Path=/Test/; HttpOnly; SameSite=Strict";

class SessionWireTest : public ::testing::Test {
 protected:
  SessionWireTest() {
    // One environment with code Test, so its pages live under "/Test/".
    WriteFile(fDir.File("k.ini"),
              "[Common]\nServername=127.0.0.1\nEnvironmentCount=1\n"
              "[Environment1]\nCode=Test\nNAVWebserviceURI=http://nav/\nNAVWebserviceName=Handheld\n"
              "NAVDefaultCompanyName=CRONUS\n");
    Start();
  }

  void Start() {
    TWebserverOptions options;
    options.ConfigFileName = fDir.File("k.ini");
    // Port 0 lets the system choose a free port, which Get reads back from fServer->Port().
    options.Port = 0;
    options.ListenHost = "127.0.0.1";
    options.Console = &fConsole;
    options.EnvironmentFactory = [key = fKey](const Webserver::Configuration::TConfiguration&, int) {
      return std::make_unique<TTestSessionEnvironment>("", key);  // sessions in the temporary folder
    };
    // Start runs again after fServer.reset() in the restart test, building a new server on the
    // same folder and key.
    fServer = std::make_unique<TWebserver>(false, options);
    fServer->Start();
  }

  // GET with an optional session cookie; returns the session ID the answer's cookie carries.
  std::string Get(const std::string& aPath, const std::string& aCookie = "", int aStatus = 200) {
    httplib::Client client("127.0.0.1", fServer->Port());
    httplib::Headers headers;
    if (!aCookie.empty()) headers.emplace("Cookie", "session=" + aCookie);
    auto result = client.Get(aPath.c_str(), headers);
    if (!result) {
      ADD_FAILURE() << "no answer for " << aPath;
      return "";
    }
    EXPECT_EQ(result->status, aStatus) << aPath;
    EXPECT_EQ(result->get_header_value_count("Set-Cookie"), 1u);
    const std::string header = result->get_header_value("Set-Cookie");
    const std::string prefix = "session=";
    // Takes the text between "session=" and the first ";", e.g. "session={X}; Path=/Test/" gives
    // "{X}"; without the prefix the ID is empty and the check below fails.
    const std::string id = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size(), header.find(';') - prefix.size()) : "";
    if (header != prefix + id + CookieAttributes || !IsBracedGuid(id)) {
      ADD_FAILURE() << "unexpected cookie: " << header;
      return "";
    }
    // Only a 200 answer's body is the session ID written by the test environment; a redirect's
    // body is not checked.
    if (aStatus == 200) {
      EXPECT_EQ(result->body, id);
    }
    return id;
  }

  TTempDir fDir;
  // Set for the fixture's lifetime and before the server starts, so the environment's sessions
  // file lands in this test's folder.
  TScopedEnv fTemp{"KESTREL_TEMP_DIR", fDir.File("tmp")};
  std::ostringstream fOut;
  TConsole fConsole{fOut, false};
  std::shared_ptr<const TSessionKey> fKey = TSessionKey::CreateRandom();
  std::unique_ptr<TWebserver> fServer;
};

}  // namespace

TEST_F(SessionWireTest, CookieStartsAndKeepsTheSession) {
  const std::string id = Get("/Test/");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Get("/Test/", id), id);
  EXPECT_EQ(Get("/Test/redirect.html", id, 302), id);  // redirects carry the cookie too

  // A well-formed cookie that names no known session gets a new session.
  const std::string other = Get("/Test/", "{00000000-0000-0000-0000-000000000000}");
  EXPECT_NE(other, id);
  EXPECT_FALSE(other.empty());
}

TEST_F(SessionWireTest, RestartKeepsTheSession) {
  const std::string id = Get("/Test/");
  fServer.reset();  // shutdown saves the sessions
  // Shutdown wrote the sessions file into the temporary folder, named after the code.
  EXPECT_NE(ReadFile(fDir.File("tmp/Sessions-Test.ini")).find(id), std::string::npos);

  Start();
  // The restarted server finds the session by the old cookie.
  EXPECT_EQ(Get("/Test/", id), id);
}
