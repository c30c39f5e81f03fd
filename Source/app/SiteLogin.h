// The login screen: reads what the login form sent and draws the form, in one step (user name and
// password together) or two (user name first, for scanners that read a badge).
#pragma once

#include <string>

#include "web/Environment.h"

// The names are seen from the screen: its output is what the form sent back, its input what it is to show.

// What the login form sent.
struct TSiteLoginOutputData {
  bool Submit = false;  // "login" was pressed
  bool Next = false;    // "next" was pressed (end of the first of two steps)
  std::string Username;
  std::string Password;
};

// What the login screen shows.
struct TSiteLoginInputData {
  std::string Username;
  bool LoginWrong = false;
  std::string LoginErrorText;  // empty for a plain rejection
};

TSiteLoginOutputData SiteLoginGetOutput(const TEnvironmentRequest& aRequest);
void SiteLoginShow(const TSiteLoginInputData& aData, const TEnvironmentRequest& aRequest,
                   TResponseInfo& aResponseInfo);
