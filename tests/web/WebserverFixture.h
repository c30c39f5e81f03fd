// The web server on a free port with one environment, "Test", that echoes what it was handed; shared by the
// web server's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "ServedTestState.h"
#include "TestSupport.h"
#include "web/Webserver.h"

// Answers with what the web server handed it, or fails with the text of its "boom" parameter.
class TEchoEnvironment : public TEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override {
    if (aRequest.HasParam("boom")) throw std::runtime_error(aRequest.Param("boom"));
    if (aRequest.HasParam("header")) aResponseInfo.SetHeader("X-Echo", aRequest.Param("header"));
    if (aRequest.HasParam("size")) {
      aResponseInfo.ContentText = std::string(std::stoul(aRequest.Param("size")), 'x');
      return;
    }
    if (aRequest.HasParam("cookie")) {
      TCookie cookie;
      cookie.Name = "c";
      cookie.Value = "v";
      cookie.Path = "/Test/";
      aResponseInfo.Cookies.push_back(cookie);
    }
    std::string text = "Path=";
    for (const auto& item : aRequest.Path) text += item + "|";
    text += ";Document=" + aRequest.Document + ";Params=";
    for (const auto& entry : aRequest.Params) text += entry + "|";
    text += ";Device=" + std::string(aRequest.UserAgent.Device) + ";OS=" + std::string(aRequest.UserAgent.OS);
    aResponseInfo.ContentText = text;
  }
};

inline const char* kSection =
    "[Environment1]\nCode=Test\nNAVWebserviceURI=http://nav/\nNAVWebserviceName=Handheld\n"
    "NAVDefaultCompanyName=CRONUS\n";

class WebserverTest : public ::testing::Test, protected TServedTestState {
 protected:
  void Start(const std::string& aExtraCommon = "", const std::string& aExtraSection = "") {
    WriteFile(fDir.File("k.ini"),
              "[Common]\nServername=127.0.0.1\nEnvironmentCount=1\n" + aExtraCommon + "\n" + kSection + aExtraSection);
    fServer = std::make_unique<TWebserver>(false, Options());
    fServer->Start();
    fClient = std::make_unique<httplib::Client>("127.0.0.1", fServer->Port());
  }

  TWebserverOptions Options() {
    TWebserverOptions options;
    options.ConfigFileName = fDir.File("k.ini");
    options.Port = 0;
    options.Console = &fConsole;
    options.HeadTimeout = fHeadTimeout;
    options.EnvironmentFactory = [](const Webserver::Configuration::TConfiguration&, int) {
      return std::make_unique<TEchoEnvironment>();
    };
    return options;
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(fServer->Port()) + "/"; }

  // A connected socket to the server (closed by the caller), -1 on failure.
  int Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(fServer->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    timeval timeout{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
  }

  // Everything the server sends until it closes; "<timeout>" appended when it keeps the connection open,
  // "<reset>" when it closes with the client's bytes unread.
  static std::string ReadToClose(int aFd) {
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(aFd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<size_t>(count));
    if (count < 0) answer += errno == ECONNRESET ? "<reset>" : "<timeout>";
    return answer;
  }

  // Sends raw bytes and returns the whole answer (the server closes every connection after answering).
  std::string RawRequest(const std::string& aBytes) const {
    int fd = Connect();
    if (fd < 0) return "";
    (void)send(fd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL);
    std::string answer = ReadToClose(fd);
    close(fd);
    return answer;
  }

  std::optional<std::chrono::milliseconds> fHeadTimeout;
};
