// The handheld flow over HTTP: the real web server with application environments, against the NAV simulator.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "NavSimProcess.h"
#include "TestSupport.h"
#include "app/AppEnvironment.h"
#include "host/Logger.h"
#include "web/Webserver.h"

namespace {

// Read from the source tree on every call, so each caller gets its own copy to parse and change;
// AppCodeFlowTest and the scenario builders below all start from this text.
std::string DemoScenario() { return ReadFile(std::string(KESTREL_SOURCE_DIR) + "/tools/navsim/demo.json"); }

// One handheld: keeps the session cookie of each environment, follows no redirects.
class THandheld {
 public:
  // The client always talks to the loopback address; the 30-second read timeout bounds how long
  // one request may wait for the server's answer.
  explicit THandheld(int aPort) : fClient("127.0.0.1", aPort) { fClient.set_read_timeout(30, 0); }

  // The cookie is picked before the request goes out, and Remember then stores any new session
  // cookie under the same environment code.
  httplib::Result Get(const std::string& aPath) { return Remember(aPath, fClient.Get(aPath, Cookie(aPath))); }
  httplib::Result Post(const std::string& aPath, const std::string& aForm) {
    return Remember(aPath, fClient.Post(aPath, Cookie(aPath), aForm, "application/x-www-form-urlencoded"));
  }
  // Returns an empty string for an environment that never set a cookie; operator[] also inserts
  // that empty entry, after which Cookie sends "session=" with no value for that code.
  std::string SessionOf(const std::string& aCode) { return fCookies[aCode]; }
  // Paths go out exactly as given (the client would escape "+", for one).
  void SendPathsAsTheyStand() { fClient.set_url_encode(false); }
  // The Location header of a GET exactly as it came over the wire (the client decodes header values).
  std::string RawLocation(int aPort, const std::string& aPath) {
    // Carries the same session cookie a Get would send, so the server treats this as the device's
    // own request.
    httplib::Headers cookie = Cookie(aPath);
    // "Connection: close" makes the server close the socket after its answer, which is what ends
    // the receive loop below.
    std::string request = "GET " + aPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : cookie) request += name + ": " + value + "\r\n";
    request += "\r\n";
    // A bare socket is used so the Location value is read byte for byte, with no decoding by
    // httplib.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(aPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // The answer is read only if the connection succeeds and the whole request is sent; otherwise
    // answer stays empty and the search below returns "".
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // Reads until the peer closes the connection (recv returns 0) or fails (negative).
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // Searching with the leading CRLF matches the header only at the start of a line. The match is
    // case-sensitive, so a header sent as "location:" is not found.
    size_t start = answer.find("\r\nLocation: ");
    if (start == std::string::npos) return "";
    // 12 is the length of "\r\nLocation: ": 2 for CRLF, 8 for the name, 2 for colon and space.
    start += 12;
    // If no CRLF follows, find returns npos and substr takes the rest of the answer.
    return answer.substr(start, answer.find("\r\n", start) - start);
  }
  // The next request to that environment goes without a cookie, as from a new device.
  void Forget(const std::string& aCode) { fCookies.erase(aCode); }

 private:
  // Takes the first path segment as the environment code: "/DEMO/WARENEINGANG/" finds '/' at 5 and
  // yields "DEMO". For "/DEMO", with no second slash, npos - 1 makes substr take the rest, which
  // is also "DEMO".
  static std::string CodeOf(const std::string& aPath) { return aPath.substr(1, aPath.find('/', 1) - 1); }
  // At most one Cookie header, built from the cookie remembered for the path's environment.
  httplib::Headers Cookie(const std::string& aPath) {
    auto found = fCookies.find(CodeOf(aPath));
    if (found == fCookies.end()) return {};
    return {{"Cookie", "session=" + found->second}};
  }
  // Only the first Set-Cookie header is looked at, and only if it starts with "session=" (rfind at
  // position 0 is a prefix test). "session={AB}; Path=/DEMO/" stores "{AB}". Without a ';', npos -
  // 8 takes the rest of the header.
  httplib::Result Remember(const std::string& aPath, httplib::Result aResult) {
    if (aResult) {
      std::string header = aResult->get_header_value("Set-Cookie");
      if (header.rfind("session=", 0) == 0)
        fCookies[CodeOf(aPath)] = header.substr(8, header.find(';') - 8);
    }
    return aResult;
  }
  httplib::Client fClient;
  // Keyed by environment code, so DEMO and Zwei each keep their own session, as a browser does per
  // path.
  std::map<std::string, std::string> fCookies;
};

// Each test gets its own temporary folder, environment variables, navsim process and server, all
// released in reverse declaration order.
class AppFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body, so these tests pass vacuously on builds without
    // navsim.
    if (TNavSimProcess::Executable().empty()) GTEST_SKIP() << "navsim is not built";
    // Scenario() is virtual and SetUp runs after construction, so AppCodeFlowTest's override is
    // the one used here.
    StartNav(Scenario());
  }

  // (Re)starts navsim with this scenario and the service against it.
  void StartNav(const std::string& aScenario) {
    // The server goes first, so it never runs against a navsim that has already been replaced.
    fServer.reset();
    fNav = std::make_unique<TNavSimProcess>(aScenario, "ntlm,basic");
    // Both environments point at the same navsim and company; they differ only in code, logo
    // setting and login type.
    std::string section =
        "NAVWebserviceURI=" + fNav->BaseURI() + "\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS AG\n";
    // The session key file lies in the fixture folder, which outlives each server, so a server
    // started by StartServer again finds the same file.
    WriteFile(fDir.File("k.ini"), "[Common]\nServername=127.0.0.1\nEnvironmentCount=2\nSessionKeyFile=" +
                                      fDir.File("session.key") + "\n[Environment1]\nCode=DEMO\nLogoActive=1\n" +
                                      section + "[Environment2]\nCode=Zwei\nLoginType=UserPasswordSeparated\n" +
                                      section);
    StartServer();
  }

  virtual std::string Scenario() const { return DemoScenario(); }

  // Also used alone to restart only the server against the running navsim.
  void StartServer() {
    TWebserverOptions options;
    options.ConfigFileName = fDir.File("k.ini");
    // 0 on the first start; after that, the port the previous server actually used.
    options.Port = fPort;
    options.ListenHost = "127.0.0.1";
    options.Console = &fConsole;
    options.EnvironmentFactory = CreateAppEnvironmentFactory();
    // Resetting first destroys the old server before the new one is built. A direct assignment
    // would construct the new server while the old one still held the port.
    fServer.reset();
    fServer = std::make_unique<TWebserver>(false, options);
    fServer->Start();
    // Kept, so a later StartServer binds the same port and devices made before the restart still
    // reach it.
    fPort = fServer->Port();
  }

  // A fresh device with no cookies, bound to the current port.
  THandheld Device() { return THandheld(fServer->Port()); }

  // How many calls of that operation navsim answered; authentication rounds (401) only when asked for.
  size_t NavCalls(const std::string& aOperation, bool aWith401 = false) const {
    // The action must contain ":" plus the name followed by the closing quote. So counting
    // "Session" would not also count "SessionClose".
    size_t count = 0;
    for (const auto& record : fNav->Records())
      if ((aWith401 || record["status"] != 401) &&
          record["soapAction"].get<std::string>().find(":" + aOperation + "\"") != std::string::npos)
        ++count;
    return count;
  }

  // Logs in as LAGER1 and lands on the list.
  void LogIn(THandheld& aDevice, const std::string& aUser = "LAGER1", const std::string& aPassword = "lager1") {
    // ASSERT in this helper only returns from the helper; the calling test carries on after a
    // failed login.
    auto login = aDevice.Post("/DEMO/", "user=" + aUser + "&password=" + aPassword + "&login=");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 302) << login->body;
    ASSERT_EQ(login->get_header_value("Location"), "/DEMO/?after-login");
  }

  static void ExpectRedirect(const httplib::Result& aResult, const std::string& aLocation) {
    // Stops the helper on a missing response, so the EXPECTs below never dereference a failed
    // result.
    ASSERT_TRUE(aResult);
    EXPECT_EQ(aResult->status, 302) << aResult->body;
    EXPECT_EQ(aResult->get_header_value("Location"), aLocation);
  }

  static void ExpectPage(const httplib::Result& aResult, const std::vector<std::string>& aParts) {
    ASSERT_TRUE(aResult);
    EXPECT_EQ(aResult->status, 200);
    // On a miss, prints the part that was sought and the whole body.
    for (const auto& part : aParts) EXPECT_NE(aResult->body.find(part), std::string::npos) << part << "\n" << aResult->body;
  }

  // The variables of the last AppRequest navsim received, as the raw XML body.
  std::string LastAppRequest() const {
    // Scans from the newest record backwards, so the most recent AppRequest wins; returns "" if
    // none was received.
    auto records = fNav->Records();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if ((*it)["soapAction"].get<std::string>().find("AppRequest") != std::string::npos)
        return (*it)["body"].get<std::string>();
    return "";
  }

  // Declared first because fTemp and fData are built from fDir.File; members are constructed in
  // declaration order.
  TTempDir fDir;
  TScopedEnv fTemp{"KESTREL_TEMP_DIR", fDir.File("tmp")};
  TScopedEnv fData{"KESTREL_DATA_DIR", fDir.File("data")};
  std::ostringstream fOut;
  // Server output goes into fOut rather than the real console.
  TConsole fConsole{fOut, false};
  std::unique_ptr<TNavSimProcess> fNav;
  // Declared after fNav, so at teardown the server is destroyed before navsim.
  std::unique_ptr<TWebserver> fServer;
  int fPort = 0;
};

}  // namespace

TEST_F(AppFlowTest, LoginScreenAndRejectedLogin) {
  THandheld device = Device();
  // The application path is asked for without a login, so the login page is what comes back.
  auto first = device.Get("/DEMO/WARENEINGANG/");  // no login yet: the login screen, not the application
  ExpectPage(first, {"<title>Anmeldung</title>", "name=\"user\"", "document.getElementById(\"user\").focus();",
                     "<source src=\"/t/"});
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
  std::string guest = device.SessionOf("DEMO");
  // 38 characters fit a braced GUID: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(guest.size(), 38u);
  EXPECT_EQ(guest.front(), '{');

  // The field is sent as "LOGIN" in upper case and is still handled as a login attempt.
  auto wrong = device.Post("/DEMO/", "user=LAGER1&password=falsch&LOGIN=");
  ExpectPage(wrong, {"<div class=\"error\">Anmeldedaten fehlerhaft.</div>", "value=\"LAGER1\"",
                     "document.getElementById(\"password\").focus();"});
  // A failed login keeps the guest session rather than issuing a new one.
  EXPECT_EQ(device.SessionOf("DEMO"), guest);

  // URL-decoded, the name is "\">{{title}}". The page must show it HTML-escaped and leave the
  // braces unexpanded.
  auto injected = device.Post("/DEMO/", "user=%22%3E%7B%7Btitle%7D%7D&password=x&login=");
  ExpectPage(injected, {"value=\"&quot;&gt;{{title}}\""});
}

TEST_F(AppFlowTest, TwoStepLogin) {
  THandheld device = Device();
  ExpectPage(device.Get("/Zwei/"), {"name=\"next\"", "document.getElementById(\"user\").focus();"});
  // Sending only the name with "next" gives the second step, which asks for the password.
  auto second = device.Post("/Zwei/", "user=LAGER1&next=");
  ExpectPage(second, {"value=\"LAGER1\"", "name=\"password\"", "document.getElementById(\"password\").focus();"});
  ExpectRedirect(device.Post("/Zwei/", "user=LAGER1&password=lager1&login="), "/Zwei/?after-login");
}

TEST_F(AppFlowTest, ListChoicesGroupsAndLogOff) {
  THandheld device = Device();
  std::string guest = device.SessionOf("DEMO");
  LogIn(device);
  // A successful login replaces the guest cookie.
  EXPECT_NE(device.SessionOf("DEMO"), guest);  // the NAV session ID is the cookie now
  ExpectPage(device.Get("/DEMO/?after-login"),
             {"<title>DEMO</title>", ">Anwendungen<", ">1 - Wareneingang<", ">4 - Vorf&uuml;hrung<", ">0 - Abmelden<",
              "document.getElementById(\"input\").focus();"});
  // Out-of-range, trailing garbage, non-numeric, negative and leading-space inputs are all
  // rejected alike.
  for (const char* bad : {"5", "0x", "abc", "-1", " 0"})
    ExpectPage(device.Get(std::string("/DEMO/?input=") + bad), {"<div class=\"error\">Fehler bei der Eingabe.</div>"});
  ExpectRedirect(device.Get("/DEMO/?input=2"), "/DEMO/KOMMISSION/");
  // A "$" before the number selects a group instead of an application.
  ExpectRedirect(device.Get("/DEMO/?input=$3"), "/DEMO/?groupcode=LAGER");
  ExpectPage(device.Get("/DEMO/?groupcode=LAGER"), {">Lager<", ">1 - Inventur<", ">0 - Zur&uuml;ck<"});
  // In a group, 0 goes back to the top list instead of logging off.
  ExpectRedirect(device.Get("/DEMO/?groupcode=LAGER&input=0"), "/DEMO/");
  ExpectRedirect(device.Get("/DEMO/?input=0"), "/DEMO/");  // log-off
  ExpectPage(device.Get("/DEMO/"), {"<title>Anmeldung</title>"});
}

TEST_F(AppFlowTest, StandardApplicationAfterLogin) {
  THandheld device = Device();
  LogIn(device, "LAGER2", "lager2");
  // LAGER2 has a standard application, so the after-login step sends it straight there.
  ExpectRedirect(device.Get("/DEMO/?after-login"), "/DEMO/INVENTUR/");
  ExpectPage(device.Get("/DEMO/"), {">1 - Wareneingang<"});  // only right after the login
}

TEST_F(AppFlowTest, ApplicationStepsPassEveryParameterInOrder) {
  THandheld device = Device();
  LogIn(device);
  auto start = device.Get("/DEMO/WARENEINGANG/");
  ExpectPage(start, {"<title>DEMO - WARENEINGANG</title>", "name=\"bestellung\"", "name=\"weiter[OK]\" id=\"weiter\"",
                     "<meta name=\"session-username\" content=\"LAGER1\" />",
                     "document.getElementById(\"bestellung\").focus();"});
  // weiter%5BOK%5D is the form name "weiter[OK]" URL-encoded.
  auto next = device.Post("/DEMO/WARENEINGANG/", "bestellung=4711&weiter%5BOK%5D=");
  ExpectPage(next, {"Bestellung 4711", "document.getElementById(\"artikel\").focus();"});
  std::string request = LastAppRequest();
  size_t order = request.find("bestellung");
  EXPECT_NE(order, std::string::npos);
  // The form fields must reach NAV in the order the form sent them.
  EXPECT_LT(order, request.find("weiter"));
  EXPECT_NE(request.find("OK"), std::string::npos);

  ExpectRedirect(device.Post("/DEMO/WARENEINGANG/", "system-show-apps="), "/DEMO/");
  size_t calls = fNav->Records().size();
  // The same escape works as a GET parameter with any value.
  ExpectRedirect(device.Get("/DEMO/WARENEINGANG/?system-show-apps=x"), "/DEMO/");
  EXPECT_EQ(fNav->Records().size(), calls);  // without asking NAV
}

TEST_F(AppFlowTest, NavEndsTheApplication) {
  THandheld device = Device();
  LogIn(device);
  device.Get("/DEMO/KOMMISSION/");
  // The page must carry the system-show-apps action with NAV's message.
  ExpectPage(device.Post("/DEMO/KOMMISSION/", "platz=A1&weiter="), {"system-show-apps"});  // message + action
  device.Get("/DEMO/WARENEINGANG/");
  device.Post("/DEMO/WARENEINGANG/", "bestellung=1&weiter%5BOK%5D=");
  device.Post("/DEMO/WARENEINGANG/", "artikel=A&menge=1&buchen%5B1%5D=");
  ExpectRedirect(device.Post("/DEMO/WARENEINGANG/", "ende="), "/DEMO/");  // NAV answers the single system-show-apps
}

TEST_F(AppFlowTest, NavErrorsShowTheErrorPage) {
  THandheld device = Device();
  LogIn(device);
  ExpectPage(device.Get("/DEMO/FEHLER/"),
             {"<div class=\"error\">Der Artikel 4711 existiert nicht.</div>", "name=\"back\" id=\"back\"",
              "Anwendung beenden", "document.getElementById(\"back\").focus();"});
  // An HTTP-level failure from navsim shows the error page with the status code.
  auto http = device.Get("/DEMO/HTTPFEHLER/");
  ExpectPage(http, {"<div class=\"error\">", "503"});
}

TEST_F(AppFlowTest, ShareLoginWithAnotherEnvironment) {
  THandheld device = Device();
  LogIn(device);
  std::string session = device.SessionOf("DEMO");
  device.Get("/DEMO/WARENEINGANG/");
  auto redirect = device.Post("/DEMO/WARENEINGANG/", "system-env-redirect-share-login=Zwei");
  // Sent as %7B...%7D; the test client decodes header values.
  ExpectRedirect(redirect, "/Zwei/?shareLoginEnv=DEMO&shareLoginSession=" + session);
  // Following the redirect logs the device into Zwei with the shared login.
  ExpectRedirect(device.Get(redirect->get_header_value("Location")), "/Zwei/?after-login");
  ExpectPage(device.Get("/Zwei/?after-login"), {">1 - Wareneingang<"});
  EXPECT_NE(device.SessionOf("Zwei"), session);  // a NAV session of its own

  // A new device with no cookies, whose shared session ID matches nothing.
  THandheld stranger = Device();
  ExpectRedirect(stranger.Get("/Zwei/?shareLoginEnv=DEMO&shareLoginSession=%7Bunknown%7D"), "/Zwei/?after-login");
  // The unknown shared session gives the same redirect but no login.
  ExpectPage(stranger.Get("/Zwei/?after-login"), {"<title>Anmeldung</title>"});
  ExpectRedirect(device.Post("/DEMO/WARENEINGANG/", "system-env-redirect=Zwei"), "/Zwei/");
}

TEST_F(AppFlowTest, RestartKeepsTheDeviceLoggedIn) {
  THandheld device = Device();
  LogIn(device);
  StartServer();  // the old server saves its sessions when it goes
  THandheld same = Device();
  // The first device's cookie still works, because StartServer reused the port and the new server
  // loaded the saved sessions.
  ExpectPage(device.Get("/DEMO/"), {">1 - Wareneingang<"});
}

TEST_F(AppFlowTest, LogoAndStyleSheetFromTheDataFolderOnly) {
  // The data folder comes from KESTREL_DATA_DIR set by the fixture.
  std::filesystem::create_directories(fDir.File("data"));
  WriteFile(fDir.File("data/a.png"), "PNG");
  WriteFile(fDir.File("data/site.css"), "body{}");
  WriteFile(fDir.File("data/kestrel-rude.ini"), "[Common]");
  THandheld device = Device();
  // The "logo-" prefix serves a file of that name from the data folder.
  auto logo = device.Get("/DEMO/logo-a.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->status, 200);
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(device.Get("/DEMO/css-site.css")->body, "body{}");
  // Refused: a missing file, a non-image file under "logo-", a file outside the data folder, an
  // encoded "../" and a stylesheet asked for as a logo.
  for (const char* path : {"/DEMO/logo-missing.png", "/DEMO/logo-kestrel-rude.ini", "/DEMO/css-session.key",
                           "/DEMO/css-..%2Fk.ini", "/DEMO/logo-site.css"})
    EXPECT_EQ(device.Get(path)->status, 404) << path;
  ExpectPage(device.Get("/DEMO/x-logo-a.png"), {"<title>Anmeldung</title>"});  // not a logo request
}

namespace {

// Codes as NAV lists them, with what the browser sends for them in a path and NAV therefore receives
// (a code the browser has to escape reaches NAV escaped).
struct TCodeCase {
  const char* Code;
  const char* OnTheWire;
};
// A code with spaces, or with bytes outside ASCII, goes out percent-escaped byte by byte; "+" goes
// out unchanged.
const TCodeCase kCodeCases[] = {{"WE", "WE"}, {"K+N", "K+N"}, {"A B", "A%20B"}, {"\xC3\x9C" "1", "%C3%9C1"}};

class AppCodeFlowTest : public AppFlowTest {
 protected:
  // Adds one application per code, whose single step "s" shows a Header captioned with the code.
  // The CODES group lists them in array order, so list input i + 1 picks kCodeCases[i].
  std::string Scenario() const override {
    nlohmann::json scenario = nlohmann::json::parse(DemoScenario());
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& c : kCodeCases) {
      entries.push_back({{"type", "Application"}, {"code", c.Code}, {"description", c.Code}});
      nlohmann::json header = {{"type", "Header"}, {"name", "h"}, {"caption", c.Code}};
      nlohmann::json& application = scenario["applications"][c.Code];
      application["start"] = "s";
      application["steps"]["s"]["controls"] = nlohmann::json::array({header});
    }
    scenario["groups"]["CODES"] = {{"description", "Codes"}, {"parent", ""}, {"entries", entries}};
    return scenario.dump();
  }
};

// The demo scenario with further users, each of whom NAV gives a chosen session ID.
std::string ScenarioWithSessionIDs(const std::vector<std::pair<std::string, std::string>>& aUsers) {
  // ordered_json keeps the keys in file order in the dumped scenario.
  auto scenario = nlohmann::ordered_json::parse(DemoScenario());
  for (const auto& [name, id] : aUsers)
    scenario["users"].push_back({{"name", name}, {"password", "pw"}, {"standardApp", ""}, {"sessionId", id}});
  return scenario.dump();
}

std::string WithOperationFaults(const std::vector<std::string>& aOperations) {
  auto scenario = nlohmann::ordered_json::parse(DemoScenario());
  // Each named operation answers with a fault whose text is the operation name plus " kaputt.".
  for (const auto& operation : aOperations) scenario["operations"][operation] = {{"fault", operation + " kaputt."}};
  return scenario.dump();
}

}  // namespace


TEST_F(AppCodeFlowTest, CodesReachNavAsTheBrowserSentThem) {
  THandheld device = Device();
  LogIn(device);
  // From here on, paths such as "K+N" and "A%20B" are sent exactly as built.
  device.SendPathsAsTheyStand();
  for (size_t i = 0; i < std::size(kCodeCases); ++i) {
    const TCodeCase& c = kCodeCases[i];
    // RawLocation is used because the test client would decode the header value.
    std::string location = device.RawLocation(fServer->Port(), "/DEMO/?groupcode=CODES&input=" + std::to_string(i + 1));
    EXPECT_EQ(location, std::string("/DEMO/") + c.OnTheWire + "/") << c.Code;
    ASSERT_TRUE(device.Get(location));
    // The appCode NAV receives is the escaped form, not the decoded code.
    EXPECT_NE(LastAppRequest().find(std::string("<appCode>") + c.OnTheWire + "</appCode>"), std::string::npos)
        << c.Code << "\n" << LastAppRequest();
    // A redirect to the environment named by the code must produce that code's on-the-wire path.
    EXPECT_EQ(device.RawLocation(fServer->Port(), "/DEMO/" + std::string(c.OnTheWire) + "/?system-env-redirect=" +
                                                      httplib::detail::encode_query_param(c.Code)),
              std::string("/") + c.OnTheWire + "/")
        << c.Code;
  }
}

TEST_F(AppFlowTest, NavSessionIDBecomesTheCookieOnlyWhenSafeAndUnique) {
  const std::string guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  StartNav(ScenarioWithSessionIDs({{"GUID", guid},
                                   {"EINS", "1"},
                                   {"ATTR", "{A}; Domain=x; Path=/; Max-Age=99999999"},
                                   {"CRLF", "{AAAAAAAA-BBBB}\r\nX-Forged: 1"},
                                   {"GLEICH", "{SAME-FOR-ALL}"}}));
  const std::string attributes = "; Path=/DEMO/; HttpOnly; SameSite=Strict";
  struct TCase {
    std::string User;
    std::string AcceptedID;  // empty: refused
  };
  // EINS is refused both times, so its refusal does not come from a duplicate. The second GLEICH
  // is refused only because the first GLEICH session still holds that ID.
  for (const TCase& test : std::vector<TCase>{{"GUID", guid},
                                              {"EINS", ""},
                                              {"EINS", ""},
                                              {"ATTR", ""},
                                              {"CRLF", ""},
                                              {"GLEICH", "{SAME-FOR-ALL}"},
                                              {"GLEICH", ""}}) {
    SCOPED_TRACE(test.User);
    THandheld device = Device();
    // Fetches the login page first, so the device has a guest cookie to compare against.
    device.Get("/DEMO/");
    const std::string guest = device.SessionOf("DEMO");
    const size_t closes = NavCalls("SessionClose");
    auto login = device.Post("/DEMO/", "user=" + test.User + "&password=pw&login=");
    ASSERT_TRUE(login);
    if (!test.AcceptedID.empty()) {
      ExpectRedirect(login, "/DEMO/?after-login");
      // The whole header is checked, so nothing from NAV's ID can add attributes or header lines.
      EXPECT_EQ(login->get_header_value("Set-Cookie"), "session=" + test.AcceptedID + attributes);
      EXPECT_EQ(NavCalls("SessionClose"), closes);
    } else {
      ExpectPage(login, {"<div class=\"error\">Ung&uuml;ltige Sitzungskennung von NAV.</div>"});
      EXPECT_EQ(login->get_header_value("Set-Cookie"), "session=" + guest + attributes);
      EXPECT_EQ(NavCalls("SessionClose"), closes + 1);  // NAV's session is not left open
    }
  }
}

TEST_F(AppFlowTest, LoginFormOfALoggedInDeviceNeverReachesNav) {
  THandheld device = Device();
  LogIn(device);
  device.Get("/DEMO/WARENEINGANG/");
  const size_t steps = NavCalls("AppRequest");
  // A login form sent by an already logged-in device is answered with a redirect to the list.
  ExpectRedirect(device.Post("/DEMO/WARENEINGANG/", "user=LAGER1&password=lager1&login="), "/DEMO/");
  ExpectRedirect(device.Get("/DEMO/WARENEINGANG/?Password=x"), "/DEMO/");
  // Neither request produced an AppRequest.
  EXPECT_EQ(NavCalls("AppRequest"), steps);
  ExpectPage(device.Get("/DEMO/"), {">1 - Wareneingang<"});  // still logged in
}

TEST_F(AppFlowTest, LogOffSucceedsWhateverNavAnswers) {
  // The first set faults only SessionClose; the second also faults AppsGet.
  for (const auto& faults : std::vector<std::vector<std::string>>{{"SessionClose"}, {"AppsGet", "SessionClose"}}) {
    SCOPED_TRACE(faults.front());
    StartNav(WithOperationFaults(faults));
    THandheld device = Device();
    LogIn(device);
    ExpectRedirect(device.Get("/DEMO/?input=0"), "/DEMO/");
    EXPECT_EQ(NavCalls("SessionClose"), 1u);  // still asked, in its place
    ExpectPage(device.Get("/DEMO/"), {"<title>Anmeldung</title>"});
    // After a restart the device must still be logged off.
    StartServer();  // the log-off was saved
    ExpectPage(device.Get("/DEMO/"), {"<title>Anmeldung</title>"});
  }
}

TEST_F(AppFlowTest, ControlCharactersInTheLoginAreRefusedWithoutNav) {
  THandheld other = Device();
  LogIn(other);
  // Each form has one control character in the name or the password.
  for (const char* form : {"user=LAGER1%00x&password=lager1&login=", "user=LAGER1&password=lager1%0A&login=",
                           "user=LAGER1%1F&password=lager1&login=", "user=LAGER1%C2%85&password=lager1&login="}) {
    SCOPED_TRACE(form);
    THandheld device = Device();
    // Counted together with 401 rounds, so not even an authentication attempt may reach NAV.
    const size_t checks = NavCalls("Companies", true);
    ExpectPage(device.Post("/DEMO/", form), {"<div class=\"error\">Anmeldedaten fehlerhaft.</div>"});
    EXPECT_EQ(NavCalls("Companies", true), checks);
  }
  THandheld late = Device();
  LogIn(late, "LAGER2", "lager2");
  StartServer();
  // Refused attempts leave other devices' sessions intact across a restart.
  ExpectPage(other.Get("/DEMO/"), {">1 - Wareneingang<"});
  ExpectRedirect(late.Get("/DEMO/?after-login"), "/DEMO/INVENTUR/");
}

TEST_F(AppFlowTest, RepeatedWrongPasswordsLockTheNameWithoutNav) {
  THandheld device = Device();
  // The first five failures are still checked against NAV and answered as wrong credentials.
  for (int i = 0; i < 5; ++i)
    ExpectPage(device.Post("/DEMO/", "user=LAGER1&password=falsch&login="), {"Anmeldedaten fehlerhaft."});
  const size_t checks = NavCalls("Companies", true);
  const std::string tooMany = "<div class=\"error\">Zu viele Anmeldeversuche. Bitte sp&auml;ter erneut versuchen.</div>";
  ExpectPage(device.Post("/DEMO/", "user=LAGER1&password=falsch&login="), {tooMany});
  // The lock covers the name in any letter case, in another environment, from a new device, and
  // with the right password.
  ExpectPage(Device().Post("/Zwei/", "user=lager1&password=lager1&login="), {tooMany});  // the right one too
  EXPECT_EQ(NavCalls("Companies", true), checks);
  LogIn(device, "LAGER2", "lager2");  // other names are not affected
}

TEST_F(AppFlowTest, TraceHidesWhatWasTypedIntoPasswordInputs) {
  TTempDir logDir;
  // SetLog returns the previous writer, which is restored below. The new writer writes to logDir
  // with base name "k".
  auto previous = SetLog(CreateFileLogWriter({logDir.Path(), "k"}));
  THandheld device = Device();
  LogIn(device);
  device.Get("/DEMO/ALLES/");  // draws the password input "kennwort"
  // The field is sent as "KENNWORT" in upper case; %2C is a comma, so the password is "geheim,1".
  device.Post("/DEMO/ALLES/", "text=sichtbar&KENNWORT=geheim%2C1&ja=J");
  SetLog(std::move(previous));  // the file writer goes, writing what is queued

  const std::string appenv = ReadFile(logDir.File("k.00.appenv.log"));
  EXPECT_NE(appenv.find("NAV.AppRequest (ALLES, [text=sichtbar,KENNWORT=***,ja=J]) >>>"), std::string::npos) << appenv;
  const std::string navws = ReadFile(logDir.File("k.00.navws.log"));
  EXPECT_NE(navws.find("KENNWORT=***"), std::string::npos);
  // Neither log may contain the password anywhere.
  EXPECT_EQ((appenv + navws).find("geheim"), std::string::npos);
  EXPECT_NE(LastAppRequest().find("geheim,1"), std::string::npos);  // NAV still gets it
}
