// The information page over the wire: its text for fixed printer lists, and the printers of the CUPS
// scheduler that tests/output/cups-server.sh starts for the print tests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sstream>

#include "ServedTestState.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "setup/InfoEnvironment.h"
#include "setup/SetupEnvironment.h"
#include "web/Webserver.h"

namespace {

// Sent with every request; the page echoes it and derives the Device and OS lines from it, which
// Head expects as Handheld and WindowsCE.
const char* const kUserAgent = "Mozilla/5.0 (Windows CE; IEMobile 7.11) MC9090";

// Each test starts its own server through Start, from a generated configuration. fServer, fClient,
// fDir and fConsole come from TServedTestState.
class InfoWireTest : public ::testing::Test, protected TServedTestState {
 protected:
  // aPrinters: nullptr for the scheduler's printers.
  void Start(int aEnvironments, TInfoEnvironment::TPrinterSource aPrinters = nullptr) {
    // Codes are E1 to En so that Environments can predict the listed addresses; with 0 the file
    // has no environment sections at all.
    std::string ini = "[Common]\nServername=srv01\nEnvironmentCount=" + std::to_string(aEnvironments) + "\n";
    for (int i = 1; i <= aEnvironments; ++i)
      ini += "[Environment" + std::to_string(i) + "]\nCode=E" + std::to_string(i) +
             "\nNAVWebserviceURI=http://nav/\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n";
    WriteFile(fDir.File("k.ini"), ini);
    TWebserverOptions options = StubWebserverOptions(
        fDir.File("k.ini"), fConsole, [aPrinters](const std::string& aKey) -> std::unique_ptr<TEnvironment> {
          // Only the info key gets the fixed printer source. Every other built-in key, and info
          // when aPrinters is null, comes from the setup factory, whose info environment asks the
          // scheduler.
          if (aKey == "info" && aPrinters) return std::make_unique<TInfoEnvironment>(aPrinters);
          return CreateSetupEnvironmentFactory()(aKey);
        });
    fServer = std::make_unique<TWebserver>(false, options);
    fServer->Start();
    fClient = std::make_unique<httplib::Client>("127.0.0.1", fServer->Port());
  }

  // Fetches a page and checks that it is plain UTF-8 text without a cookie. When no answer came,
  // it records the failure and returns the empty string, so the caller's comparison still runs.
  std::string Page(const std::string& aPath = "/info/") {
    auto answer = fClient->Get(aPath, {{"User-Agent", kUserAgent}});
    EXPECT_TRUE(answer);
    if (!answer) return "";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(answer->has_header("Set-Cookie"));
    return answer->body;
  }

  std::string Head() const {
    return "KESTREL+ 1.20.3\nCopyright \u00A9 HALVARDT\u00AE GmbH\n\nRemote IP:\t127.0.0.1\nUser Agent:\t" +
           std::string(kUserAgent) + "\nDevice:\t\tHandheld\nOS:\t\tWindowsCE\n\nEnvironments:\n";
  }
  std::string Environments(int aCount) const {
    std::string text;
    for (int i = 1; i <= aCount; ++i)
      text += "\n  http://srv01:" + std::to_string(fServer->Port()) + "/E" + std::to_string(i) + "/";
    return text;
  }
};

// Each printer case runs with no environments and with two. The no-printers message stands alone
// when there are no printers, and under Standard Printer when printers exist but none is the
// default.
TEST_F(InfoWireTest, TextForEachPrinterSituation) {
  const std::string none = "\n  No access to printers or no printers installed.";
  const struct {
    const char* Name;
    TPrinters Printers;
    std::string Tail;
  } cases[] = {
      {"no printers", {}, none},
      {"no default", {{"Lager", "Buero"}, ""}, "\n\nStandard Printer:\n" + none + "\n\nPrinters:\n\n  Lager\n  Buero"},
      {"default", {{"Lager", "Buero"}, "Buero"}, "\n\nStandard Printer:\n\n  Buero\n\nPrinters:\n\n  Lager\n  Buero"},
  };
  for (int environments : {0, 2})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " with " + std::to_string(environments) + " environments");
      Start(environments, [printers = c.Printers] { return printers; });
      EXPECT_EQ(Page(), Head() + Environments(environments) + c.Tail);
      // Shuts this server down before the next case starts another one.
      fServer.reset();
    }
}

// Any path below the info key, and the key in any letter case, must give the identical page.
TEST_F(InfoWireTest, EveryAddressBelowGivesTheSamePage) {
  Start(1, [] { return TPrinters{{"P"}, "P"}; });
  const std::string page = Page();
  EXPECT_EQ(Page("/info/x/y/z.html?a=1"), page);
  EXPECT_EQ(Page("/INFO/"), page);
}

// Nothing listens on port 1 of loopback, so the printer query fails and the page shows the same
// message as for no printers.
TEST_F(InfoWireTest, SchedulerThatCannotBeReachedShowsTheMessage) {
  TScopedEnv server("CUPS_SERVER", "127.0.0.1:1");
  Start(1);
  EXPECT_EQ(Page(), Head() + Environments(1) + "\n  No access to printers or no printers installed.");
}

// The expected text comes from lpstat run in the test process: "lpstat -e" gives one queue per
// line in the order the page lists them, and "lpstat -d" gives the default after a fixed prefix.
// The test skips when the test scheduler's queue is absent.
TEST_F(InfoWireTest, ListsTheSchedulersQueuesAndItsDefault) {
  const std::string queues = RunCommand("lpstat -e 2>/dev/null");
  if (queues.find("kestrel-test-null") == std::string::npos) GTEST_SKIP() << "the test CUPS scheduler is not running";
  const std::string defaultLine = RunCommand("lpstat -d 2>/dev/null");
  const std::string prefix = "system default destination: ";
  ASSERT_TRUE(defaultLine.starts_with(prefix)) << defaultLine;
  // Keeps the text between the prefix and the first line end.
  const std::string defaultName = defaultLine.substr(prefix.size(), defaultLine.find('\n') - prefix.size());
  Start(1);
  std::string expected = Head() + Environments(1) + "\n\nStandard Printer:\n\n  " + defaultName + "\n\nPrinters:\n";
  std::istringstream names(queues);
  for (std::string name; std::getline(names, name);) expected += "\n  " + name;
  EXPECT_EQ(Page(), expected);
}

}  // namespace
