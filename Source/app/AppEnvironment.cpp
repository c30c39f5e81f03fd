/*
 * Handles each GET to one environment. CommandGet sends logo- and css- documents to
 * ResponseDataFile, and otherwise picks one of three pages by the session's login state: the login
 * form, the application list or one application step. A login is first checked by LoginRefusal
 * against control characters and the shared throttle. NAV then checks the credentials and opens a
 * session, and the session adopts NAV's session ID only after AcceptSessionID approves it;
 * ShareLogin does the same with another environment's stored login. Each NAV client comes fresh
 * from CreateDynamicsNAV, and the factory at the end gives all environments one session key and
 * one throttle.
 */
#include "app/AppEnvironment.h"

#include <chrono>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/SiteApplications.h"
#include "app/SiteLogin.h"
#include "app/RenderNAVControls.h"
#include "config/WebserverConfiguration.h"
#include "host/FileAccess.h"
#include "host/Logger.h"
#include "host/Platform.h"
#include "host/Text.h"
#include "web/ResourceEnvironment.h"
#include "web/RequestParsing.h"

namespace {

const char* const kTag = "appenv";
// Returned by LoginRefusal for a control character in the user name or password.
const char* const kLoginWrong = "Anmeldedaten fehlerhaft.";
const char* const kTooManyLogins = "Zu viele Anmeldeversuche. Bitte sp\u00E4ter erneut versuchen.";
// Used when a session ID fails AcceptSessionID, both at login and when sharing a login.
const char* const kBadSessionID = "Ung\u00FCltige Sitzungskennung von NAV.";

// C0 controls, DEL and, in UTF-8, the C1 controls.
bool HasControlCharacter(std::string_view aText) {
  for (size_t i = 0; i < aText.size(); ++i) {
    const auto c = static_cast<unsigned char>(aText[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // A 0xC2 lead byte followed by any byte up to 0x9F is flagged: "\xC2\x85" counts, while
    // "\xC2\xA0" does not; a 0xC2 at the very end is not flagged.
    if (c == 0xC2 && i + 1 < aText.size() && static_cast<unsigned char>(aText[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// What may stand in a cookie value and a sessions file without quoting: letters, digits and {}-_.
bool IsCookieSafeID(std::string_view aID) {
  // Length 8 to 128: a braced 36-character GUID (38 characters) passes, while "abc", or any text
  // with a space or '=', fails.
  if (aID.size() < 8 || aID.size() > 128) return false;
  for (char c : aID)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("{}-_.").find(c) == std::string_view::npos)
      return false;
  return true;
}

std::string ClientAddress(const TEnvironmentRequest& aRequest) {
  // Empty when the request carries no HTTP request, so the throttle then counts all such logins
  // under one empty address.
  return aRequest.HttpRequest ? aRequest.HttpRequest->RemoteAddress : std::string();
}

// A parameter sent as "name=value" (a bare "name" does not count).
bool HasValuedParam(const TEnvironmentRequest& aRequest, std::string_view aName) {
  for (const auto& entry : aRequest.Params) {
    // The name is the text before the first '=': "system-show-apps=" counts even with its empty
    // value, while "system-show-apps" does not.
    size_t equals = entry.find('=');
    if (equals != std::string::npos && SameText(std::string_view(entry).substr(0, equals), aName)) return true;
  }
  return false;
}

// Whole-entry, exact match: "after-login" matches, while "after-login=1" does not.
bool HasBareParam(const TEnvironmentRequest& aRequest, std::string_view aEntry) {
  for (const auto& entry : aRequest.Params)
    if (entry == aEntry) return true;
  return false;
}

std::string JoinParams(const std::vector<std::string>& aParams) {
  std::string text;
  // Comma-separated without spaces: {"a=1","b"} gives "a=1,b"; no params give "".
  for (const auto& entry : aParams) text += (text.empty() ? "" : ",") + entry;
  return text;
}

// A logged-in session is named by its NAV session, and its age counts from the login.
void AdoptLogin(TLoginDataSession& aSession, const std::string& aSessionID, const std::string& aUsername) {
  aSession.SetID(aSessionID);
  aSession.SetUsername(aUsername);
  // Wall-clock time, unlike the steady clock that times commands.
  aSession.SetCreatedAt(std::chrono::system_clock::now());
}

}  // namespace

TAppEnvironment::TAppEnvironment(TAppEnvironmentSettings aSettings, std::shared_ptr<const TSessionKey> aKey,
                                 TSessionEnvironmentOptions aSessionOptions)
    : TSessionEnvironment(std::make_unique<TLoginDataSessions>(std::move(aKey)), std::move(aSessionOptions)),
      fSettings(std::move(aSettings)) {
  // Without a shared throttle this environment counts failures on its own, with the header's
  // defaults (5 per name, 20 per address within 5 minutes).
  if (!fSettings.LoginThrottle) fSettings.LoginThrottle = std::make_shared<TLoginThrottle>(TLoginThrottleSettings{});
}

// Code is encoded as one path segment, while aRest is appended as given, so callers encode their
// own parts: Address("?after-login") gives "/C/?after-login".
std::string TAppEnvironment::Address(const std::string& aRest) const { return "/" + PercentEncodePathSegment(Code) + "/" + aRest; }

// Built afresh on each call from the settings and the session's ID, user name and plain password.
// TryLogin and ShareLogin pass credentials to CheckLogin and SessionInit separately.
std::unique_ptr<TDynamicsNAV> TAppEnvironment::CreateDynamicsNAV(const TLoginDataSession& aSession) const {
  auto nav = std::make_unique<TDynamicsNAV>(fSettings.Connection);
  nav->SetWebserviceURI(fSettings.NAVWebserviceURI);
  nav->SetWebserviceName(fSettings.NAVWebserviceName);
  nav->SetDefaultCompanyName(fSettings.NAVDefaultCompanyName);
  nav->SetSessionID(aSession.ID());
  nav->SetUsername(aSession.Username());
  nav->SetPassword(aSession.GetPasswordPlain());
  return nav;
}

void TAppEnvironment::CommandGet(TSession& aSession, const TEnvironmentRequest& aRequest,
                                 TResponseInfo& aResponseInfo) {
  // Steady clock, so wall-clock changes do not distort the duration warning below.
  auto started = std::chrono::steady_clock::now();
  TLogStep step(kTag, "Command", URI);
  auto& session = static_cast<TLoginDataSession&>(aSession);
  const std::string& document = aRequest.Document;
  // Order matters: logo and css files are served without a login, and a logged-in request carrying
  // a password parameter is caught before it can reach an application step.
  if (document.rfind("logo-", 0) == 0) ResponseLogoFile(aRequest, aResponseInfo);
  else if (document.rfind("css-", 0) == 0) ResponseCSSFile(aRequest, aResponseInfo);
  else if (session.IsLoggedIn() && aRequest.HasParam("password")) RepeatedLogin(aResponseInfo);
  else if (session.IsLoggedIn() && !aRequest.Path.empty()) CommandApp(session, aRequest, aResponseInfo);
  else if (session.IsLoggedIn()) CommandApps(session, aRequest, aResponseInfo);
  else CommandLogin(session, aRequest, aResponseInfo);
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // So 3.5 s already counts as 4 and warns, while 3.4 s does not.
  long seconds = std::lrint(elapsed);  // to nearest, halves to even
  if (seconds >= 4) Log().Warning("Long running Command: {} sec", kTag, seconds);
}

void TAppEnvironment::ResponseLogoFile(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  // Drops the 5-character "logo-" prefix: "logo-firm.png" serves "firm.png" as a picture.
  ResponseDataFile(aRequest.Document.substr(5), true, aRequest, aResponseInfo);
}

void TAppEnvironment::ResponseCSSFile(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  // Drops the 4-character "css-" prefix and allows only a style sheet.
  ResponseDataFile(aRequest.Document.substr(4), false, aRequest, aResponseInfo);
}

// Serves only pictures (logos) or style sheets lying directly in the data folder, never the
// configuration or the session key that share it.
void TAppEnvironment::ResponseDataFile(const std::string& aName, bool aPicture, const TEnvironmentRequest& aRequest,
                                       TResponseInfo& aResponseInfo) {
  static const std::set<std::string> kPictures = {".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp", ".ico", ".bmp"};
  std::string extension = LowerExtension(aName);
  // A logo needs a listed picture extension and a style sheet needs ".css"; any other name gets
  // the 404 page.
  bool allowed = aPicture ? kPictures.count(extension) > 0 : extension == ".css";
  // Plain concatenation, so the folder must end with its separator.
  std::string fileName = (fSettings.DataFolder.empty() ? DataFolder() : fSettings.DataFolder) + aName;
  struct stat info {};
  // The file is opened only when both checks pass; otherwise -1 leads to the same 404 as a missing
  // file, so a refused name and an absent one look alike.
  TFileDescriptor file(allowed && IsPlainFileName(aName) ? OpenRegularFile(fileName, info) : TFileDescriptor(-1));
  if (file.Get() < 0) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  aResponseInfo.ContentType = MediaTypeOf(aName);
  aResponseInfo.ContentText = ReadAll(file, aName);
}

void TAppEnvironment::ResponseErrorSite(const TEnvironmentRequest& aRequest, const std::string& aMessage,
                                        TResponseInfo& aResponseInfo) const {
  auto page = CreateTemplate(aRequest, Logo.Sites.Contains(elsApp), false);
  page->Error(aMessage);
  // Pressing the second button sends a valued "system-show-apps", which CommandApp turns into a
  // redirect to the application list.
  page->Button("Zur\u00FCck", "back", "");
  page->Button("Anwendung beenden", "system-show-apps", "");
  page->Focus = "back";
  aResponseInfo.ContentText = page->Render();
}

void TAppEnvironment::CommandLogin(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                                   TResponseInfo& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  TSiteLoginOutputData form = SiteLoginGetOutput(aRequest);
  bool done = false;
  std::string errorText;
  if (form.Submit) {
    // Control characters and locks are checked before NAV is contacted; TryLogin runs only when
    // LoginRefusal returns "".
    const std::string address = ClientAddress(aRequest);
    errorText = LoginRefusal(form, address);
    if (errorText.empty()) done = TryLogin(aSession, form, address, errorText);
    if (done) {
      // On success ?after-login leads to the list, where ShowApps may jump straight to the
      // standard application.
      aResponseInfo.Redirect(Address("?after-login"));
      return;
    }
    // The name is dropped rather than echoed into the page: a name containing a NUL comes back
    // empty.
    if (HasControlCharacter(form.Username)) form.Username.clear();  // not shown back
  }
  // Both share parameters must be set. The redirect follows even when ShareLogin fails, and a
  // session still logged out then lands on the login form again.
  if (!aRequest.Param("shareLoginEnv").empty() && !aRequest.Param("shareLoginSession").empty()) {
    ShareLogin(aSession, aRequest, errorText);
    aResponseInfo.Redirect(Address("?after-login"));
    return;
  }
  SiteLoginShow({form.Username, form.Submit, errorText}, aRequest, aResponseInfo);
}

std::string TAppEnvironment::LoginRefusal(const TSiteLoginOutputData& aForm, const std::string& aAddress) const {
  // libcurl and the sessions file end a text at a NUL; NAV would check another name than is stored.
  if (HasControlCharacter(aForm.Username) || HasControlCharacter(aForm.Password)) {
    Log().Warning("Login refused: control character in user name or password", kTag);
    return kLoginWrong;
  }
  // Checks the name and, when address counting is on, the address; a lock refuses even correct
  // credentials until it runs out.
  if (fSettings.LoginThrottle->IsLocked(aForm.Username, aAddress)) {
    Log().Warning("Login refused: too many failed logins (user {}, address {})", kTag, aForm.Username, aAddress);
    return kTooManyLogins;
  }
  return "";
}

bool TAppEnvironment::TryLogin(TLoginDataSession& aSession, const TSiteLoginOutputData& aForm,
                               const std::string& aAddress, std::string& aErrorText) {
  // Only the name is logged, never the password.
  Log().Info("Login Submit: Username = {}", kTag, aForm.Username);
  Log().Info("Create Dynamics NAV WS", kTag);
  auto nav = CreateDynamicsNAV(aSession);
  // Logs the release of the client whichever way this function returns.
  TLogAtExit freeLog(kTag, "Free Dynamics NAV WS");
  bool accepted;
  {
    TLogStep step(kTag, "DynamicsNAV.CheckLogin");
    accepted = nav->CheckLogin(aForm.Username, aForm.Password);
  }
  // Only a refusal by CheckLogin counts as a failure; an exception from SessionInit or a refused
  // session ID leaves the throttle untouched.
  if (!accepted) {
    fSettings.LoginThrottle->Failed(aForm.Username, aAddress);
    return false;
  }
  std::string sessionID;
  try {
    TLogStep step(kTag, "DynamicsNAV.SessionInit");
    sessionID = nav->SessionInit(aForm.Username, aForm.Password);
  } catch (const std::exception& error) {
    Log().Error("Login error: {}", kTag, error.what());
    aErrorText = error.what();
    return false;
  }
  // A session ID already held by another session is refused here and closed in NAV.
  if (!AcceptSessionID(aSession, *nav, sessionID, aForm.Username, aForm.Password)) {
    aErrorText = kBadSessionID;
    return false;
  }
  // Clears the failure count of the name only; the address keeps its count.
  fSettings.LoginThrottle->Succeeded(aForm.Username);
  Log().Info("Login okay", kTag);
  // The session takes NAV's ID as its own. Save runs only after the password is set, so the stored
  // session is complete.
  AdoptLogin(aSession, sessionID, aForm.Username);
  aSession.SetPasswordPlain(aForm.Password);
  TLogStep step(kTag, "Save new session");
  Save();
  return true;
}

bool TAppEnvironment::AcceptSessionID(const TLoginDataSession& aSession, TDynamicsNAV& aNAV,
                                      const std::string& aSessionID, const std::string& aUsername,
                                      const std::string& aPassword) {
  // An ID held by another device's session is refused; one that this very session already holds is
  // accepted.
  if (IsCookieSafeID(aSessionID)) {
    const TSessionPtr holder = Sessions().Find(aSessionID);
    if (!holder || holder.get() == &aSession) return true;
  }
  Log().Error("Login error: {}", kTag, kBadSessionID);
  // The client was built with the session's old ID and login, so it is pointed at the new NAV
  // session before closing it.
  aNAV.SetSessionID(aSessionID);
  aNAV.SetUsername(aUsername);
  aNAV.SetPassword(aPassword);
  // A failing close is only logged; the login is refused either way.
  try {
    aNAV.SessionClose();
  } catch (const std::exception& error) {
    Log().Error("SessionClose: {}", kTag, error.what());
  }
  return false;
}

void TAppEnvironment::RepeatedLogin(TResponseInfo& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  Log().Info("Login form of a logged-in session: not sent to NAV", kTag);
  // Back to the list without sending anything to NAV; the redirect drops the request's parameters.
  aResponseInfo.Redirect(Address());
}

bool TAppEnvironment::ShareLogin(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                                 std::string& aErrorText) {
  // The request names the other environment, which must hold sessions. Its session is found by the
  // shareLoginSession value that CommandApp's system-env-redirect-share-login puts in the address.
  auto* other = dynamic_cast<TSessionEnvironment*>(aRequest.Environments->Find(aRequest.Param("shareLoginEnv")));
  if (!other) return false;
  Log().Info("Sharing Session", kTag);
  auto found = std::dynamic_pointer_cast<TLoginDataSession>(other->Sessions().Find(aRequest.Param("shareLoginSession")));
  // A session without a user name or stored password has no login to share.
  if (!found || found->Username().empty() || found->Password().empty()) return false;
  auto nav = CreateDynamicsNAV(aSession);
  std::string username = found->Username();
  std::string password = found->GetPasswordPlain();
  // The borrowed login is checked by NAV again; a refusal here is not counted by the throttle.
  if (!nav->CheckLogin(username, password)) return false;
  std::string sessionID;
  try {
    sessionID = nav->SessionInit(username, password);
  } catch (const std::exception& error) {
    aErrorText = error.what();
    return false;
  }
  if (!AcceptSessionID(aSession, *nav, sessionID, username, password)) {
    aErrorText = kBadSessionID;
    return false;
  }
  AdoptLogin(aSession, sessionID, username);
  aSession.SetPassword(found->Password());  // the stored form, as it stands: all environments share the key
  Save();
  return true;
}

void TAppEnvironment::CommandApps(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                                  TResponseInfo& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  // Any error from NAV ends on the error page, except the log-off case that ShowApps handles
  // itself.
  try {
    ShowApps(aSession, aRequest, aResponseInfo);
  } catch (const std::exception& error) {
    ResponseErrorSite(aRequest, error.what(), aResponseInfo);
  }
}

void TAppEnvironment::ShowApps(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                               TResponseInfo& aResponseInfo) {
  auto nav = CreateDynamicsNAV(aSession);
  std::string input = SiteApplicationsGetOutput(aRequest).Input;
  std::unique_ptr<TDynamicsNAVApps> apps;
  try {
    apps = nav->AppsGet(aRequest.Param("groupcode"));
  } catch (const std::exception& error) {
    // A failed AppsGet is passed on to CommandApps' error page, except at the top list with input
    // "0", where the device is logged off instead.
    if (input != "0" || !aRequest.Param("groupcode").empty()) throw;
    Log().Error("Log-off: AppsGet: {}", kTag, error.what());
    LogOff(aSession, *nav, aResponseInfo);
    return;
  }
  // A bare after-login, as the login redirect sets it, jumps to the standard application when NAV
  // names one; otherwise the list is shown.
  if (HasBareParam(aRequest, "after-login") && !apps->StandardAppCode().empty()) {
    aResponseInfo.Redirect(Address(PercentEncodePathSegment(apps->StandardAppCode()) + "/"));
    return;
  }
  // Empty input shows the list, "0" goes up one level or logs off at the top, and a number opens
  // that entry.
  if (input.empty()) {
    SiteApplicationsShow({false, apps.get()}, aRequest, aResponseInfo);
  } else if (input == "0" && apps->OwnerGroupDesc().empty()) {
    LogOff(aSession, *nav, aResponseInfo);
  } else if (input == "0") {
    const std::string& owner = apps->OwnerGroupGroupCode();
    // Goes to the owner group's list, or to the top list when there is no owner code.
    aResponseInfo.Redirect(owner.empty() ? Address() : Address("?groupcode=" + PercentEncode(owner)));
  } else {
    // 1-based: with 3 entries, "2" opens (*apps)[1], while any value outside 1..3 shows the list
    // again with its first field set to true.
    long choice = ParseChoice(input);
    if (choice < 1 || static_cast<size_t>(choice) > apps->Count()) {
      SiteApplicationsShow({true, apps.get()}, aRequest, aResponseInfo);
      return;
    }
    const TDynamicsNAVApp& app = (*apps)[static_cast<size_t>(choice) - 1];
    // A group opens its own list; any other entry opens its application path.
    aResponseInfo.Redirect(app.Typ() == dnatGroup ? Address("?groupcode=" + PercentEncode(app.Code()))
                                                  : Address(PercentEncodePathSegment(app.Code()) + "/"));
  }
}

void TAppEnvironment::LogOff(TLoginDataSession& aSession, TDynamicsNAV& aNAV, TResponseInfo& aResponseInfo) {
  // Close errors are only logged; the login is cleared in any case.
  try {
    aNAV.SessionClose();
  } catch (const std::exception& error) {
    Log().Error("Log-off: SessionClose: {}", kTag, error.what());
  }
  // The session keeps its ID; the name, the password and the remembered password-field names are
  // cleared and saved.
  aSession.SetUsername("");
  aSession.SetPasswordPlain("");
  aSession.SetPasswordInputs({});
  Save();
  aResponseInfo.Redirect(Address());
}

void TAppEnvironment::CommandApp(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                                 TResponseInfo& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  // Checked before any NAV call, so a valued system-show-apps leaves the application without
  // sending a step.
  if (HasValuedParam(aRequest, "system-show-apps")) {
    aResponseInfo.Redirect(Address());
    return;
  }
  if (std::string target = aRequest.Param("system-env-redirect"); !target.empty()) {
    // Leads to another environment named by the parameter, encoded as one path segment.
    aResponseInfo.Redirect("/" + PercentEncodePathSegment(target) + "/");
    return;
  }
  if (std::string target = aRequest.Param("system-env-redirect-share-login"); !target.empty()) {
    // Passes this environment's Code and this session's ID, which ShareLogin in the target
    // environment reads to borrow the login.
    aResponseInfo.Redirect("/" + PercentEncodePathSegment(target) + "/?shareLoginEnv=" + PercentEncode(Code) +
                           "&shareLoginSession=" + PercentEncode(aSession.ID()));
    return;
  }
  try {
    RunAppStep(aSession, aRequest, aResponseInfo);
  } catch (const std::exception& error) {
    // The error page shows the message; the password-field names stay as they were before this
    // step.
    ResponseErrorSite(aRequest, error.what(), aResponseInfo);
    Log().Error(error.what(), kTag);
  }
}

void TAppEnvironment::RunAppStep(TLoginDataSession& aSession, const TEnvironmentRequest& aRequest,
                                 TResponseInfo& aResponseInfo) {
  std::unique_ptr<TDynamicsNAV> nav;
  {
    TLogStep step(kTag, "CreateDynamicsNAV", aSession.Username());
    nav = CreateDynamicsNAV(aSession);
  }
  // CommandGet routes here only with a non-empty Path; its first segment names the application.
  const std::string& appCode = aRequest.Path.front();
  // Names of the password fields on the previous screen: they are handed to MaskNAVVariables for
  // the log line and to NAV as secret variables.
  const std::vector<std::string> secrets = aSession.PasswordInputs();
  std::unique_ptr<TDynamicsNAVAppResult> result;
  {
    TLogStep step(kTag, "NAV.AppRequest",
                  fmt::format("{}, [{}]", appCode, JoinParams(MaskNAVVariables(aRequest.Params, secrets))));
    nav->SetSecretVariables(secrets);
    result = nav->AppRequest(appCode, aRequest.Params);
  }
  const auto& controls = result->Controls();
  // Remembered for the next request only once AppRequest has returned; a throw keeps the old
  // names.
  aSession.SetPasswordInputs(PasswordInputNames(controls));
  // A screen whose only control is the system-show-apps action ends the application, and the
  // device goes straight to the list.
  if (controls.size() == 1 && controls.front()->Typ() == dnctAction && controls.front()->Name() == "system-show-apps") {
    aResponseInfo.Redirect(Address());
    return;
  }
  TLogStep step(kTag, "HTML Render");
  auto page = CreateTemplate(aRequest, Logo.Sites.Contains(elsApp), false);
  RenderNAVControls(*page, controls, result->Audios());
  // Page title "C - A", from the environment's Code and the application code.
  page->Title = Code + " - " + appCode;
  page->SessionID = aSession.ID();
  page->SessionUserName = aSession.Username();
  aResponseInfo.ContentText = page->Render();
}

namespace {

TLoginThrottleSettings LoginThrottleSettings(const Webserver::Configuration::TCommon& aCommon) {
  TLoginThrottleSettings settings;
  // Negative limits become 0, which turns that count off.
  settings.UserLimit = std::max(0, aCommon.LoginFailureLimit());
  settings.AddressLimit = std::max(0, aCommon.LoginFailureAddressLimit());
  // The longest lock is at least one minute; the other settings keep their defaults.
  settings.MaxLock = std::chrono::minutes(std::max(1, aCommon.LoginLockMinutes()));
  return settings;
}

}  // namespace

TEnvironmentFactory CreateAppEnvironmentFactory() {
  // Heap-held slots captured by the lambda, so every environment this factory makes shares the
  // first key and throttle.
  auto key = std::make_shared<std::shared_ptr<const TSessionKey>>();
  auto throttle = std::make_shared<std::shared_ptr<TLoginThrottle>>();
  return [key, throttle](const Webserver::Configuration::TConfiguration& aConfiguration, int aIndex) {
    const auto& common = aConfiguration.Common;
    const auto& section = aConfiguration.Environment;
    // Loaded or created from the file on the first call only; later sections reuse it.
    if (!*key) *key = TSessionKey::LoadOrCreate(common.SessionKeyFile());
    TAppEnvironmentSettings settings;
    settings.NAVWebserviceURI = section.NAVWebserviceURI(aIndex);
    settings.NAVWebserviceName = section.NAVWebserviceName(aIndex);
    settings.NAVDefaultCompanyName = section.NAVDefaultCompanyName(aIndex);
    settings.Connection.ConnectTimeout = common.NAVConnectTimeout();
    settings.Connection.Timeout = common.NAVTimeout();
    TSessionEnvironmentOptions sessionOptions;
    // At least one session per environment, whatever the configuration says.
    sessionOptions.MaxSessions = static_cast<size_t>(std::max(1, common.MaxSessions()));
    // Only the first call's settings shape the throttle; later calls reuse it.
    if (!*throttle) *throttle = std::make_shared<TLoginThrottle>(LoginThrottleSettings(common));
    settings.LoginThrottle = *throttle;
    return std::make_unique<TAppEnvironment>(settings, *key, sessionOptions);
  };
}
