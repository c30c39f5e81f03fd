// "/setup/": the pages an administrator uses to roll handhelds out: downloads, QR codes that open an
// environment, log in or carry any text (each also as a PDF to print), the browser startup file of a
// handheld and the client simulator. German, like the handheld screens. Keeps no state between requests.
#pragma once

#include "web/InternalEnvironment.h"
#include "web/Webserver.h"

class TSetupEnvironment : public TInternalEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;

  // The name the startup file is offered under.
  static constexpr const char* kStartupFileName = "halvardt-hhs-startup.reg";
};

// Creates the built-in "setup" and "info" environments for the web server.
TInternalEnvironmentFactory CreateSetupEnvironmentFactory();
