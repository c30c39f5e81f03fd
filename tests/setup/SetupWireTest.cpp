// The setup pages over the wire, through the web server with two configured environments.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "ServedTestState.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "host/Platform.h"
#include "setup/SetupEnvironment.h"
#include "web/Webserver.h"

namespace fs = std::filesystem;

namespace {

// Configuration sections for the given codes, numbered from 1 in order, all pointing at the same
// web service values.
std::string Sections(const std::vector<std::string>& aCodes) {
  std::string text;
  for (size_t i = 0; i < aCodes.size(); ++i)
    text += "[Environment" + std::to_string(i + 1) + "]\nCode=" + aCodes[i] +
            "\nNAVWebserviceURI=http://nav/\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n";
  return text;
}

// The table rows of a page, one text per row.
std::vector<std::string> Rows(const std::string& aPage) {
  // Keeps only lines that start with eight spaces and <tr>, with the indentation removed. Rows at
  // any other indentation, or split over several lines, are not seen.
  std::vector<std::string> rows;
  std::istringstream lines(aPage);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("        <tr>")) rows.push_back(line.substr(8));
  return rows;
}

// Expected markup of a section heading; Row and Link below give a full-width label row and a label
// row holding one link, as the pages print them.
std::string Header(const std::string& aTitle) {
  return "<tr><td colspan=\"2\" class=\"section\">" + aTitle + "</td></tr>";
}
std::string Row(const std::string& aMarkup) {
  return "<tr><td colspan=\"2\" class=\"label\">" + aMarkup + "</td></tr>";
}
std::string Link(const std::string& aHref, const std::string& aCaption) {
  return Row("<a href=\"" + aHref + "\">" + aCaption + "</a>");
}

// Serves the setup pages with the real setup factory and a stub for each configured code. fBase is
// the server's base URL, the prefix of every environment address the pages list.
class SetupWireTest : public ::testing::Test, protected TServedTestState {
 protected:
  // The templates come from the Resources folder beside the running program; the build puts them there.
  void Start(const std::vector<std::string>& aCodes = {"Test", "Lager"}) {
    // EnvironmentCount must match the number of sections that Sections writes.
    WriteFile(fDir.File("k.ini"), "[Common]\nServername=srv01\nEnvironmentCount=" + std::to_string(aCodes.size()) +
                                      "\n" + Sections(aCodes));
    TWebserverOptions options = StubWebserverOptions(fDir.File("k.ini"), fConsole, CreateSetupEnvironmentFactory());
    fServer = std::make_unique<TWebserver>(false, options);
    fServer->Start();
    fClient = std::make_unique<httplib::Client>("127.0.0.1", fServer->Port());
    fBase = fServer->GetBaseURL();
  }

  // Returns the page's rows, or none when the request failed, so the caller's comparison still
  // runs and reports the failure.
  std::vector<std::string> PageRows(const std::string& aPath) {
    auto answer = fClient->Get(aPath);
    EXPECT_TRUE(answer && answer->status == 200) << aPath;
    return answer ? Rows(answer->body) : std::vector<std::string>{};
  }

  // The picture and the print link of a QR row pair; checks both files exist and returns the picture.
  std::string QRCodeFiles(const std::vector<std::string>& aRows, size_t aAt, std::string* aPdf = nullptr) {
    // aRows[aAt] must be the picture row and aRows[aAt + 1] the print link row. Each file name is
    // taken as a fixed 36 characters after /t/, and both files must exist in TempFolder, where the
    // server keeps them.
    EXPECT_GT(aRows.size(), aAt + 1);
    // Returns early so the indexing below stays in range.
    if (aRows.size() <= aAt + 1) return "";
    const std::string& image = aRows[aAt];
    const std::string prefix = "<tr><td colspan=\"2\"><center><img src=\"/t/";
    EXPECT_TRUE(image.starts_with(prefix)) << image;
    const std::string jpg = image.substr(prefix.size(), 36);
    EXPECT_TRUE(jpg.ends_with(".jpg")) << jpg;
    // The PDF name follows the first /t/ in the link row.
    const std::string pdf = aRows[aAt + 1].substr(aRows[aAt + 1].find("/t/") + 3, 36);
    EXPECT_EQ(aRows[aAt + 1], Row("<center><a href=\"/t/" + pdf + "\">Drucken per PDF</a></center>"));
    EXPECT_TRUE(fs::exists(TempFolder() + jpg));
    EXPECT_TRUE(fs::exists(TempFolder() + pdf));
    if (aPdf) *aPdf = TempFolder() + pdf;
    return TempFolder() + jpg;
  }

  std::string fBase;
};

// Checks the index, downloads and QR choice pages row by row. The downloads page offers one object
// file for the first four versions and another for the last five.
TEST_F(SetupWireTest, IndexDownloadsAndQRCodeChoiceShowTheirRows) {
  Start();
  EXPECT_EQ(PageRows("/setup/"),
            (std::vector<std::string>{
                Header("Einrichtung"),
                "<tr><td class=\"label name\"></td><td class=\"label value\"><strong><a href=\"qrcode.html\">QR-Code "
                "anzeigen</a><br /><a href=\"startupdatei.html\">Startupdatei erzeugen</a><br /><a "
                "href=\"client-simulator.html\">Client Simulator</a><br /><a href=\"downloads.html\">Downloads</a>"
                "</strong></td></tr>"}));
  std::vector<std::string> downloads{Header("Downloads")};
  for (const char* version : {"2009", "2009 SP1", "2009 R2", "2013"})
    downloads.push_back(Link("/r/KESTREL-RUDE-2009.fob", std::string("KESTREL+ Objekte für Dynamics NAV ") + version));
  for (const char* version : {"2013 R2", "2015", "2016", "2017", "2018"})
    downloads.push_back(Link("/r/KESTREL-RUDE-2018.fob", std::string("KESTREL+ Objekte für Dynamics NAV ") + version));
  EXPECT_EQ(PageRows("/setup/downloads.html"), downloads);
  EXPECT_EQ(PageRows("/setup/qrcode.html"),
            (std::vector<std::string>{Header("QR-Code anzeigen"),
                                      Link("qrcode-zugangspunkt.html", "QR-Code für Zugangspunkt"),
                                      Link("qrcode-login.html", "QR-Code für Anmeldung"),
                                      Link("qrcode-text.html", "QR-Code für individuellen Text")}));
  // Document names are compared with letter case; unknown ones get the empty answer.
  for (const char* path : {"/setup/Downloads.html", "/setup/QRCode.html", "/setup/nothing.html"}) {
    auto answer = fClient->Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
    EXPECT_EQ(answer->body, "") << path;
  }
}

// The page lists one link per configured environment, then one for each built-in r, t, setup and
// info, with an empty row after each group. With a url parameter, it repeats those rows and adds
// the picture and print rows.
TEST_F(SetupWireTest, AccessPointPageListsEveryEnvironmentAndShowsTheChosenCode) {
  Start();
  const std::string test = "http://srv01:" + std::to_string(fServer->Port()) + "/Test/";
  std::vector<std::string> links{Header("QR-Code f&uuml;r Zugangspunkt")};
  for (const char* code : {"Test", "Lager"}) links.push_back(Link("?url=" + fBase + code + "/", fBase + code + "/"));
  links.push_back(Row(""));
  for (const char* key : {"r", "t", "setup", "info"})
    links.push_back(Link("?url=" + fBase + key + "/", fBase + key + "/"));
  links.push_back(Row(""));
  EXPECT_EQ(PageRows("/setup/qrcode-zugangspunkt.html"), links);

  std::vector<std::string> rows = PageRows("/setup/qrcode-zugangspunkt.html?url=" + test);
  // Exactly two rows more than without the parameter: the picture and the PDF link.
  ASSERT_EQ(rows.size(), links.size() + 2);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(links.size())), links);
  std::string pdf;
  const std::string jpg = QRCodeFiles(rows, links.size(), &pdf);
  // The decoding and PDF checks run only when the tools are installed.
  if (HaveTool("zbarimg")) {
    EXPECT_EQ(DecodeQRCode(jpg), test);
  }
  if (HaveTool("pdfinfo")) {
    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Subject:         " + test + "\n"), std::string::npos) << info;
  }
  // The files are served under /t/.
  auto picture = fClient->Get("/t/" + fs::path(jpg).filename().string());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  // Pictures under /t/ must be served as JPEG.
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
}

// The login page is a POST form that shows a code only when both user name and password are
// filled. The code carries user name, tab, password, while the PDF subject names only the user.
TEST_F(SetupWireTest, LoginPagePostsItsFieldsAndShowsACodeOnlyWithBoth) {
  Start();
  // Markup of one text input row; the value is passed in already escaped, as the page prints it.
  auto input = [](const std::string& aCaption, const std::string& aName, const std::string& aValue) {
    return "<tr><td style=\"width:50%\" class=\"input name\">" + aCaption +
           "</td><td style=\"width:50%\" class=\"input value\"><input name=\"" + aName + "\" id=\"" + aName +
           "\" type=\"text\" size=\"9\" value=\"" + aValue +
           "\"  autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" /></td></tr>";
  };
  const std::string button =
      "<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" name=\"submit\" "
      "id=\"submit\">QR-Code erzeugen</button></td></tr>";
  auto empty = fClient->Get("/setup/qrcode-login.html");
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("<form method=\"post\">"), std::string::npos);
  EXPECT_EQ(Rows(empty->body),
            (std::vector<std::string>{Header("QR-Code f&uuml;r Anmeldung"), input("Beutzername", "username", ""),
                                      input("Kennwort (wird angezeigt)", "password", ""), button}));
  // A user name alone shows no code.
  auto half =
      fClient->Post("/setup/qrcode-login.html", "username=lager01&password=", "application/x-www-form-urlencoded");
  ASSERT_TRUE(half);
  EXPECT_EQ(Rows(half->body),
            (std::vector<std::string>{Header("QR-Code f&uuml;r Anmeldung"), input("Beutzername", "username", "lager01"),
                                      input("Kennwort (wird angezeigt)", "password", ""), button}));
  // The password Ge&heim" is percent-encoded in the body. The page shows it HTML-escaped in its
  // field, and the code carries it unescaped.
  auto both = fClient->Post("/setup/qrcode-login.html",
                            "username=lager01&password=Ge%26heim%22&submit=", "application/x-www-form-urlencoded");
  ASSERT_TRUE(both);
  std::vector<std::string> rows = Rows(both->body);
  // Heading, two inputs and the button, then the picture and print rows at 4 and 5.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2], input("Kennwort (wird angezeigt)", "password", "Ge&amp;heim&quot;"));
  std::string pdf;
  const std::string jpg = QRCodeFiles(rows, 4, &pdf);
  if (HaveTool("zbarimg")) {
    EXPECT_EQ(DecodeQRCode(jpg), "lager01\tGe&heim\"");
  }
  if (HaveTool("pdfinfo")) {
    EXPECT_NE(RunCommand("pdfinfo '" + pdf + "'").find("Subject:         lager01\n"), std::string::npos);
  }
}

// A GET with a text parameter shows a code of that text. The percent-encoded UTF-8 is decoded for
// the field, and because the euro sign has no ISO-8859-1 code, the symbol carries the UTF-8 bytes.
TEST_F(SetupWireTest, TextPageShowsACodeOfItsText) {
  Start();
  auto without = PageRows("/setup/qrcode-text.html");
  // Without text there are only the heading, the input and the button.
  ASSERT_EQ(without.size(), 3u);
  EXPECT_EQ(without[0], Header("QR-Code f&uuml;r individuellen Text"));
  EXPECT_NE(without[1].find("<input name=\"text\" id=\"text\" type=\"text\" size=\"9\" value=\"\""), std::string::npos);
  auto with = PageRows("/setup/qrcode-text.html?text=Gr%C3%BC%C3%9Fe%20%E2%82%AC&submit=");
  ASSERT_EQ(with.size(), 5u);
  EXPECT_NE(with[1].find("value=\"Grüße €\""), std::string::npos) << with[1];
  const std::string jpg = QRCodeFiles(with, 3);
  if (HaveTool("zbarimg")) {
    EXPECT_EQ(DecodeQRCode(jpg),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
  }
}

// The page links each environment under a lower-case key, and a key in any letter case downloads
// that environment's registry file as an attachment. The ä is UTF-8 in the page and the single
// byte E4 in the Windows-1252 file.
TEST_F(SetupWireTest, StartupPageListsConfiguredEnvironmentsAndDownloadsTheirFile) {
  Start({"Test", "L\u00E4ger"});
  EXPECT_EQ(PageRows("/setup/startupdatei.html"),
            (std::vector<std::string>{Header("Startupdatei erzeugen"), Link("?key=test", fBase + "Test/"),
                                      Link("?key=lager", fBase + "L\u00E4ger/")}));
  auto answer = fClient->Get("/setup/startupdatei.html?key=TEST");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Disposition"), "attachment; filename=\"halvardt-hhs-startup.reg\";");
  EXPECT_FALSE(answer->get_header_value("Last-Modified").empty());
  const std::string& reg = answer->body;
  EXPECT_TRUE(reg.starts_with("REGEDIT4\r\n")) << reg;
  EXPECT_NE(reg.find("\"Start Page\"=\"" + fBase + "Test/\"\r\n"), std::string::npos) << reg;
  EXPECT_NE(reg.find("; HALVARDT GmbH\r\n\"url1\"=\"https://www.halvardt.example/\"\r\n"
                     "; Test\r\n\"url2\"=\"" +
                     fBase +
                     "Test/\"\r\n"
                     "; L\xE4ger\r\n\"url3\"=\"" +
                     fBase +
                     "L\xE4ger/\"\r\n"
                     "; Setup\r\n\"url4\"=\"" +
                     fBase + "setup/\"\r\n"),
            std::string::npos)
      << reg;
  // The setup favourite is the last line, ending with CR LF.
  EXPECT_TRUE(reg.ends_with("\"url4\"=\"" + fBase + "setup/\"\r\n"));
  // Built per request and not left behind.
  for (const auto& entry : fs::directory_iterator(TempFolder()))
    EXPECT_NE(entry.path().extension(), ".reg") << entry.path();

  // A key that names no environment: the empty answer, no file.
  auto unknown = fClient->Get("/setup/startupdatei.html?key=nowhere");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 200);
  EXPECT_EQ(unknown->body, "");
  EXPECT_EQ(unknown->get_header_value("Content-Disposition"), "");
}

// Sixteen concurrent downloads alternate between the two keys. Each answer must carry its own
// start page, so no request may receive a file built for another.
TEST_F(SetupWireTest, ParallelStartupDownloadsEachGetTheirEnvironment) {
  Start();
  std::vector<std::future<std::string>> downloads;
  for (int i = 0; i < 16; ++i)
    downloads.push_back(std::async(std::launch::async, [this, i] {
      httplib::Client client("127.0.0.1", fServer->Port());
      auto answer = client.Get(std::string("/setup/startupdatei.html?key=") + (i % 2 ? "lager" : "test"));
      // A failed request returns a marker string that fails the check below and shows the error.
      return answer ? answer->body : "no answer: " + httplib::to_string(answer.error());
    }));
  for (int i = 0; i < 16; ++i) {
    const std::string reg = downloads[static_cast<size_t>(i)].get();
    EXPECT_NE(reg.find("\"Start Page\"=\"" + fBase + (i % 2 ? "Lager/" : "Test/") + "\""), std::string::npos) << reg;
  }
}

// The simulator page frames the site root and links each configured environment into the frame; no
// placeholder may be left in it.
TEST_F(SetupWireTest, SimulatorPageFramesTheDefaultPage) {
  Start();
  auto answer = fClient->Get("/setup/client-simulator.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find("src=\"/\""), std::string::npos);
  EXPECT_NE(answer->body.find("<a href=\"" + fBase + "Lager/\" target=\"device\">Lager</a>"), std::string::npos);
  EXPECT_EQ(answer->body.find("{{"), std::string::npos);
}

// A configured code equal to a built-in key in any letter case makes the server constructor throw,
// so the server never starts.
TEST(SetupRegistration, ConfiguredCodeOfABuiltInEnvironmentStopsTheStart) {
  for (const char* code : {"R", "t", "Setup", "INFO"}) {
    SCOPED_TRACE(code);
    TTempDir dir;
    WriteFile(dir.File("k.ini"), "[Common]\nEnvironmentCount=1\n" + Sections({code}));
    std::ostringstream out;
    // Console output goes to a string stream, so the test prints nothing.
    TConsole console{out, false};
    TWebserverOptions options = StubWebserverOptions(dir.File("k.ini"), console, CreateSetupEnvironmentFactory());
    try {
      TWebserver server(false, options);
      ADD_FAILURE() << "started";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), "Duplicates not allowed");
    }
  }
}

}  // namespace
