/*
 * Builds the service in a fixed order and owns its parts through TImpl: the event log, the
 * configuration, the listener with its port and limits, the temporary folder with its janitor, the
 * environment registry with every address, and last the dispatcher that the listener's handler
 * calls. Start only binds and reports the public addresses. Destruction stops the listener first,
 * so no request is running when the environments are saved.
 */
#include "web/Webserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "config/WebserverConfiguration.h"
#include "host/EventLog.h"
#include "host/FileAccess.h"
#include "host/Logger.h"
#include "host/Platform.h"
#include "host/ProjectDef.h"
#include "output/TempFileJanitor.h"
#include "web/ResourceEnvironment.h"
#include "web/HttpListener.h"
#include "web/RequestDispatcher.h"
#include "web/ResourceTemp.h"

namespace {

constexpr int kMaxWorkerThreads = 1024;  // a typo in the setting must not start a million threads

// A free TCP port on the loopback, for a server configured with port 0.
int PickFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  // Binding to port 0 lets the system choose a port, which is read back before the socket is
  // closed. Any failed step leaves 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace

struct TWebserver::TImpl {
  TWebserverOptions fOptions;
  std::unique_ptr<TEventLog> fEventLog;
  std::unique_ptr<Webserver::Configuration::TConfiguration> fConfiguration;
  std::unique_ptr<THttpListener> fListener;
  std::unique_ptr<TEnvironments> fEnvironments;
  std::unique_ptr<TRequestDispatcher> fDispatcher;
  std::string fServername;
  std::string fPublicWebBaseUrl;
  bool fEnvironmentListing = false;
  int fPort = 0;
  std::string fTempFolder;
  std::unique_ptr<TTempFileJanitor> fJanitor;

  ~TImpl() {
    fListener.reset();  // ends the running requests before the sessions are saved
    // The remaining members are destroyed in reverse order, the dispatcher before the environments
    // it refers to.
    if (!fEnvironments) return;
    try {
      fEnvironments->Save();
    } catch (const std::exception& error) {  // a destructor must not throw; the sessions stay as last written
      Log().Error("Saving the environments failed: {}", "webserver", error.what());
    }
  }

  std::string GetBaseURL() const {
    if (!fPublicWebBaseUrl.empty()) return fPublicWebBaseUrl;
    bool secure = fListener->Secure();
    std::string url = (secure ? "https://" : "http://") + fServername;
    if (fPort != (secure ? 443 : 80)) url += ":" + std::to_string(fPort);
    return url + "/";
  }

  void CreateConfiguration() {
    std::string fileName = fOptions.ConfigFileName;
    try {
      if (fileName.empty()) {
        // With no file given, the default file is seeded and its name kept for the error report; a
        // failure is logged and rethrown.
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
    // An option port wins over the configured one, which is masked to 16 bits, so 65616 becomes
    // 80. 0 asks PickFreePort, which may itself give 0.
    fPort = fOptions.Port ? *fOptions.Port : (common.Port() & 0xFFFF);
    if (fPort == 0) fPort = PickFreePort();
    THttpListenerOptions options;
    options.Host = fOptions.ListenHost;
    options.Port = fPort;
    // A setting of 0 gives one worker; 5000 gives 1024.
    options.WorkerThreads = std::clamp(common.WorkerThreads(), 1, kMaxWorkerThreads);
    options.MaxConnections = std::max(1, common.MaxConnections());
    if (fOptions.HeadTimeout) options.HeadTimeout = *fOptions.HeadTimeout;
    options.ServerName = Project().Product->NameAndVersion();
    options.CertificateFile = common.TLSCertificateFile();
    options.KeyFile = common.TLSKeyFile();
    fListener = std::make_unique<THttpListener>(std::move(options), [this](const THttpRequest& aRequest,
                                                                          TResponseInfo& aResponseInfo) {
      // fDispatcher is created last in the constructor, and requests arrive only after Start.
      fDispatcher->HandleRequest(aRequest, aResponseInfo);
    });
  }

  // The configured environments first, then the built-in ones, then every environment's address.
  void CreateEnvironments() {
    fEnvironments = std::make_unique<TEnvironments>();
    fEnvironments->Load(*fConfiguration, fOptions.EnvironmentFactory);
    fEnvironments->Add("r", std::make_unique<TResourceEnvironment>());
    fEnvironments->Add("t", std::make_unique<TResourceTemp>());
    for (const char* key : {"setup", "info"})
      if (auto builtin = fOptions.InternalEnvironmentFactory ? fOptions.InternalEnvironmentFactory(key) : nullptr)
        fEnvironments->Add(key, std::move(builtin));
    for (const auto& entry : fEnvironments->Entries()) {
      const std::string& code = entry.Environment->Code;
      entry.Environment->URI = GetBaseURL() + (code.empty() ? entry.Key : code) + "/";
    }
  }
};

TWebserver::TWebserver(bool aLaunchedBySCM, TWebserverOptions aOptions) : fImpl(std::make_unique<TImpl>()) {
  TImpl& d = *fImpl;
  d.fOptions = std::move(aOptions);
  d.fEventLog = std::make_unique<TEventLog>(aLaunchedBySCM, d.fOptions.Console);
  if (d.fOptions.LoggingActive) d.fEventLog->LogIsActive();
  d.CreateConfiguration();
  // Must precede CreateEnvironments and the dispatcher settings, since both call GetBaseURL, which
  // asks the listener whether it is secure.
  d.CreateListener();
  d.fTempFolder = TempFolder();
  EnsureServiceFolder(d.fTempFolder);
  d.fEventLog->TempPathUsed(d.fTempFolder);
  d.fJanitor = std::make_unique<TTempFileJanitor>(
      d.fTempFolder, std::chrono::hours(d.fConfiguration->Common.TempFileRetentionHours()));
  const auto& common = d.fConfiguration->Common;
  // These are read before CreateEnvironments, whose addresses depend on the server name and public
  // URL.
  d.fServername = common.Servername();
  d.fPublicWebBaseUrl = common.PublicWebBaseUrl();
  d.fEnvironmentListing = common.EnvironmentListing();
  d.CreateEnvironments();
  d.fDispatcher = std::make_unique<TRequestDispatcher>(
      *d.fEnvironments, TRequestDispatcherSettings{d.GetBaseURL(), d.fEnvironmentListing, d.fTempFolder});
}

TWebserver::~TWebserver() = default;

void TWebserver::Start() {
  TImpl& d = *fImpl;
  try {
    // A TLS or bind failure goes to the event log and is rethrown.
    d.fListener->Start();
  } catch (const std::exception& error) {
    d.fEventLog->WebserverStartException(error.what());
    throw;
  }
  std::string listing;
  for (const auto& entry : d.fEnvironments->Entries())
    if (!entry.Environment->IsInternal()) listing += "\r\n  " + entry.Environment->URI;
  d.fEventLog->WebserverListingen(listing);
}

std::string TWebserver::GetBaseURL() const { return fImpl->GetBaseURL(); }
// Fixed during construction, before Start.
int TWebserver::Port() const { return fImpl->fPort; }
const TEnvironments& TWebserver::Environments() const { return *fImpl->fEnvironments; }
const Webserver::Configuration::TConfiguration& TWebserver::Config() const { return *fImpl->fConfiguration; }
