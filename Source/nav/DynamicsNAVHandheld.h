// NAV's codeunit web service "Handheld": its record types, the port that calls its four operations, and the
// messages of each operation (written and read here; exposed for the tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nav/DynamicsNAVHttp.h"

namespace Dynamics::NAV::Handheld {

inline constexpr std::string_view ServiceNamespace = "urn:microsoft-dynamics-schemas/codeunit/Handheld";
inline constexpr std::string_view AppsNamespace = "urn:microsoft-dynamics-nav/xmlports/mde-server-apps";
inline constexpr std::string_view VariablesNamespace = "urn:microsoft-dynamics-nav/xmlports/mde-server-variables";
inline constexpr std::string_view ScreensNamespace = "urn:microsoft-dynamics-nav/xmlports/mde-server-screens";
inline constexpr std::string_view AudiosNamespace = "urn:microsoft-dynamics-nav/xmlports/mde-server-audios";

// The all-zero session ID that SessionInit sends.
inline constexpr std::string_view NullSessionID = "{00000000-0000-0000-0000-000000000000}";

// One entry of an application list: Type_ is "Application" or "Group".
struct App {
  std::string Type_;
  std::string Code;
  std::string Description;
};
using Apps = std::vector<App>;

// One name/value pair sent to NAV.
struct Variable {
  std::string Name_;
  std::string Text;
};
using Variables = std::vector<Variable>;

// One text to speak.
struct Audio {
  int EntryNo = 0;
  std::string Speech;
};
using Audios = std::vector<Audio>;

// One named setting of a control.
struct Property_ {
  std::string Name_;
  std::string Value;
};
using Array_Of_Property = std::vector<Property_>;

// One control of the next screen. Its property list is optional: the flag tells whether it was present.
class Control {
 public:
  int Level = 0;
  std::string Name_;
  std::string Type_;
  std::string Caption;

  const Array_Of_Property& Properties() const { return fProperty; }
  // Setting the list marks it present.
  void SetProperties(Array_Of_Property aProperties) {
    fProperty = std::move(aProperties);
    fPropertySpecified = true;
  }
  bool PropertySpecified() const { return fPropertySpecified; }

 private:
  Array_Of_Property fProperty;
  bool fPropertySpecified = false;
};
using Controls = std::vector<Control>;

// SOAPAction of an operation: "urn:microsoft-dynamics-schemas/codeunit/Handheld:" + operation.
std::string SoapAction(std::string_view aOperation);

// Request envelopes; in-and-out parameters are sent empty, SessionInit's session ID is the one given.
std::string WriteSessionInit(std::string_view sessionID);
std::string WriteSessionClose(std::string_view sessionID);
std::string WriteAppsGet(std::string_view sessionID, std::string_view groupCode);
std::string WriteAppRequest(std::string_view sessionID, std::string_view appCode, const Variables& variables);

// Answers (raise TNAVSoapFault, TNAVAnswerError); missing elements leave the values empty.
std::string ReadSessionInit(const std::string& aAnswer);
void ReadSessionClose(const std::string& aAnswer);
void ReadAppsGet(const std::string& aAnswer, Apps& apps, std::string& ownerGroupDesc,
                 std::string& ownerGroupGroupCode, std::string& standardAppCode);
void ReadAppRequest(const std::string& aAnswer, Controls& screens, Audios& audios);

// The codeunit service at one address, called with one user's credentials. Every operation is one HTTP call.
class Handheld_Port {
 public:
  explicit Handheld_Port(TNAVEndpoint aEndpoint) : fEndpoint(std::move(aEndpoint)) {}

  void SessionInit(std::string& sessionID);
  void SessionClose(const std::string& sessionID);
  void AppsGet(const std::string& sessionID, const std::string& groupCode, Apps& apps, std::string& ownerGroupDesc,
               std::string& ownerGroupGroupCode, std::string& standardAppCode);
  void AppRequest(const std::string& sessionID, const std::string& appCode, const Variables& variables,
                  Controls& screens, Audios& audios);

 private:
  TNAVEndpoint fEndpoint;
};

}  // namespace Dynamics::NAV::Handheld
