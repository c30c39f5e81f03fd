/*
 * Reads what the login form sent and draws the login form in one of three shapes. With
 * user-and-password login, both fields appear on one screen. Otherwise the user name is asked for
 * alone first, and the password is asked for once a user name is known. A rejection shows the
 * error and restarts the current shape.
 */
#include "app/SiteLogin.h"

namespace {

const char* const kLoginWrong = "Anmeldedaten fehlerhaft.";

void AddLoginError(TTemplateBuilder& aPage, const TSiteLoginInputData& aData, std::string& aSpoken) {
  // Shows the caller's own rejection text when there is one, and the plain message otherwise.
  aPage.Error(aData.LoginErrorText.empty() ? kLoginWrong : aData.LoginErrorText);
  // The spoken text is always the plain message, whatever text is shown.
  aSpoken += kLoginWrong;
}

void AddUserAndPassword(TTemplateBuilder& aPage, const std::string& aUsername) {
  aPage.Input("Benutzer", "user", aUsername, tbitText);
  // The password field always starts empty, so an entered password is never sent back in the page.
  aPage.Input("Kennwort", "password", "", tbitPassword);
  aPage.Button("Anmelden", "login", "");
}

}  // namespace

TSiteLoginOutputData SiteLoginGetOutput(const TEnvironmentRequest& aRequest) {
  // The values follow the field order of TSiteLoginOutputData: Submit, Next, Username, Password.
  return {aRequest.HasParam("login"), aRequest.HasParam("next"), aRequest.Param("user"), aRequest.Param("password")};
}

void SiteLoginShow(const TSiteLoginInputData& aData, const TEnvironmentRequest& aRequest,
                   TResponseInfo& aResponseInfo) {
  const TEnvironment& environment = *aRequest.Environment;
  auto page = environment.CreateTemplate(aRequest, environment.Logo.Sites.Contains(elsLogin), true);
  page->Title = "Anmeldung";
  page->FormMethod = tbfmPost;  // the password never goes into an address
  page->Focus = "user";
  page->Header("Anmeldung");
  std::string spoken;
  if (environment.LoginType == eltUserPassword) {
    if (aData.LoginWrong) {
      AddLoginError(*page, aData, spoken);
      // After a rejection with a known user name, the cursor goes to the password, because the
      // name is already filled in.
      if (!aData.Username.empty()) page->Focus = "password";
    }
    spoken += "Bitte Anmeldedaten eingeben.";
    AddUserAndPassword(*page, aData.Username);
  } else if (aData.Username.empty() || aData.LoginWrong) {
    if (aData.LoginWrong) AddLoginError(*page, aData, spoken);
    spoken += "Bitte Benutzername eingeben.";
    page->Input("Benutzer", "user", "", tbitText);
    page->Button("Weiter", "next", "");
    page->Focus = "user";
  } else {
    spoken += "Bitte Kennwort eingeben.";
    AddUserAndPassword(*page, aData.Username);
    page->Focus = "password";
  }
  page->Speech(spoken);
  aResponseInfo.ContentText = page->Render();
}
