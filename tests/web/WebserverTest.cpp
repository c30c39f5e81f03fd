#include "web/Webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "WebserverFixture.h"
#include "host/Platform.h"
#include "web/ResourceEnvironment.h"

TEST_F(WebserverTest, StartReportsTheAddresses) {
  Start();
  EXPECT_NE(fOut.str().find("It is listening to requests under \r\n  " + Base() + "Test/."), std::string::npos)
      << fOut.str();
}

TEST_F(WebserverTest, RedirectsToTheCanonicalAddress) {
  Start();
  const std::pair<const char*, std::string> cases[] = {
      {"/Test", Base() + "Test/"},
      {"/Test?x=1", Base() + "Test/"},
      {"/Test/a/b", Base() + "Test/a/b/"},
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

  for (const char* path :
       {"/r/", "/r/missing.css", "/r/sub.d", "/r/..%2Fk.ini", "/r/%2E%2E%2Fk.ini", "/r/.hidden.css", "/r/a%20b.png"}) {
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

TEST_F(WebserverTest, PageLogAlsoKeepsTheErrorParagraph) {
  Start("", "LogHTMLToFile=1\n");
  ASSERT_EQ(fClient->Get("/Test/?boom=Boom")->status, 200);
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(fDir.File("tmp")))
    if (entry.path().extension() == ".html") logs.push_back(entry.path().string());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(ReadFile(logs[0]), "<p><font color=\"red\">Boom</font></p>\r\n");
}

TEST_F(WebserverTest, ASecondServerOnTheSamePortFailsToStart) {
  Start();
  std::ostringstream secondOut;
  TConsole secondConsole{secondOut, false};
  TWebserverOptions options = Options();
  options.Port = fServer->Port();
  options.Console = &secondConsole;
  TWebserver second(false, options);
  EXPECT_THROW(second.Start(), std::runtime_error);
  EXPECT_NE(secondOut.str().find("Failed to start the Web server: \"Could not bind to port " +
                                 std::to_string(fServer->Port()) + ": Address already in use\""),
            std::string::npos)
      << secondOut.str();
  EXPECT_EQ(fClient->Get("/test/")->status, 200);
}

// The front answers these itself, with its Server header, and closes the connection; nothing reaches routing
// unless the row expects the echo of the environment.
TEST_F(WebserverTest, FramingAndTheFrontsOwnAnswers) {
  Start();
  const std::string big(20000, 'a');
  const struct {
    std::string Request;
    std::string StatusLine;
    std::string Body;  // expected body; "*" for any
  } cases[] = {
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request", "<HTML><BODY><B>400 Bad Request</B></BODY></HTML>"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1, 2\r\n\r\nab", "HTTP/1.1 400 Bad Request", "*"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "*"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "*"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request", "*"},
      {"GET /Test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "*"},
      {"GET /Test/ HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request", "*"},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "*"},
      {"GET /Test/ HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n", "HTTP/1.1 400 Bad Request", "*"},
      {"GET /Te\x01st HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "*"},
      {"BREW /Test/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found",
       "<HTML><BODY><B>404 Not Found</B></BODY></HTML>"},
      {"DELETE /Test/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found", "*"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc", "HTTP/1.1 413 Payload Too Large",
       "<HTML><BODY><B>413 Payload Too Large</B></BODY></HTML>"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" + std::string(100, 'x'),
       "HTTP/1.1 413 Payload Too Large", "*"},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414 URI Too Long",
       "<HTML><BODY><B>414 URI Too Long</B></BODY></HTML>"},
      {"GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414 URI Too Long", "*"},
      // Routed: HTTP/1.0 needs no Host, an absolute-form target goes by its path, a chunked body is read.
      {"GET /Test/ HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "Path=;Document=;Params=;Device=Desktop;OS=Windows"},
      {"GET http://elsewhere.example:99/Test/a/?x=1 HTTP/1.1\r\nHost: elsewhere.example:99\r\n\r\n", "HTTP/1.1 200 OK",
       "Path=a|;Document=;Params=x=1|;Device=Desktop;OS=Windows"},
      {"POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK", "Path=;Document=;Params=a=1|;Device=Desktop;OS=Windows"},
  };
  for (const auto& row : cases) {
    std::string answer = RawRequest(row.Request);
    std::string label = row.Request.substr(0, 60);
    size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << label << " -> " << answer.substr(0, 80);
    std::string head = answer.substr(0, headEnd + 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), row.StatusLine) << label;
    EXPECT_NE(head.find("\r\nServer: KESTREL+ 1.20.3\r\n"), std::string::npos) << label;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << label;
    if (row.Body != "*") {
      EXPECT_EQ(answer.substr(headEnd + 4), row.Body) << label;
    }
  }
  EXPECT_EQ(fClient->Get("/test/")->status, 200);
}

// A line break in a header value must not end the header and start one of the client's choosing.
TEST_F(WebserverTest, LineBreaksInHeaderValuesForgeNoHeader) {
  Start();
  const std::string answer =
      RawRequest("GET /Test/?header=a%0D%0ASet-Cookie:%20evil=1%00b HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  EXPECT_NE(head.find("\r\nX-Echo: a  Set-Cookie: evil=1 b\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nSet-Cookie:"), std::string::npos) << head;
}

TEST_F(WebserverTest, HeadAnswersLikeGetWithoutTheBody) {
  Start();
  std::string get = RawRequest("GET /Test/ HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string head = RawRequest("HEAD /Test/ HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(get.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4));
}

// Small answers go out in one piece and the connection closes at once; a big one to a client that reads late,
// or an answer to a client that sent more than its request, must still arrive whole. The extra bytes come with
// the request: what arrives only after the answer has gone and the connection closed may reset it, as with any
// server that closes at once when nothing more is waiting.
TEST_F(WebserverTest, AnswersArriveWholeHoweverTheClientReads) {
  Start();
  const struct {
    size_t Size;
    std::string After;  // sent together with the request
    int ReadDelayMs;
  } cases[] = {{100, "", 0}, {4 * 1024 * 1024, "", 300}, {100, "GET /Test/ HTTP/1.1\r\n", 0}, {300000, "junk", 300}};
  for (const auto& row : cases) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    const std::string request = "GET /Test/?size=" + std::to_string(row.Size) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string bytes = request + row.After;
    (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(row.ReadDelayMs));
    const std::string answer = ReadToClose(fd);
    close(fd);
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << row.Size;
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << row.Size;
    EXPECT_EQ(answer.size() - headEnd - 4, row.Size) << row.Size << " " << row.After;
  }
}

// A request that came whole with its connection is read at once; one that comes in pieces, in its head or in
// its body, is read on from where the first piece ended.
TEST_F(WebserverTest, RequestsThatArriveInPiecesAreAnswered) {
  Start();
  const std::string get = "GET /Test/?q=2 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post =
      "POST /Test/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nfield=1";
  const struct {
    std::string Request;
    size_t Split;
    std::string Expected;
  } cases[] = {{get, get.size(), "q=2"},
               {get, 9, "q=2"},
               {post, post.find("\r\n\r\n") + 4, "field=1"},
               {post, post.size() - 3, "field=1"}};
  for (const auto& row : cases) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    (void)send(fd, row.Request.data(), row.Split, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (row.Split < row.Request.size())
      (void)send(fd, row.Request.data() + row.Split, row.Request.size() - row.Split, MSG_NOSIGNAL);
    const std::string answer = ReadToClose(fd);
    close(fd);
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << row.Split;
    EXPECT_NE(answer.find(row.Expected), std::string::npos) << row.Split << ": " << answer;
  }
}

TEST_F(WebserverTest, SlowClientsNeitherHoldWorkersNorStayForever) {
  fHeadTimeout = std::chrono::milliseconds(500);
  Start("WorkerThreads=2");
  std::vector<int> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(Connect());
    ASSERT_GE(slow.back(), 0);
    (void)send(slow.back(), "GET /Te", 7, MSG_NOSIGNAL);
  }
  auto answer = fClient->Get("/test/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  for (int fd : slow) {
    EXPECT_EQ(ReadToClose(fd), "");  // closed at the head deadline, without an answer
    close(fd);
  }
}

TEST_F(WebserverTest, ConnectionsPastTheCapAreClosedAtOnce) {
  fHeadTimeout = std::chrono::milliseconds(60000);
  Start("MaxConnections=2");
  // Each sends the start of a request: the listener takes a connection only once it has data.
  auto connectAndStart = [this] {
    int fd = Connect();
    if (fd >= 0) (void)send(fd, "G", 1, MSG_NOSIGNAL);
    return fd;
  };
  // Several threads accept, so any one of three connections that arrive together may be the one past the cap.
  std::vector<pollfd> connections;
  for (int i = 0; i < 3; ++i) {
    connections.push_back({connectAndStart(), POLLIN, 0});
    ASSERT_GE(connections.back().fd, 0);
  }
  ASSERT_GT(poll(connections.data(), connections.size(), 5000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time for a wrongly closed second one
  ASSERT_GT(poll(connections.data(), connections.size(), 0), 0);
  int closed = 0;
  for (const auto& connection : connections) {
    if (connection.revents == 0) continue;  // held: it waits for the rest of its head
    const std::string answer = ReadToClose(connection.fd);
    EXPECT_TRUE(answer.empty() || answer == "<reset>") << answer;  // closed by the server, not answered
    closed++;
  }
  EXPECT_EQ(closed, 1);
  for (const auto& connection : connections) close(connection.fd);
  // The two closed connections are counted off as the server notices them.
  int status = 0;
  for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
    auto answer = fClient->Get("/test/");
    status = answer ? answer->status : 0;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

namespace {
// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& aCommand) {
  std::string output;
  if (FILE* pipe = popen(aCommand.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
  }
  return output;
}
}  // namespace

TEST_F(WebserverTest, ServesHttpsWithSecureCookies) {
  std::string cert = fDir.File("cert.pem"), key = fDir.File("key.pem");
  RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + key + "' -out '" +
             cert + "' 2>/dev/null");
  ASSERT_TRUE(std::filesystem::exists(key));
  Start("TLSCertificateFile=" + cert + "\nTLSKeyFile=" + key);
  std::string base = "https://127.0.0.1:" + std::to_string(fServer->Port()) + "/";
  EXPECT_NE(fOut.str().find("It is listening to requests under \r\n  " + base + "Test/."), std::string::npos)
      << fOut.str();
  std::string answer = RunCommand("curl -sk -i --max-time 10 '" + base + "Test/?cookie=1' 2>&1");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  EXPECT_NE(answer.find("Set-Cookie: c=v; Path=/Test/; Secure\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Path=;Document=;Params=cookie=1|"), std::string::npos) << answer;
  EXPECT_EQ(RunCommand("curl -sk --max-time 10 --tlsv1.1 --tls-max 1.1 -o /dev/null -w '%{http_code}' '" + base +
                       "Test/' 2>/dev/null"),
            "000");
  EXPECT_EQ(RawRequest("GET /Test/ HTTP/1.1\r\nHost: x\r\n\r\n").find("HTTP/1.1"), std::string::npos);
}

TEST_F(WebserverTest, BadTlsFilesFailTheStart) {
  std::string cert = fDir.File("cert.pem"), key = fDir.File("key.pem");
  RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=x -days 1 -keyout '" + key + "' -out '" + cert +
             "' 2>/dev/null");
  WriteFile(fDir.File("bad.pem"), "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
  const std::pair<std::string, std::string> cases[] = {
      {"TLSCertificateFile=" + cert + "\nTLSKeyFile=" + fDir.File("bad.pem"), "holds no usable key"},
      {"TLSCertificateFile=" + cert + "\nTLSKeyFile=" + fDir.File("missing.pem"), "No such file or directory"},
      {"TLSCertificateFile=" + key + "\nTLSKeyFile=" + key, "holds no usable certificate"},
      {"TLSCertificateFile=" + cert, "must be set together"},
  };
  for (const auto& [settings, message] : cases) {
    fOut.str("");
    EXPECT_THROW(Start(settings), std::runtime_error) << settings;
    EXPECT_NE(fOut.str().find("Failed to start the Web server: \""), std::string::npos) << fOut.str();
    EXPECT_NE(fOut.str().find(message), std::string::npos) << fOut.str();
  }
}
