#include "web/Webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "host/Platform.h"
#include "web/EnvironmentResource.h"

namespace {

// Answers with what the web server handed it, or fails with the text of its "boom" parameter.
class TEchoEnvironment : public TEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override {
    if (aRequest.HasParam("boom")) throw std::runtime_error(aRequest.Param("boom"));
    std::string text = "Path=";
    for (const auto& item : aRequest.Path) text += item + "|";
    text += ";Document=" + aRequest.Document + ";Params=";
    for (const auto& entry : aRequest.Params) text += entry + "|";
    text += ";Device=" + std::string(aRequest.UserAgent.Device) + ";OS=" + std::string(aRequest.UserAgent.OS);
    aResponseInfo.ContentText = text;
  }
};

const char* kSection =
    "[Environment1]\nCode=Test\nNAVWebserviceURI=http://nav/\nNAVWebserviceName=Handheld\n"
    "NAVDefaultCompanyName=CRONUS\n";

class WebserverTest : public ::testing::Test {
 protected:
  void Start(const std::string& aExtraCommon = "", const std::string& aExtraSection = "") {
    WriteFile(fDir.File("k.ini"), "[Common]\nServername=127.0.0.1\nEnvironmentCount=1\n" + aExtraCommon + "\n" +
                                      kSection + aExtraSection);
    TWebserverOptions options;
    options.ConfigFileName = fDir.File("k.ini");
    options.Port = 0;
    options.Console = &fConsole;
    options.EnvironmentFactory = [](const Webserver::Configuration::TConfiguration&, int) {
      return std::make_unique<TEchoEnvironment>();
    };
    fServer = std::make_unique<TWebserver>(false, options);
    fServer->Start();
    fClient = std::make_unique<httplib::Client>("127.0.0.1", fServer->Port());
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(fServer->Port()) + "/"; }

  // Sends raw bytes and returns the whole answer (the server closes every connection after answering).
  std::string RawRequest(const std::string& aBytes) const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(fServer->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return "";
    timeval timeout{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    (void)send(fd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<size_t>(count));
    close(fd);
    return answer;
  }

  TTempDir fDir;
  TScopedEnv fTemp{"KESTREL_TEMP_DIR", fDir.File("tmp")};
  std::ostringstream fOut;
  TConsole fConsole{fOut, false};
  std::unique_ptr<TWebserver> fServer;
  std::unique_ptr<httplib::Client> fClient;
};

}  // namespace

TEST_F(WebserverTest, StartReportsTheAddresses) {
  Start();
  EXPECT_NE(fOut.str().find("It is listening to requests under \r\n  " + Base() + "Test/."), std::string::npos)
      << fOut.str();
}

TEST_F(WebserverTest, RedirectsToTheCanonicalAddress) {
  Start();
  const std::pair<const char*, std::string> cases[] = {
      {"/Test", Base() + "Test/"}, {"/Test?x=1", Base() + "Test/"}, {"/Test/a/b", Base() + "Test/a/b/"},
      {"/favicon.ico", "/r/favicon.ico"},
  };
  for (const auto& [path, location] : cases) {
    auto answer = fClient->Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 302) << path;
    EXPECT_EQ(answer->get_header_value("Location"), location) << path;
    EXPECT_EQ(answer->get_header_value("Server"), "KESTREL+ 1.20.3");
  }
}

TEST_F(WebserverTest, DefaultPageShowsTheExampleAddress) {
  Start();
  for (const char* path : {"/", "/unknown/", "/r"}) {
    auto answer = fClient->Get(path == std::string("/r") ? "/unknown/x.y" : path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(answer->body.find("<title>KESTREL+</title>"), std::string::npos);
    EXPECT_NE(answer->body.find("This is the default page for the KESTREL+."), std::string::npos);
    EXPECT_NE(answer->body.find(Base() + "&lt;instance&gt;/"), std::string::npos);
  }
}

TEST_F(WebserverTest, DefaultPageListsTheEnvironments) {
  Start("EnvironmentListing=1");
  auto answer = fClient->Get("/");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("<a href=\"" + Base() + "Test/\">" + Base() + "Test/</a>"), std::string::npos);
  EXPECT_EQ(answer->body.find("/r/\">"), std::string::npos);  // built-in environments are not listed
}

TEST_F(WebserverTest, DispatchesWithRawPathItemsAndOrderedParameters) {
  Start();
  httplib::Headers headers = {{"User-Agent", "Mozilla/5.0 (Linux; Android 11; MC33) Mobile"}};
  auto answer = fClient->Post("/TEST/a%20b/c/doc.x?z=1&cmd%5BF3%5D=", headers, "b=2&btn[OK]=&a=%C3%A4",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body,
            "Path=a%20b|c|;Document=doc.x;Params=z=1|cmd=F3|b=2|btn=OK|a=\xC3\xA4|;Device=Handheld;OS=Android");
  auto plain = fClient->Get("/test/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "Path=;Document=;Params=;Device=Desktop;OS=Windows");
}

TEST_F(WebserverTest, ErrorsBecomeAnEncodedRedParagraph) {
  Start();
  auto answer = fClient->Get("/Test/?boom=%3Cb%3EBoom");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "<p><font color=\"red\">&lt;b&gt;Boom</font></p>");
}

TEST_F(WebserverTest, ServesResourcesConditionally) {
  Start();
  std::string resources = TResourceEnvironment::GetResourcesPath();
  std::filesystem::create_directories(resources + "sub.d");
  WriteFile(resources + "kestrel-test.css", "body{}");
  auto first = fClient->Get("/r/x/y/kestrel-test.css");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "body{}");
  EXPECT_EQ(first->get_header_value("Content-Type"), "text/css");
  EXPECT_EQ(first->get_header_value("Content-Disposition"), "attachment; filename=\"kestrel-test.css\";");
  std::string lastModified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(lastModified.empty());
  auto second = fClient->Get("/r/kestrel-test.css", {{"If-Modified-Since", lastModified}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 304);
  EXPECT_EQ(second->body, "");
  auto stale = fClient->Get("/r/kestrel-test.css", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(stale->status, 200);

  for (const char* path : {"/r/", "/r/missing.css", "/r/sub.d", "/r/..%2Fk.ini", "/r/%2E%2E%2Fk.ini", "/r/.hidden.css",
                           "/r/a%20b.png"}) {
    auto answer = fClient->Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
    EXPECT_EQ(answer->body, "<HTML><BODY><B>404 Document not found</B></BODY></HTML>") << path;
  }
  std::filesystem::remove(resources + "kestrel-test.css");
}

TEST_F(WebserverTest, TemporaryFilesOnlyOfTheGeneratedKinds) {
  Start();
  WriteFile(fDir.File("tmp/ABC.wav"), "RIFF");
  WriteFile(fDir.File("tmp/Sessions-Test.ini"), "secret");
  WriteFile(fDir.File("tmp/2026-12-13 101010000.html"), "page");
  WriteFile(fDir.File("session.key"), "secret");
  std::filesystem::create_symlink("../session.key", fDir.File("tmp/x.pdf"));  // planted by someone else
  auto wav = fClient->Get("/t/ABC.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->status, 200);
  EXPECT_EQ(wav->get_header_value("Content-Type"), "audio/wav");
  for (const char* path : {"/t/Sessions-Test.ini", "/t/2026-12-13%20101010000.html", "/t/..%2Fk.ini", "/t/x.pdf"})
    EXPECT_EQ(fClient->Get(path)->status, 404) << path;
}

// An existing temporary folder keeps its rights; one that others could change stops the start.
TEST_F(WebserverTest, TemporaryFolderOthersCouldChangeStopsTheStart) {
  namespace fs = std::filesystem;
  fs::create_directory(fDir.File("tmp"));
  fs::permissions(fDir.File("tmp"), fs::perms::all | fs::perms::sticky_bit);
  Start();
  fServer.reset();
  EXPECT_EQ(fs::status(fDir.File("tmp")).permissions(), fs::perms::all | fs::perms::sticky_bit);

  fs::permissions(fDir.File("tmp"), fs::perms::all);
  try {
    Start();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(fDir.File("tmp")), std::string::npos) << error.what();
  }
}

TEST_F(WebserverTest, PageLogWritesAnsweredPages) {
  Start("", "LogHTMLToFile=1\n");
  ASSERT_EQ(fClient->Get("/Test/")->status, 200);
  ASSERT_EQ(fClient->Get("/Test")->status, 302);  // redirects are not logged
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(fDir.File("tmp")))
    if (entry.path().extension() == ".html") logs.push_back(entry.path().filename().string());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].size(), std::string("2026-12-13 101010000.html").size());
  EXPECT_EQ(ReadFile(fDir.File("tmp/" + logs[0])), "Path=;Document=;Params=;Device=Desktop;OS=Windows\r\n");
}

TEST_F(WebserverTest, BadRequestsGetAnAnswerAndTheServerKeepsServing) {
  Start();
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "GET /Test/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
      "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /%%%/%00/ HTTP/1.1\r\nHost: x\r\n\r\n",
      std::string("GET /\0\xFF/ HTTP/1.1\r\n\r\n", 22),
      "POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc",
      "BREW /Test/ HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (const auto& request : cases) {
    std::string answer = RawRequest(request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << request.substr(0, 40) << " -> " << answer.substr(0, 60);
  }
  auto after = fClient->Get("/test/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(WebserverTest, ListensOnIPv6TooWhereTheMachineHasIt) {
  Start();
  httplib::Client ipv6("::1", fServer->Port());
  auto answer = ipv6.Get("/test/");
  if (!answer) GTEST_SKIP() << "no IPv6 loopback on this machine";
  EXPECT_EQ(answer->status, 200);
}
