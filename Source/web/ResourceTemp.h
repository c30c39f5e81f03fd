// "/t/": the files the service generates in its temporary folder (spoken texts, QR pictures and PDFs).
// Only those kinds are served, never the sessions files or page logs that share the folder.
#pragma once

#include "web/InternalEnvironment.h"

class TResourceTemp : public TInternalEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;
};
