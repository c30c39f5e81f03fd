// Routing of one complete request: the canonical-address redirect, the path split, the device and the
// parameters, the environment its first path segment names (or the default page), the page log.
#pragma once

#include <string>

#include "web/Environment.h"
#include "web/Http.h"

struct TRequestDispatcherSettings {
  std::string BaseURL;
  bool EnvironmentListing = false;
  std::string TempFolder;  // where the page logs go, with a trailing separator
};

// Holds no state of its own after construction; called concurrently from the worker threads.
class TRequestDispatcher {
 public:
  TRequestDispatcher(const TEnvironments& aEnvironments, TRequestDispatcherSettings aSettings);

  // Never raises: an error of the environment becomes a red paragraph in the answer.
  void HandleRequest(const THttpRequest& aRequest, TResponseInfo& aResponseInfo) const;

 private:
  // Routes one request; aEnvironment is set as soon as an environment has been found.
  void CommandGet(const THttpRequest& aRequest, TResponseInfo& aResponseInfo, TEnvironment*& aEnvironment) const;
  void DefaultPage(TResponseInfo& aResponseInfo) const;

  const TEnvironments& fEnvironments;
  TRequestDispatcherSettings fSettings;
};
