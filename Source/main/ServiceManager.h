// The operating system's service manager as the service commands need it: our own small interface, so that
// the command logic does not depend on one platform and tests can record what was asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

enum TServiceState {
  ssNotInstalled,
  ssStopped,
  ssStarting,
  ssStopping,
  ssRunning,
  ssResuming,
  ssPausing,
  ssPaused,
  ssErrorRetrievingState
};

// What "install" registers.
struct TServiceDefinition {
  std::string Name;         // also names the service's user and its folders
  std::string DisplayName;
  std::string Description;
  std::string ExecutablePath;  // resolved full path
  std::vector<std::string> Arguments;

  // The path and the arguments, separated by blanks.
  std::string CommandLine() const;
};

// One service, opened by name. Requests return at once; their outcome shows in GetState afterwards.
class IServiceManager {
 public:
  virtual ~IServiceManager() = default;
  virtual TServiceState GetState() = 0;
  virtual void Create(const TServiceDefinition& aDefinition) = 0;
  virtual void Stop() = 0;
  virtual void Start() = 0;
  virtual void Delete() = 0;
};

// The manager of this platform for the service aName.
std::unique_ptr<IServiceManager> CreateServiceManager(const std::string& aName);
