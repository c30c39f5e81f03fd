// The front of the service: owns the HTTP listener, the configuration, the event log and the
// environment registry, and routes every request to the environment its first path segment names.
#pragma once

#include "host/Console.h"
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "web/Environment.h"

class TEventLog;
namespace Webserver::Configuration {
class TConfiguration;
}

// Creates the built-in environment registered under aKey ("setup", "info"); nullptr leaves the key free.
using TInternalEnvironmentFactory = std::function<std::unique_ptr<TEnvironment>(const std::string& aKey)>;

// What tests, tools and the application wiring may choose; the program uses the defaults.
struct TWebserverOptions {
  std::string ConfigFileName;             // empty: the program's configuration file (seeded)
  std::optional<int> Port;                // overrides "Port" (0 picks a free port)
  std::string ListenHost;                 // empty: all IPv6 and IPv4 addresses
  TEnvironmentFactory EnvironmentFactory; // creates the configured environments; empty: none are created
  TInternalEnvironmentFactory InternalEnvironmentFactory;  // "setup" and "info"; empty: neither exists
  TConsole* Console = nullptr;            // where event messages are echoed; nullptr: standard output
  bool LoggingActive = false;             // report "Logging is active." at construction
  std::optional<std::chrono::milliseconds> HeadTimeout;  // overrides the deadline for a request head
};

class TWebserver {
 public:
  explicit TWebserver(bool aLaunchedBySCM, TWebserverOptions aOptions = {});
  ~TWebserver();
  TWebserver(const TWebserver&) = delete;
  TWebserver& operator=(const TWebserver&) = delete;

  // Starts listening and reports the environments' addresses.
  void Start();
  std::string GetBaseURL() const;
  // The port actually listened on (known after Start).
  int Port() const;
  const TEnvironments& Environments() const;
  const Webserver::Configuration::TConfiguration& Config() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
