/*
 * Runs the client's operations against NAV's handheld codeunit and system service, and turns their
 * answers into the client model. Each operation builds a fresh Handheld_Port from BuildURI, the
 * given or stored credentials and fSettings, makes one call and then converts the records. Apps
 * become TDynamicsNAVApps entries, screens become typed controls through CreateNAVControl and
 * EvalProperties, and audios become one joined speech text. AppRequest logs its variables as comma
 * text with secret values masked, but sends them unmasked. The caller must put the session ID
 * returned by SessionInit into SessionID before calling SessionClose, AppsGet or AppRequest.
 */
#include "nav/DynamicsNAV.h"

#include <algorithm>
#include <cctype>

#include "host/Logger.h"
#include "host/Text.h"
#include "nav/DynamicsNAVSoap.h"
#include "nav/DynamicsNAVSystemService.h"

using namespace Dynamics::NAV;

namespace {

constexpr std::string_view kTag = "navws";

// Only the first occurrence is replaced, which is enough because each template in BuildURI holds
// each placeholder once; a missing pattern leaves aText unchanged.
void ReplaceFirst(std::string& aText, std::string_view aPattern, std::string_view aValue) {
  auto position = aText.find(aPattern);
  if (position != std::string::npos) aText.replace(position, aPattern.size(), aValue);
}

}  // namespace

// ---- Controls ----

void TDynamicsNAVControl::EvalProperty(const Handheld::Property_& aProperty) {
  // Subclasses call this first and then test their own names, so every control type keeps its
  // "Class".
  if (aProperty.Name_ == "Class") fClass = aProperty.Value;
}

// Properties with an empty name are skipped; a repeated name overwrites the earlier value, because
// each match assigns the field again.
void TDynamicsNAVControl::EvalProperties(const Handheld::Array_Of_Property& aProperties) {
  for (const Handheld::Property_& property : aProperties)
    if (!property.Name_.empty()) EvalProperty(property);
}

void TDynamicsNAVControlLabel::EvalProperty(const Handheld::Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  // Only the exact text "1" gives true; "true" or "01" give false.
  if (aProperty.Name_ == "ShowValue") fShowValue = aProperty.Value == "1";
  else if (aProperty.Name_ == "Value") fValue = aProperty.Value;
}

// "Value" and "Type" are tested after the base, so a property named "Class" never reaches these
// branches.
void TDynamicsNAVControlInput::EvalProperty(const Handheld::Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "Value") fValue = aProperty.Value;
  else if (aProperty.Name_ == "Type") fInputType = aProperty.Value;
}

// Any property other than "Class" or "Value" is ignored.
void TDynamicsNAVControlAction::EvalProperty(const Handheld::Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "Value") fValue = aProperty.Value;
}

// Like the other controls, an unknown property name is ignored.
void TDynamicsNAVControlMessage::EvalProperty(const Handheld::Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "MsgType") fMsgType = aProperty.Value;
}

// FitPage follows the same rule as ShowValue: true only for exactly "1".
void TDynamicsNAVControlPrint::EvalProperty(const Handheld::Property_& aProperty) {
  TDynamicsNAVControl::EvalProperty(aProperty);
  if (aProperty.Name_ == "PDFFn") fPDFFileName = aProperty.Value;
  else if (aProperty.Name_ == "PrinterName") fPrinterName = aProperty.Value;
  else if (aProperty.Name_ == "FitPage") fFitPage = aProperty.Value == "1";
}

// ---- Conversions ----

Handheld::Variables NAVVariables(const std::vector<std::string>& aLines) {
  // Each line is split at its first '=', so "a=b=c" gives name "a" and text "b=c". A line without
  // '=' adds an empty variable instead of being dropped, so positions still match aLines.
  Handheld::Variables variables;
  variables.reserve(aLines.size());
  for (const std::string& line : aLines) {
    auto equals = line.find('=');
    if (equals == std::string::npos) variables.push_back({});
    else
      variables.push_back({line.substr(0, equals),
                           Soap::ReplaceControlCharacters(std::string_view(line).substr(equals + 1))});
  }
  return variables;
}

// Any other text, including an empty one or "group" in other case, counts as an app.
TDynamicsNAVAppType NAVAppType(std::string_view aType) { return aType == "Group" ? dnatGroup : dnatApp; }

// Unknown types give nullptr, and FillNAVAppResult skips those, so a new control type needs its
// own branch here.
std::unique_ptr<TDynamicsNAVControl> CreateNAVControl(std::string_view aType) {
  if (aType == "Header") return std::make_unique<TDynamicsNAVControlHeader>();
  if (aType == "Label") return std::make_unique<TDynamicsNAVControlLabel>();
  if (aType == "Input") return std::make_unique<TDynamicsNAVControlInput>();
  if (aType == "Action") return std::make_unique<TDynamicsNAVControlAction>();
  if (aType == "Message") return std::make_unique<TDynamicsNAVControlMessage>();
  if (aType == "Print") return std::make_unique<TDynamicsNAVControlPrint>();
  return nullptr;
}

void FillNAVAppResult(TDynamicsNAVAppResult& aResult, const Handheld::Controls& aScreens,
                      const Handheld::Audios& aAudios) {
  // Screens keep their order; those of unknown type are dropped without notice, and the control's
  // Level is not used.
  for (const Handheld::Control& screen : aScreens) {
    std::unique_ptr<TDynamicsNAVControl> control = CreateNAVControl(screen.Type_);
    if (!control) continue;
    control->SetName(screen.Name_);
    control->SetCaption(screen.Caption);
    control->EvalProperties(screen.Properties());
    aResult.Controls().push_back(std::move(control));
  }
  // All speeches are joined with no separator, so "Scan" and "item" give one entry "Scanitem"; if
  // every speech is empty, no entry is added.
  std::string speech;
  for (const Handheld::Audio& audio : aAudios) speech += audio.Speech;
  if (!speech.empty()) aResult.Audios().emplace_back(std::move(speech));
}

// Lines are joined with ','; a line is wrapped in quotes when it holds a byte up to space, a comma
// or a quote, and inner quotes are doubled. Example: {"a=1", "b=x y"} gives a=1,"b=x y". An empty
// line adds an empty field.
std::string NAVCommaText(const std::vector<std::string>& aLines) {
  std::string text;
  for (std::size_t i = 0; i < aLines.size(); ++i) {
    const std::string& line = aLines[i];
    if (i > 0) text += ',';
    bool quote = false;
    for (char c : line)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      text += line;
      continue;
    }
    text += '"';
    for (char c : line) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Works on a copy, so aLines stays intact for sending. Lines without '=' are kept as they are.
// Example: "pwd=secret" with secret name "pwd" becomes "pwd=***".
std::vector<std::string> MaskNAVVariables(const std::vector<std::string>& aLines,
                                          const std::vector<std::string>& aSecretNames) {
  std::vector<std::string> lines = aLines;
  for (std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, equals);
    if (std::any_of(aSecretNames.begin(), aSecretNames.end(),
                    [&](const std::string& aSecret) { return SameText(name, aSecret); }))
      line = std::string(name) + "=***";
  }
  return lines;
}

// ---- The client ----

std::string TDynamicsNAV::BuildURI(TDynamicsNAVService aService) {
  // This changes the stored base itself, so repeated calls add no second '/'; an empty base
  // becomes "/".
  if (fWebserviceURI.empty() || fWebserviceURI.back() != '/') fWebserviceURI += '/';
  std::string uri = aService == dnsSystemService ? "%base%SystemService" : "%base%%company%/Codeunit/%name%";
  ReplaceFirst(uri, "%base%", fWebserviceURI);
  ReplaceFirst(uri, "%name%", fWebserviceName);
  ReplaceFirst(uri, "%company%", fDefaultCompanyName);
  // The address is logged through RedactURL.
  Log().Info("BuildURI: {}", kTag, RedactURL(uri));
  return uri;
}

Handheld::Handheld_Port TDynamicsNAV::GetHandheld(const std::string& aUsername, const std::string& aPassword) {
  // A new port for every call; the endpoint carries the address, these credentials and the
  // time-outs and limits of fSettings.
  return Handheld::Handheld_Port(TNAVEndpoint{BuildURI(dnsHandheld), aUsername, aPassword, fSettings});
}

bool TDynamicsNAV::CheckLogin(const std::string& aUsername, const std::string& aPassword) {
  Log().Info("CheckLogin >>>", kTag);
  SystemService::SystemService_Port service(TNAVEndpoint{BuildURI(dnsSystemService), aUsername, aPassword, fSettings});
  Log().Info("read Companies", kTag);
  try {
    // The companies are discarded; only whether the call raises matters. Connection, SOAP and
    // answer errors propagate to the caller.
    service.Companies();
  } catch (const TNAVHttpError& e) {
    if (e.Unauthorized()) return false;
    // Another status (for example a system service that is not published) does not say the login is wrong.
  }
  Log().Info("CheckLogin <<<", kTag);
  return true;
}

std::string TDynamicsNAV::SessionInit(const std::string& aUsername, const std::string& aPassword) {
  Log().Info("SessionInit >>>", kTag);
  // NullSessionID is what WriteSessionInit sends; the port overwrites sessionID with the ID from
  // the answer.
  std::string sessionID(Handheld::NullSessionID);
  GetHandheld(aUsername, aPassword).SessionInit(sessionID);
  Log().Info("SessionInit <<<", kTag);
  return sessionID;
}

void TDynamicsNAV::SessionClose() {
  Log().Info("SessionClose >>>", kTag);
  // Uses the stored credentials and session, which must be set beforehand.
  GetHandheld(fUsername, fPassword).SessionClose(fSessionID);
  Log().Info("SessionClose <<<", kTag);
}

std::unique_ptr<TDynamicsNAVApps> TDynamicsNAV::AppsGet(const std::string& GroupCode) {
  Log().Info("AppsGet >>>", kTag);
  auto apps = std::make_unique<TDynamicsNAVApps>();
  Handheld::Apps records;
  std::string ownerGroupDesc, ownerGroupGroupCode, standardAppCode;  // the list's fields, sent empty
  GetHandheld(fUsername, fPassword)
      .AppsGet(fSessionID, GroupCode, records, ownerGroupDesc, ownerGroupGroupCode, standardAppCode);
  apps->SetOwnerGroupDesc(std::move(ownerGroupDesc));
  apps->SetOwnerGroupGroupCode(std::move(ownerGroupGroupCode));
  apps->SetStandardAppCode(std::move(standardAppCode));
  for (Handheld::App& record : records) {
    Log().Debug("App: {}", kTag, record.Description);
    // record's fields are moved out, so records is left unusable after this loop.
    apps->Add(TDynamicsNAVApp(NAVAppType(record.Type_), std::move(record.Code), std::move(record.Description)));
  }
  Log().Info("AppsGet <<<", kTag);
  return apps;
}

std::unique_ptr<TDynamicsNAVAppResult> TDynamicsNAV::AppRequest(const std::string& aAppCode,
                                                                const std::vector<std::string>& aVariables) {
  std::string commaText = NAVCommaText(MaskNAVVariables(aVariables, fSecretVariables));
  Log().Info("AppRequest ({}, [{}]) >>>", kTag, aAppCode, commaText);
  auto result = std::make_unique<TDynamicsNAVAppResult>();
  Handheld::Variables variables = NAVVariables(aVariables);
  Handheld::Controls screens;
  Handheld::Audios audios;
  Log().Info("Service.AppRequest ({}, {}, [{}]) >>>", kTag, fSessionID, aAppCode, commaText);
  try {
    GetHandheld(fUsername, fPassword).AppRequest(fSessionID, aAppCode, variables, screens, audios);
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are logged; the same exception is rethrown
    // unchanged.
    Log().Error(e.what(), kTag);
    throw;
  }
  Log().Info("Service.AppRequest <<<", kTag);
  // The conversion runs only after a successful call, so a failure leaves no partly filled result.
  FillNAVAppResult(*result, screens, audios);
  Log().Info("AppRequest <<<", kTag);
  return result;
}
