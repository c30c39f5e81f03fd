#include "web/Webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "config/WebserverConfiguration.h"
#include "host/EventLog.h"
#include "host/FileAccess.h"
#include "host/Logger.h"
#include "host/Platform.h"
#include "host/ProjectDef.h"
#include "output/TempFileJanitor.h"
#include "render/Template.h"
#include "web/EnvironmentResource.h"
#include "web/EnvironmentTemp.h"
#include "web/RequestParsing.h"

namespace {

constexpr size_t kMaxPayload = 1024 * 1024;
constexpr int kMaxWorkerThreads = 1024;  // a typo in the setting must not start a million threads

// A fixed number of workers and a bounded queue: when all are busy, the accepting thread waits, so
// a flood of connections waits in the kernel's backlog instead of growing threads or memory.
class TBoundedThreadPool : public httplib::TaskQueue {
 public:
  TBoundedThreadPool(size_t aThreads, size_t aMaxQueued) : fMaxQueued(aMaxQueued) {
    for (size_t i = 0; i < aThreads; ++i) fWorkers.emplace_back([this] { Work(); });
  }
  ~TBoundedThreadPool() override { shutdown(); }

  void enqueue(std::function<void()> aTask) override {
    std::unique_lock lock(fMutex);
    fSpace.wait(lock, [this] { return fQueue.size() < fMaxQueued || fShutdown; });
    fQueue.push_back(std::move(aTask));
    fWork.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(fMutex);
      if (fShutdown) return;
      fShutdown = true;
    }
    fWork.notify_all();
    fSpace.notify_all();
    for (auto& worker : fWorkers) worker.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(fMutex);
        fWork.wait(lock, [this] { return fShutdown || !fQueue.empty(); });
        if (fQueue.empty()) return;  // shut down and drained
        task = std::move(fQueue.front());
        fQueue.pop_front();
      }
      fSpace.notify_one();
      task();
    }
  }

  size_t fMaxQueued;
  std::mutex fMutex;
  std::condition_variable fWork, fSpace;
  std::deque<std::function<void()>> fQueue;
  std::vector<std::thread> fWorkers;
  bool fShutdown = false;
};

// A free TCP port on the loopback, for a server configured with port 0.
int PickFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string PageLogFileName() {
  TLocalTime local = ToLocalTime(std::chrono::system_clock::now());
  const std::tm& t = local.Time;
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d%02d%02d%03d.html", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, local.Milliseconds);
  return text;
}

void WritePageLog(const std::string& aFileName, const std::string& aContent) {
  std::string text;
  std::istringstream lines(aContent);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line + "\r\n";
  }
  ReplaceFileText(aFileName, text);  // never through a link planted in the temporary folder
}

THttpRequest ToHttpRequest(const httplib::Request& aRequest) {
  THttpRequest request;
  request.Method = aRequest.method;
  request.Target = aRequest.target;
  request.RemoteAddress = aRequest.remote_addr;
  for (const auto& [name, value] : aRequest.headers) request.Headers.emplace_back(name, value);
  request.Body = aRequest.body;
  return request;
}

std::vector<std::string> RequestParams(const THttpRequest& aRequest) {
  std::vector<std::string> params;
  size_t question = aRequest.Target.find('?');
  if (question != std::string::npos) AppendUrlEncodedParams(std::string_view(aRequest.Target).substr(question + 1), params);
  std::string contentType = aRequest.Header("Content-Type");
  if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) AppendUrlEncodedParams(aRequest.Body, params);
  for (auto& entry : params) entry = RewriteBracketParam(entry);
  return params;
}

TCookies RequestCookies(const THttpRequest& aRequest) {
  TCookies cookies;
  for (const auto& [name, value] : aRequest.Headers)
    if (SameText(name, "Cookie")) {
      TCookies more = ParseCookieHeader(value);
      cookies.insert(cookies.end(), more.begin(), more.end());
    }
  return cookies;
}

TUserAgent ClassifyDevice(const THttpRequest& aRequest) {
  TUserAgent agent = ParseUserAgent(aRequest.Header("User-Agent"));
  if (agent.Device.Typ == dtNone) agent.Device.Typ = dtDesktop;
  if (agent.OS.Typ == osNone) agent.OS.Typ = osWindows;
  return agent;
}

std::string StatusText(int aStatus) {
  switch (aStatus) {
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::string GeneratedBody(int aStatus, const std::string& aReason) {
  return "<HTML><BODY><B>" + std::to_string(aStatus) + " " + aReason + "</B></BODY></HTML>";
}

bool HasGeneratedBody(int aStatus) { return aStatus != 200 && aStatus != 204 && aStatus != 304 && aStatus >= 200; }

void SendResponse(const TResponseInfo& aResponseInfo, httplib::Response& aResponse) {
  aResponse.status = aResponseInfo.ResponseNo;
  if (!aResponseInfo.ResponseText.empty()) aResponse.reason = aResponseInfo.ResponseText;
  aResponse.set_header("Server", Project().Product->NameAndVersion());
  for (const auto& [name, value] : aResponseInfo.CustomHeaders) aResponse.set_header(name, value);
  for (const auto& cookie : aResponseInfo.Cookies) aResponse.set_header("Set-Cookie", cookie.ToHeader());
  if (aResponseInfo.ResponseNo == 304) return;
  std::string body = aResponseInfo.ContentText;
  if (body.empty() && HasGeneratedBody(aResponseInfo.ResponseNo)) {
    std::string reason =
        aResponseInfo.ResponseText.empty() ? StatusText(aResponseInfo.ResponseNo) : aResponseInfo.ResponseText;
    body = GeneratedBody(aResponseInfo.ResponseNo, reason);
  }
  if (body.empty()) return;
  std::string contentType =
      aResponseInfo.ContentType.empty() ? "text/html; charset=utf-8" : aResponseInfo.ContentType;
  aResponse.set_content(std::move(body), contentType.c_str());
}

}  // namespace

struct TWebserver::TImpl {
  TWebserverOptions fOptions;
  std::unique_ptr<TEventLog> fEventLog;
  std::unique_ptr<Webserver::Configuration::TConfiguration> fConfiguration;
  std::unique_ptr<httplib::Server> fServer;
  std::unique_ptr<TEnvironments> fEnvironments;
  std::string fServername;
  std::string fPublicWebBaseUrl;
  bool fEnvironmentListing = false;
  int fPort = 0;
  std::string fTempFolder;
  std::unique_ptr<TTempFileJanitor> fJanitor;
  std::thread fListener;

  ~TImpl() {
    if (fServer) fServer->stop();
    if (fListener.joinable()) fListener.join();
    fServer.reset();
    if (!fEnvironments) return;
    try {
      fEnvironments->Save();
    } catch (const std::exception& error) {  // a destructor must not throw; the sessions stay as last written
      Log().Error("Saving the environments failed: {}", "webserver", error.what());
    }
  }

  std::string GetBaseURL() const {
    if (!fPublicWebBaseUrl.empty()) return fPublicWebBaseUrl;
    std::string url = "http://" + fServername;
    if (fPort != 80) url += ":" + std::to_string(fPort);
    return url + "/";
  }

  void CreateConfiguration() {
    std::string fileName = fOptions.ConfigFileName;
    try {
      if (fileName.empty()) {
        fileName = ::Configuration::SeedConfigurationFile();
        fConfiguration = std::make_unique<Webserver::Configuration::TConfiguration>();
      } else {
        fConfiguration = std::make_unique<Webserver::Configuration::TConfiguration>(fileName);
      }
      fEventLog->ConfigUsed(fConfiguration->FileName());
    } catch (const std::exception& error) {
      fEventLog->ConfigInitException(fileName, error.what());
      throw;
    }
  }

  void CreateListener() {
    const auto& common = fConfiguration->Common;
    fPort = fOptions.Port ? *fOptions.Port : (common.Port() & 0xFFFF);
    if (fPort == 0) fPort = PickFreePort();
    int threads = std::clamp(common.WorkerThreads(), 1, kMaxWorkerThreads);
    fServer = std::make_unique<httplib::Server>();
    fServer->new_task_queue = [threads] {
      return new TBoundedThreadPool(static_cast<size_t>(threads), static_cast<size_t>(threads) * 4);
    };
    fServer->set_tcp_nodelay(true);
    fServer->set_keep_alive_max_count(1);
    fServer->set_read_timeout(5, 0);
    fServer->set_write_timeout(5, 0);
    fServer->set_payload_max_length(kMaxPayload);
    auto handler = [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
      HandleRequest(aRequest, aResponse);
    };
    fServer->Get(".*", handler);
    fServer->Post(".*", handler);
    // Requests the library refuses itself (malformed, too long, unknown method) get a small page too.
    fServer->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& aResponse) {
          if (!aResponse.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          aResponse.set_content(GeneratedBody(aResponse.status, StatusText(aResponse.status)),
                                "text/html; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }));
  }

  void HandleRequest(const httplib::Request& aRequest, httplib::Response& aResponse) {
    THttpRequest request = ToHttpRequest(aRequest);
    TResponseInfo response;
    TEnvironment* environment = nullptr;
    try {
      environment = CommandGet(request, response);
    } catch (const std::exception& error) {
      response.ContentText = "<p><font color=\"red\">" + TTemplate::HTMLEncode(error.what()) + "</font></p>";
    } catch (...) {
      response.ContentText = "<p><font color=\"red\">Unknown error</font></p>";
    }
    try {
      if (environment && environment->LogHTMLToFile && !response.ContentText.empty())
        WritePageLog(fTempFolder + PageLogFileName(), response.ContentText);
    } catch (const std::exception& error) {
      response.ResponseNo = 200;  // the page log failed after the page was made: answer with the message
      response.ContentType = "text/plain; charset=utf-8";
      response.ContentText = error.what();
    }
    SendResponse(response, aResponse);
  }

  // Routes one request; returns the environment that answered, if any.
  TEnvironment* CommandGet(const THttpRequest& aRequest, TResponseInfo& aResponseInfo) {
    std::string path = RequestPath(aRequest.Target);
    Log().Info("Command: URI = {}", "webserver", path);
    std::string canonical = CanonicalPath(path);
    if (canonical != path) {
      aResponseInfo.Redirect(GetBaseURL() + canonical.substr(1));
      return nullptr;
    }
    std::vector<std::string> items = SplitPath(path);
    TEnvironmentRequest request;
    request.IdInfo = &aRequest;
    request.Environments = fEnvironments.get();
    request.UserAgent = ClassifyDevice(aRequest);
    request.Params = RequestParams(aRequest);
    std::string code = items.empty() ? "" : items.front();
    if (code == "favicon.ico") {
      aResponseInfo.Redirect("/r/favicon.ico");
      return nullptr;
    }
    TEnvironment* environment = fEnvironments->Find(code);
    if (!environment) {
      DefaultPage(aResponseInfo);
      return nullptr;
    }
    Log().Info("Environment: Code = {}", "webserver", environment->Code);
    request.Environment = environment;
    if (items.size() >= 2) {
      request.Document = items.back();
      request.Path.assign(items.begin() + 1, items.end() - 1);
    }
    request.Cookies = RequestCookies(aRequest);
    Log().Info("Environment execute", "webserver");
    environment->ExecuteRequest(request, aResponseInfo);
    return environment;
  }

  void DefaultPage(TResponseInfo& aResponseInfo) const {
    const std::string& product = Project().Product->Name;
    TTemplateBuilder page;
    page.Title = product;
    page.Text("This is the default page for the " + product + ".");
    page.Text("You are viewing this page because the URL that you entered in the browser address bar is in a "
              "format that is no longer valid.");
    if (!fEnvironmentListing) {
      page.Text("You must include the environment name for the " + product +
                " site in the URL, as shown in the following example:");
      page.Text(GetBaseURL() + "<instance>/");
      page.Text("Contact your system administrator to get the environment name, and then enter the correct URL in "
                "the browser address bar.");
    } else {
      page.Text("You must include the environment name for the " + product + " site in the URL:");
      for (const auto& entry : fEnvironments->Entries()) {
        if (entry.Environment->IsInternal()) continue;
        std::string uri = TTemplate::HTMLEncode(entry.Environment->URI);
        page.Text("<a href=\"" + uri + "\">" + uri + "</a>", "", false);
      }
    }
    aResponseInfo.ResponseNo = 200;
    aResponseInfo.ContentText = page.Render();
  }
};

TWebserver::TWebserver(bool aLaunchedBySCM, TWebserverOptions aOptions) : fImpl(std::make_unique<TImpl>()) {
  TImpl& d = *fImpl;
  d.fOptions = std::move(aOptions);
  d.fEventLog = std::make_unique<TEventLog>(aLaunchedBySCM, d.fOptions.Console);
  if (d.fOptions.LoggingActive) d.fEventLog->LogIsActive();
  d.CreateConfiguration();
  d.CreateListener();
  d.fTempFolder = TempFolder();
  EnsureServiceFolder(d.fTempFolder);
  d.fEventLog->TempPathUsed(d.fTempFolder);
  d.fJanitor = std::make_unique<TTempFileJanitor>(
      d.fTempFolder, std::chrono::hours(d.fConfiguration->Common.TempFileRetentionHours()));
  const auto& common = d.fConfiguration->Common;
  d.fServername = common.Servername();
  d.fPublicWebBaseUrl = common.PublicWebBaseUrl();
  d.fEnvironmentListing = common.EnvironmentListing();
  d.fEnvironments = std::make_unique<TEnvironments>();
  d.fEnvironments->Load(*d.fConfiguration, d.fOptions.EnvironmentFactory);
  d.fEnvironments->Add("r", std::make_unique<TResourceEnvironment>());
  d.fEnvironments->Add("t", std::make_unique<TResourceTemp>());
  for (const char* key : {"setup", "info"})
    if (auto builtin = d.fOptions.InternalEnvironmentFactory ? d.fOptions.InternalEnvironmentFactory(key) : nullptr)
      d.fEnvironments->Add(key, std::move(builtin));
  for (const auto& entry : d.fEnvironments->Entries()) {
    const std::string& code = entry.Environment->Code;
    entry.Environment->URI = d.GetBaseURL() + (code.empty() ? entry.Key : code) + "/";
  }
}

TWebserver::~TWebserver() = default;

void TWebserver::Start() {
  TImpl& d = *fImpl;
  std::string host = d.fOptions.ListenHost.empty() ? "::" : d.fOptions.ListenHost;
  bool bound = d.fServer->bind_to_port(host.c_str(), d.fPort);
  if (!bound && d.fOptions.ListenHost.empty()) bound = d.fServer->bind_to_port("0.0.0.0", d.fPort);  // no IPv6
  if (!bound) {
    std::string message = "Could not bind to port " + std::to_string(d.fPort) + ": " + std::strerror(errno);
    d.fEventLog->WebserverStartException(message);
    throw std::runtime_error(message);
  }
  d.fListener = std::thread([&d] { d.fServer->listen_after_bind(); });
  // stop() only reaches a server that is already running; wait so a quick shutdown can't miss it.
  while (!d.fServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string listing;
  for (const auto& entry : d.fEnvironments->Entries())
    if (!entry.Environment->IsInternal()) listing += "\r\n  " + entry.Environment->URI;
  d.fEventLog->WebserverListingen(listing);
}

std::string TWebserver::GetBaseURL() const { return fImpl->GetBaseURL(); }
int TWebserver::Port() const { return fImpl->fPort; }
const TEnvironments& TWebserver::Environments() const { return *fImpl->fEnvironments; }
const Webserver::Configuration::TConfiguration& TWebserver::Config() const { return *fImpl->fConfiguration; }
