// The numbered list of the applications and groups NAV offers the user, and the choice read back
// ("0" is back inside a group and log-off at the top).
#pragma once

#include <string>

#include "nav/DynamicsNAVModel.h"
#include "web/Environment.h"

// The names are seen from the screen: its output is what the form sent back, its input what it is to show.

// What the list's form sent: the number typed.
struct TSiteApplicationsOutputData {
  std::string Input;
};

// What the list shows.
struct TSiteApplicationsInputData {
  bool InputWrong = false;
  const TDynamicsNAVApps* AppList = nullptr;  // not owned
};

TSiteApplicationsOutputData SiteApplicationsGetOutput(const TEnvironmentRequest& aRequest);
void SiteApplicationsShow(const TSiteApplicationsInputData& aData, const TEnvironmentRequest& aRequest,
                          TResponseInfo& aResponseInfo);
