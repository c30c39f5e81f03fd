// The service manager of Linux: systemd, spoken to over D-Bus (sd-bus). "install" writes a unit file and
// makes the service's system user; the service runs as that user in systemd's sandbox.
#pragma once

#include <memory>
#include <string>

#include "main/ServiceManager.h"

struct sd_bus;

struct TSystemdOptions {
  std::string BusAddress;                           // empty: the system bus
  std::string UnitFolder = "/etc/systemd/system/";  // where "install" writes the unit file
};

// Holds one bus connection, opened at construction; without a bus every state reads as an error and
// requests do nothing.
class TSystemdServiceManager : public IServiceManager {
 public:
  explicit TSystemdServiceManager(std::string aName, TSystemdOptions aOptions = {});
  ~TSystemdServiceManager() override;
  TSystemdServiceManager(const TSystemdServiceManager&) = delete;
  TSystemdServiceManager& operator=(const TSystemdServiceManager&) = delete;

  TServiceState GetState() override;
  void Create(const TServiceDefinition& aDefinition) override;
  void Stop() override;
  void Start() override;
  void Delete() override;

  std::string UnitName() const { return fName + ".service"; }

 private:
  bool CallManager(const char* aMethod, const char* aUnitJob);
  void Reload();
  std::string fName;
  TSystemdOptions fOptions;
  sd_bus* fBus = nullptr;
};

// The unit file of the service: a notify service under its own user, writing only its own folders.
std::string SystemdUnitText(const TServiceDefinition& aDefinition);
// systemd's LoadState and ActiveState words as a service state.
TServiceState ServiceStateFromSystemd(const std::string& aLoadState, const std::string& aActiveState);
// Makes the system user aName (no login shell, home in its data folder) unless it exists; false on failure.
bool EnsureServiceUser(const std::string& aName, const std::string& aComment);
