// TDynamicsNAV against the NAV simulator over HTTP: logins with every scheme, a whole session, faults, HTTP errors,
// time-outs, broken answers, connection reuse, the exact messages on the wire and the log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "NavSimProcess.h"
#include "host/Logger.h"
#include "nav/DynamicsNAV.h"

using namespace Dynamics::NAV;

namespace {

// Simulator scenario with one company and three users; BERT also has a standard app. The top-level
// group holds one entry, ECHO, whose label shows the value sent as wert and whose step has two
// audios. Each other application has a single step that gives one kind of answer: a fault, an HTTP
// status, a delay, or a raw body that is not XML, is empty, is cut off, is HTML, has the wrong
// result element, is padded with 200000 bytes, or carries a fault in a 200 answer.
const char* const kScenario = R"({
  "companies": ["CRONUS AG"],
  "users": [{"name": "ANNA", "password": "Geheim!123"}, {"name": "BERT", "password": "bert", "standardApp": "START"},
            {"name": "CARL", "password": "carl"}],
  "groups": {"": {"entries": [{"type": "Application", "code": "ECHO", "description": "Echo"}]}},
  "applications": {
    "ECHO": {"start": "s", "steps": {"s": {
      "controls": [{"type": "Label", "name": "v", "caption": "Wert", "properties": {"Value": "${wert}", "ShowValue": "1"}}],
      "audios": ["A", "B"], "next": [{"goto": "s"}]}}},
    "FAULT": {"start": "f", "steps": {"f": {"fault": "Der Artikel 4711 existiert nicht."}}},
    "ECHOFAULT": {"start": "f", "steps": {"f": {"fault": "${text}"}}},
    "HTTP503": {"start": "f", "steps": {"f": {"httpStatus": 503}}},
    "SLOW": {"start": "f", "steps": {"f": {"delayMs": 2500}}},
    "NOTXML": {"start": "f", "steps": {"f": {"raw": "Service Unavailable"}}},
    "EMPTY": {"start": "f", "steps": {"f": {"raw": ""}}},
    "TRUNCATED": {"start": "f", "steps": {"f": {"raw": "<Soap:Envelope xmlns:Soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><Soap:Body><AppRequest_Result"}}},
    "HTML": {"start": "f", "steps": {"f": {"raw": "<html><body>Anmeldung</body></html>"}}},
    "WRONG": {"start": "f", "steps": {"f": {"raw": "<Soap:Envelope xmlns:Soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><Soap:Body><AppsGet_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"/></Soap:Body></Soap:Envelope>"}}},
    "HUGE": {"start": "f", "steps": {"f": {"raw": "<x>", "rawPadBytes": 200000}}},
    "FAULT200": {"start": "f", "steps": {"f": {"raw": "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>Im Body</faultstring></s:Fault></s:Body></s:Envelope>"}}}
  }
})";

// Collects the log lines of a test.
class TCaptureLog : public ILogWriter {
 public:
  // A mutex guards the lines because one test logs from several worker threads. Lines returns a
  // copy, so a test can read while writing goes on.
  struct TLine {
    TLogLevel Level;
    std::string Message;
    std::string Tag;
  };
  void Write(TLogLevel aLevel, std::string_view aMessage, std::string_view aTag) override {
    std::lock_guard lock(fLock);
    fLines.push_back({aLevel, std::string(aMessage), std::string(aTag)});
  }
  std::vector<TLine> Lines() {
    std::lock_guard lock(fLock);
    return fLines;
  }

 private:
  std::mutex fLock;
  std::vector<TLine> fLines;
};

class NAVClient : public ::testing::Test {
 protected:
  // Skips the whole fixture when the simulator is not built. Otherwise it swaps in a capturing log
  // and keeps the previous writer. On a skip fLog stays null, so TearDown restores nothing.
  void SetUp() override {
    if (TNavSimProcess::Executable().empty()) GTEST_SKIP() << "navsim is not built";
    auto log = std::make_unique<TCaptureLog>();
    fLog = log.get();
    fPreviousLog = SetLog(std::move(log));
  }
  void TearDown() override {
    if (fLog) SetLog(std::move(fPreviousLog));
  }

  // A client pointed at the simulator, with the web service name and company every test uses.
  // Nothing is sent until a call is made.
  static TDynamicsNAV Client(const TNavSimProcess& aSim, const TNAVConnectionSettings& aSettings = {}) {
    TDynamicsNAV nav(aSettings);
    nav.SetWebserviceURI(aSim.BaseURI());
    nav.SetWebserviceName("Handheld");
    nav.SetDefaultCompanyName("CRONUS AG");
    return nav;
  }

  // A client of a logged-in user with a new NAV session.
  static TDynamicsNAV Session(const TNavSimProcess& aSim, const std::string& aUser, const std::string& aPassword,
                              const TNAVConnectionSettings& aSettings = {}) {
    TDynamicsNAV nav = Client(aSim, aSettings);
    nav.SetUsername(aUser);
    nav.SetPassword(aPassword);
    // SessionInit returns the new id and this client keeps it, so its later calls run in that NAV
    // session.
    nav.SetSessionID(nav.SessionInit(aUser, aPassword));
    return nav;
  }

  TCaptureLog* fLog = nullptr;
  std::unique_ptr<ILogWriter> fPreviousLog;
};

// When several schemes are offered, the client picks NTLM over Digest over Basic. User names match
// without case but passwords must match exactly. Only the three accepted logins end in status 200,
// and each of them must have used the chosen scheme.
TEST_F(NAVClient, LoginCheckWithEveryScheme) {
  struct {
    const char* Offered;
    const char* Used;
  } cases[] = {{"basic", "Basic"}, {"digest", "Digest"}, {"ntlm", "NTLM"}, {"basic,digest,ntlm", "NTLM"},
               {"basic,digest", "Digest"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Offered);
    TNavSimProcess sim(kScenario, c.Offered);
    TDynamicsNAV nav = Client(sim);
    EXPECT_TRUE(nav.CheckLogin("ANNA", "Geheim!123"));
    EXPECT_TRUE(nav.CheckLogin("anna", "Geheim!123"));
    EXPECT_FALSE(nav.CheckLogin("ANNA", "geheim!123"));
    EXPECT_FALSE(nav.CheckLogin("NIEMAND", "x"));
    EXPECT_TRUE(nav.CheckLogin("ANNA", "Geheim!123"));  // a refused login leaves nothing behind
    std::vector<std::string> schemes;
    for (const auto& record : sim.Records())
      if (record["status"] == 200) schemes.push_back(record["authScheme"]);
    EXPECT_EQ(schemes, (std::vector<std::string>{c.Used, c.Used, c.Used}));
  }
}

// A check whose Companies read gets 404 or 500 still counts as a good login. A SOAP fault is
// thrown to the caller, and a 401 means the login is rejected.
TEST_F(NAVClient, LoginCheckPassesOtherHttpErrorsButNotFaults) {
  struct {
    const char* Companies;
    bool Result;
    const char* Fault;
  } cases[] = {
      {R"({"httpStatus": 404})", true, nullptr},
      {R"({"httpStatus": 500})", true, nullptr},
      {R"({"fault": "Kein Zugriff auf Mandanten."})", false, "Kein Zugriff auf Mandanten."},
      // A 401 is a rejected login even when its body is a SOAP fault.
      {R"({"rawStatus": 401, "raw": "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>Unauthorized</faultstring></s:Fault></s:Body></s:Envelope>"})",
       false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Companies);
    std::string scenario = kScenario;
    // Inserts an operations entry before the scenario's last closing brace, so the Companies call
    // gets this case's answer.
    scenario.insert(scenario.rfind('}'), std::string(R"(, "operations": {"Companies": )") + c.Companies + "}");
    TNavSimProcess sim(scenario, "basic");
    TDynamicsNAV nav = Client(sim);
    // A wrong password gives false in every case, whatever the Companies call would answer.
    EXPECT_FALSE(nav.CheckLogin("ANNA", "falsch"));
    if (c.Fault) {
      try {
        nav.CheckLogin("ANNA", "Geheim!123");
        ADD_FAILURE() << "no fault";
      } catch (const TNAVSoapFault& e) {
        EXPECT_STREQ(e.what(), c.Fault);
      }
    } else {
      EXPECT_EQ(nav.CheckLogin("ANNA", "Geheim!123"), c.Result);
    }
  }
}

// A full NTLM session with the demo data: the menu reads, two steps of one application, a print
// step, an unknown control type, closing the session, and then a second user who has a standard
// app.
TEST_F(NAVClient, WholeSessionWithTheDemoData) {
  std::ifstream file(std::string(KESTREL_SOURCE_DIR) + "/tools/navsim/demo.json");
  std::stringstream demo;
  demo << file.rdbuf();
  TNavSimProcess sim(demo.str(), "ntlm");

  TDynamicsNAV nav = Session(sim, "LAGER1", "lager1");
  EXPECT_EQ(nav.SessionID().size(), 38u);

  auto top = nav.AppsGet("");
  ASSERT_EQ(top->Count(), 4u);
  EXPECT_EQ((*top)[0].Code(), "WARENEINGANG");
  EXPECT_EQ((*top)[0].Typ(), dnatApp);
  EXPECT_EQ((*top)[2].Typ(), dnatGroup);
  EXPECT_EQ((*top)[2].Description(), "Lager");
  EXPECT_EQ(top->StandardAppCode(), "");
  EXPECT_EQ(top->OwnerGroupDesc(), "");
  auto group = nav.AppsGet("LAGER");
  EXPECT_EQ(group->OwnerGroupDesc(), "Lager");
  EXPECT_EQ(group->OwnerGroupGroupCode(), "");
  EXPECT_EQ(group->Count(), 2u);

  auto first = nav.AppRequest("WARENEINGANG", {});
  ASSERT_EQ(first->Controls().size(), 4u);
  EXPECT_EQ(first->Controls()[0]->Typ(), dnctHeader);
  EXPECT_EQ(first->Controls()[1]->Name(), "bestellung");
  EXPECT_EQ(dynamic_cast<TDynamicsNAVControlAction&>(*first->Controls()[2]).Value(), "OK");
  ASSERT_EQ(first->Audios().size(), 1u);

  // Step inputs are "name=value" strings; the second step finds the order and returns seven
  // controls.
  auto second = nav.AppRequest("WARENEINGANG", {"bestellung=4711", "weiter=OK"});
  const auto& controls = second->Controls();
  ASSERT_EQ(controls.size(), 7u);
  EXPECT_EQ(controls[0]->Caption(), "Bestellung 4711");
  auto& label = dynamic_cast<TDynamicsNAVControlLabel&>(*controls[1]);
  EXPECT_TRUE(label.ShowValue());
  EXPECT_EQ(label.Value(), "Fabrikam GmbH");
  EXPECT_EQ(dynamic_cast<TDynamicsNAVControlMessage&>(*controls[2]).MsgType(), "info");
  EXPECT_EQ(dynamic_cast<TDynamicsNAVControlInput&>(*controls[4]).InputType(), "Dec");
  EXPECT_EQ(controls[5]->Class(), "big");
  ASSERT_EQ(second->Audios().size(), 1u);
  EXPECT_EQ(second->Audios()[0].Speech(), "Bestellung gefunden. Bitte Artikel scannen.");

  // A print step names a PDF file that the simulator wrote.
  nav.AppRequest("ETIKETT", {});
  auto printed = nav.AppRequest("ETIKETT", {"artikel=1000", "drucken=1"});
  auto& print = dynamic_cast<TDynamicsNAVControlPrint&>(*printed->Controls().at(0));
  EXPECT_EQ(print.PrinterName(), "PDF");
  EXPECT_TRUE(print.FitPage());
  std::ifstream pdf(print.PDFFileName());
  std::string head(5, '\0');
  // Only the first five bytes are read, enough to see the PDF signature.
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");

  // The unknown control type of the demo is dropped.
  auto unknown = nav.AppRequest("UNBEKANNT", {});
  EXPECT_EQ(unknown->Controls().size(), 3u);

  nav.SessionClose();
  // After SessionClose the simulator no longer knows the id, so the next call faults with a
  // message that names it.
  try {
    nav.AppsGet("");
    ADD_FAILURE() << "closed session still answered";
  } catch (const TNAVSoapFault& e) {
    EXPECT_EQ(std::string(e.what()), "Die Sitzung " + nav.SessionID() + " existiert nicht.");
  }

  TDynamicsNAV other = Session(sim, "LAGER2", "lager2");
  EXPECT_EQ(other.AppsGet("")->StandardAppCode(), "INVENTUR");
}

TEST_F(NAVClient, MessagesOnTheWire) {
  TNavSimProcess sim(kScenario, "basic");
  TDynamicsNAV nav = Session(sim, "ANNA", "Geheim!123");
  // The three control bytes go out as bracketed names, so the label echoes them back as text,
  // while <&> passes through escaping unchanged. "x" has no '=' and is sent as an empty name and
  // value, as the expected body shows.
  auto result = nav.AppRequest("ECHO", {"wert=a\x1D" "b\x1E" "c\x04<&>", "x"});
  auto& label = dynamic_cast<TDynamicsNAVControlLabel&>(*result->Controls().at(0));
  EXPECT_EQ(label.Value(), "a[GS]b[RS]c[EOT]<&>");
  // The step's two audios, A and B, come back joined into one speech text.
  EXPECT_EQ(result->Audios().at(0).Speech(), "AB");

  auto records = sim.Records();
  ASSERT_GE(records.size(), 2u);
  const auto& last = records.back();
  // The space in the company name is percent-encoded as %20 in the target path.
  EXPECT_EQ(last["target"], "/DynamicsNAV/WS/CRONUS%20AG/Codeunit/Handheld");
  EXPECT_EQ(last["soapAction"], "\"urn:microsoft-dynamics-schemas/codeunit/Handheld:AppRequest\"");
  EXPECT_EQ(last["contentType"], "text/xml; charset=utf-8");
  EXPECT_EQ(last["body"], Handheld::WriteAppRequest(nav.SessionID(), "ECHO", {{"wert", "a[GS]b[RS]c[EOT]<&>"}, {"", ""}}));
  // The record before the last is the SessionInit, which is sent with the null session id.
  EXPECT_EQ(records[records.size() - 2]["body"], Handheld::WriteSessionInit(Handheld::NullSessionID));
}

TEST_F(NAVClient, FaultsAndHttpErrorsReachTheCaller) {
  TNavSimProcess sim(kScenario, "digest");
  TDynamicsNAV nav = Session(sim, "ANNA", "Geheim!123");
  try {
    nav.AppRequest("FAULT", {"a=1"});
    ADD_FAILURE() << "no fault";
  } catch (const TNAVSoapFault& e) {
    EXPECT_STREQ(e.what(), "Der Artikel 4711 existiert nicht.");
  }
  try {
    // 10000 bytes whose first two form one two-byte UTF-8 character, so 9999 characters in all.
    // The fault is cut to 4096 characters, 1 + 4095, counting that character as one, and one more
    // character is appended at the end.
    nav.AppRequest("ECHOFAULT", {"text=" + std::string(5000 * 2, 'x').replace(0, 2, "\xC3\xA4")});
    ADD_FAILURE() << "no fault";
  } catch (const TNAVSoapFault& e) {  // shown and logged cut to 4096 characters
    EXPECT_EQ(std::string(e.what()), "\xC3\xA4" + std::string(4095, 'x') + "\u2026");
  }
  try {
    nav.AppRequest("FAULT200", {});
    ADD_FAILURE() << "no fault";
  } catch (const TNAVSoapFault& e) {
    EXPECT_STREQ(e.what(), "Im Body");
  }
  try {
    nav.AppRequest("HTTP503", {});
    ADD_FAILURE() << "no HTTP error";
  } catch (const TNAVHttpError& e) {
    EXPECT_EQ(e.StatusCode(), 503);
    EXPECT_NE(std::string(e.what()).find("HTTP status 503"), std::string::npos) << e.what();
  }
  bool logged = false;
  // The fault must also appear in the log at Error level with the navws tag.
  for (const auto& line : fLog->Lines())
    logged = logged || (line.Level == TLogLevel::Error && line.Message == "Der Artikel 4711 existiert nicht." &&
                        line.Tag == "navws");
  EXPECT_TRUE(logged);
}

TEST_F(NAVClient, BrokenAnswersAreClearErrors) {
  TNavSimProcess sim(kScenario, "basic");
  TNAVConnectionSettings settings;
  // 64 * 1024 = 65536, the limit the HUGE answer of over 200000 bytes must exceed.
  settings.MaxAnswerSize = 64 * 1024;
  TDynamicsNAV nav = Session(sim, "ANNA", "Geheim!123", settings);
  struct {
    const char* App;
    const char* Message;
  } cases[] = {
      {"NOTXML", "not valid XML"},
      {"EMPTY", "not valid XML"},
      {"TRUNCATED", "not valid XML"},
      {"HTML", "not a SOAP 1.1 envelope"},
      {"WRONG", "instead of \"AppRequest_Result\""},
      {"HUGE", "larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    try {
      nav.AppRequest(c.App, {});
      ADD_FAILURE() << c.App << " accepted";
    } catch (const TNAVAnswerError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.App << ": " << e.what();
    }
  }
  EXPECT_EQ(nav.AppRequest("ECHO", {"wert=1"})->Controls().size(), 1u);  // and the next call works
}

TEST_F(NAVClient, TimeOutsAndRefusedConnections) {
  TNavSimProcess sim(kScenario, "basic");
  TNAVConnectionSettings settings;
  // With both time-outs at 1, SLOW's 2500 ms delay must end the call early, flagged as TimedOut,
  // in under 2400 ms.
  settings.ConnectTimeout = 1;
  settings.Timeout = 1;
  TDynamicsNAV nav = Session(sim, "ANNA", "Geheim!123", settings);
  auto start = std::chrono::steady_clock::now();
  try {
    nav.AppRequest("SLOW", {});
    ADD_FAILURE() << "no time-out";
  } catch (const TNAVConnectionError& e) {
    EXPECT_TRUE(e.TimedOut());
    EXPECT_NE(std::string(e.what()).find("did not answer in time"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));

  TDynamicsNAV nowhere = Client(sim, settings);
  // A connection to this address is refused, which must not be flagged as a time-out.
  nowhere.SetWebserviceURI("http://127.0.0.1:1/WS/");
  try {
    nowhere.CheckLogin("ANNA", "Geheim!123");
    ADD_FAILURE() << "connected to nothing";
  } catch (const TNAVConnectionError& e) {
    EXPECT_FALSE(e.TimedOut());
    EXPECT_NE(std::string(e.what()).find("Connection to the NAV web service failed"), std::string::npos) << e.what();
  }
}

TEST_F(NAVClient, ConnectionsAreReusedAcrossClients) {
  // Each scheme opens one session, then sends ten requests from ten separate clients. All of them
  // must share one connection. For NTLM there must be one handshake, and at most 1 + 10 + 2 = 13
  // requests may reach the simulator.
  for (const char* scheme : {"ntlm", "digest"}) {
    SCOPED_TRACE(scheme);
    TNavSimProcess sim(kScenario, scheme);
    std::string sessionID = Session(sim, "ANNA", "Geheim!123").SessionID();
    const int steps = 10;
    for (int i = 0; i < steps; ++i) {
      TDynamicsNAV nav = Client(sim);  // one client per request, as the application does
      nav.SetUsername("ANNA");
      nav.SetPassword("Geheim!123");
      nav.SetSessionID(sessionID);
      nav.AppRequest("ECHO", {"wert=" + std::to_string(i)});
    }
    auto stats = sim.Stats();
    EXPECT_EQ(stats["connections"], 1);
    // Only the first call pays for the challenge (probe, then the scheme's handshake).
    EXPECT_LE(stats["requests"].get<int>(), 1 + steps + 2);
    if (std::string(scheme) == "ntlm") {
      EXPECT_EQ(stats["ntlmHandshakes"], 1);
    }
  }
}

// Runs each task on whichever of a few worker threads is free, as the service's workers take requests.
class TWorkers {
 public:
  explicit TWorkers(int aCount) {
    for (int i = 0; i < aCount; ++i) fThreads.emplace_back([this] { Work(); });
  }
  // Sets fStopping under the lock and wakes every worker. A worker returns only once the queue is
  // empty, so tasks already queued still run before the threads are joined.
  ~TWorkers() {
    {
      std::lock_guard lock(fLock);
      fStopping = true;
    }
    fWake.notify_all();
    for (auto& thread : fThreads) thread.join();
  }
  // Runs aTask on a worker and waits for it.
  void Run(std::function<void()> aTask) {
    // packaged_task stores any exception the task throws, and done.get() rethrows it on the
    // calling thread.
    std::packaged_task<void()> task(std::move(aTask));
    auto done = task.get_future();
    {
      std::lock_guard lock(fLock);
      fTasks.push_back(std::move(task));
    }
    fWake.notify_one();
    done.get();
  }

 private:
  void Work() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(fLock);
        // The predicate covers spurious wakeups and a stop that was set before this worker began
        // to wait.
        fWake.wait(lock, [this] { return fStopping || !fTasks.empty(); });
        if (fTasks.empty()) return;
        task = std::move(fTasks.front());
        fTasks.pop_front();
      }
      task();
    }
  }

  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<std::packaged_task<void()>> fTasks;
  bool fStopping = false;
  std::vector<std::thread> fThreads;
};

// Three users log in, then step at the same time on four shared workers, so any thread and a new
// client may carry any user's request. After one warm-up step each, 30 steps per user must cost
// exactly 30 × 3 = 90 requests, with no new connection and no new NTLM handshake. Every echo must
// match its own step number.
TEST_F(NAVClient, OneRequestPerStepOnceWarm) {
  const std::vector<std::pair<std::string, std::string>> users = {
      {"ANNA", "Geheim!123"}, {"BERT", "bert"}, {"CARL", "carl"}};
  for (const char* scheme : {"basic", "digest", "ntlm"}) {
    SCOPED_TRACE(scheme);
    TNavSimProcess sim(kScenario, scheme);
    TWorkers workers(4);
    // One device per user: a login, then steps, each step on any worker; the devices step at the same time.
    std::vector<std::string> sessions;
    for (const auto& [user, password] : users) {
      TDynamicsNAV nav = Client(sim);
      ASSERT_TRUE(nav.CheckLogin(user, password));
      sessions.push_back(nav.SessionInit(user, password));
    }
    // Atomic because the device threads count mismatches at the same time.
    std::atomic<int> wrong = 0;
    auto runSteps = [&](int aSteps) {
      std::vector<std::thread> devices;
      for (size_t d = 0; d < users.size(); ++d) {
        // d is captured by value because the loop variable changes while the thread runs.
        devices.emplace_back([&, d] {
          for (int i = 0; i < aSteps; ++i) {
            workers.Run([&, d, i] {
              TDynamicsNAV nav = Client(sim);
              nav.SetUsername(users[d].first);
              nav.SetPassword(users[d].second);
              nav.SetSessionID(sessions[d]);
              auto result = nav.AppRequest("ECHO", {"wert=" + std::to_string(i)});
              if (dynamic_cast<TDynamicsNAVControlLabel&>(*result->Controls().at(0)).Value() != std::to_string(i))
                ++wrong;
            });
          }
        });
      }
      for (auto& device : devices) device.join();
    };
    runSteps(1);
    const auto warm = sim.Stats();
    const int steps = 30;
    runSteps(steps);
    const auto after = sim.Stats();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(after["requests"].get<int>() - warm["requests"].get<int>(), steps * static_cast<int>(users.size()));
    EXPECT_EQ(after["connections"], warm["connections"]);
    EXPECT_EQ(after["ntlmHandshakes"], warm["ntlmHandshakes"]);

    // A wrong password never rides on a warm connection of its user: it is refused, and its connection closed.
    const size_t before = sim.Records().size();
    EXPECT_FALSE(Client(sim).CheckLogin("ANNA", "falsch"));
    EXPECT_FALSE(Client(sim).CheckLogin("ANNA", "falsch"));
    auto records = sim.Records();
    ASSERT_GT(records.size(), before + 1);
    // The refused logins used connection numbers above every connection counted after the steps,
    // so they opened new ones. The second refused login used a newer one still, so the first one's
    // connection had been closed.
    EXPECT_GT(records[before]["connection"].get<int>(), after["connections"].get<int>());
    EXPECT_GT(records.back()["connection"].get<int>(), records[before]["connection"].get<int>());
    for (size_t r = before; r < records.size(); ++r) EXPECT_EQ(records[r]["status"], 401);
    if (std::string(scheme) == "basic") {
      EXPECT_EQ(records.size(), before + 2);  // sent with the credentials at once
    }
  }
}

// ForgetAuth voids the simulator's remembered nonces and NTLM logins. The next call must still
// succeed by authenticating again, and the call after that must again take exactly one request.
TEST_F(NAVClient, WarmConnectionsSurviveNAVForgettingThem) {
  for (const char* scheme : {"digest", "ntlm", "basic"}) {
    SCOPED_TRACE(scheme);
    TNavSimProcess sim(kScenario, scheme);
    TDynamicsNAV nav = Session(sim, "ANNA", "Geheim!123");
    nav.AppRequest("ECHO", {"wert=1"});
    sim.ForgetAuth();  // as after a restart of NAV: old nonces and NTLM logins are void
    EXPECT_EQ(dynamic_cast<TDynamicsNAVControlLabel&>(*nav.AppRequest("ECHO", {"wert=2"})->Controls().at(0)).Value(),
              "2");
    const int requests = sim.Stats()["requests"];
    nav.AppRequest("ECHO", {"wert=3"});
    EXPECT_EQ(sim.Stats()["requests"].get<int>(), requests + 1);
  }
}

// Neither password may appear in any log line, and every line must carry the navws tag. The Info
// lines other than BuildURI must match the expected list in order, including the nested
// Service.AppRequest line that carries the session id.
TEST_F(NAVClient, LogLinesAndNoPasswords) {
  TNavSimProcess sim(kScenario, "basic");
  const std::string password = "Geheim!123";
  TDynamicsNAV nav = Client(sim);
  EXPECT_FALSE(nav.CheckLogin("ANNA", "Falsch!456"));
  EXPECT_TRUE(nav.CheckLogin("ANNA", password));
  nav = Session(sim, "ANNA", password);
  nav.AppRequest("ECHO", {"wert=x y", "b=2"});
  nav.AppsGet("");
  nav.SessionClose();
  TDynamicsNAV withUserInfo = Client(sim);
  // The password sits in the URI's user info. The logged BuildURI line keeps the user name and
  // drops the password.
  withUserInfo.SetWebserviceURI("http://ANNA:" + password + "@127.0.0.1:" + std::to_string(sim.Port()) + "/WS/");
  withUserInfo.BuildURI(dnsSystemService);

  std::vector<std::string> messages;
  for (const auto& line : fLog->Lines()) {
    EXPECT_EQ(line.Tag, "navws");
    EXPECT_EQ(line.Message.find(password), std::string::npos) << line.Message;
    EXPECT_EQ(line.Message.find("Falsch!456"), std::string::npos) << line.Message;
    if (line.Level == TLogLevel::Info && !line.Message.starts_with("BuildURI")) messages.push_back(line.Message);
  }
  std::string session = nav.SessionID();
  std::vector<std::string> expected = {
      "CheckLogin >>>", "read Companies",  // the refused login ends here
      "CheckLogin >>>", "read Companies", "CheckLogin <<<",
      "SessionInit >>>", "SessionInit <<<",
      "AppRequest (ECHO, [\"wert=x y\",b=2]) >>>", "Service.AppRequest (" + session + ", ECHO, [\"wert=x y\",b=2]) >>>",
      "Service.AppRequest <<<", "AppRequest <<<",
      "AppsGet >>>", "AppsGet <<<",
      "SessionClose >>>", "SessionClose <<<"};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(fLog->Lines().back().Message, "BuildURI: http://ANNA@127.0.0.1:" + std::to_string(sim.Port()) + "/WS/SystemService");
}

}  // namespace
