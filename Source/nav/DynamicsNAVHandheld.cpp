/*
 * Writes the SOAP bodies of the handheld codeunit's operations and reads their answers. Each
 * Handheld_Port method writes a body, posts it through SoapCall with the action
 * "namespace:operation", and then reads the answer. Answers go through TSoapAnswer, which expects
 * an element named after the operation plus "_Result" in ServiceNamespace. List items are matched
 * by local name and namespace, and other children are ignored. Output lists are cleared before
 * they are filled.
 */
#include "nav/DynamicsNAVHandheld.h"

#include "nav/DynamicsNAVSoap.h"

namespace Dynamics::NAV::Handheld {

using namespace Dynamics::NAV::Soap;

namespace {

TSoapAnswer ReadAnswer(const std::string& aAnswer, std::string_view aOperation) {
  // For example "AppsGet" expects "AppsGet_Result".
  return TSoapAnswer(aAnswer, std::string(aOperation) + "_Result", ServiceNamespace);
}

// Calls aFunction for every child element of aParent that is an item of that local name in that namespace.
template <typename F>
void ForEachItem(pugi::xml_node aParent, std::string_view aItem, std::string_view aNamespace, F aFunction) {
  // In pugixml a missing parent (an empty node) has no children, so a missing list yields no
  // items; text nodes and items of another name or namespace are skipped.
  for (pugi::xml_node node : aParent.children())
    if (node.type() == pugi::node_element && LocalName(node) == aItem && NamespaceOf(node) == aNamespace)
      aFunction(node);
}

// SessionInit and SessionClose carry the session ID alone.
std::string WriteSessionOperation(std::string_view aOperation, std::string_view aSessionID) {
  TSoapWriter writer;
  writer.Open(aOperation, ServiceNamespace);
  writer.Element("sessionID", aSessionID);
  return writer.Finish();
}

}  // namespace

std::string SoapAction(std::string_view aOperation) {
  // The service namespace, a colon, then the operation name.
  return std::string(ServiceNamespace) + ":" + std::string(aOperation);
}

std::string WriteSessionInit(std::string_view sessionID) { return WriteSessionOperation("SessionInit", sessionID); }

std::string WriteSessionClose(std::string_view sessionID) { return WriteSessionOperation("SessionClose", sessionID); }

std::string WriteAppsGet(std::string_view sessionID, std::string_view groupCode) {
  TSoapWriter writer;
  writer.Open("AppsGet", ServiceNamespace);
  writer.Element("sessionID", sessionID);
  writer.Element("groupCode", groupCode);
  // The output parameters are sent as empty elements.
  writer.Empty("apps");
  writer.Empty("ownerGroupDesc");
  writer.Empty("ownerGroupGroupCode");
  writer.Empty("standardAppCode");
  return writer.Finish();
}

std::string WriteAppRequest(std::string_view sessionID, std::string_view appCode, const Variables& variables) {
  TSoapWriter writer;
  writer.Open("AppRequest", ServiceNamespace);
  writer.Element("sessionID", sessionID);
  writer.Element("appCode", appCode);
  // No variables give one empty element; otherwise each Variable in VariablesNamespace carries its
  // Name and Text, in the given order.
  if (variables.empty()) {
    writer.Empty("variables");
  } else {
    writer.Open("variables");
    for (const Variable& variable : variables) {
      writer.Open("Variable", VariablesNamespace);
      writer.Element("Name", variable.Name_);
      writer.Element("Text", variable.Text);
      writer.Close();
    }
    writer.Close();
  }
  writer.Empty("screens");
  writer.Empty("audios");
  return writer.Finish();
}

std::string ReadSessionInit(const std::string& aAnswer) {
  // The new ID is the text of the result's sessionID child.
  return ChildText(ReadAnswer(aAnswer, "SessionInit").Result(), "sessionID");
}

// The answer is only checked by TSoapAnswer; nothing is returned.
void ReadSessionClose(const std::string& aAnswer) { ReadAnswer(aAnswer, "SessionClose"); }

void ReadAppsGet(const std::string& aAnswer, Apps& apps, std::string& ownerGroupDesc,
                 std::string& ownerGroupGroupCode, std::string& standardAppCode) {
  TSoapAnswer answer = ReadAnswer(aAnswer, "AppsGet");
  pugi::xml_node result = answer.Result();
  // Cleared first, so entries from an earlier call do not remain.
  apps.clear();
  ForEachItem(Child(result, "apps"), "App", AppsNamespace, [&](pugi::xml_node node) {
    apps.push_back(App{ChildText(node, "Type"), ChildText(node, "Code"), ChildText(node, "Description")});
  });
  ownerGroupDesc = ChildText(result, "ownerGroupDesc");
  ownerGroupGroupCode = ChildText(result, "ownerGroupGroupCode");
  standardAppCode = ChildText(result, "standardAppCode");
}

void ReadAppRequest(const std::string& aAnswer, Controls& screens, Audios& audios) {
  TSoapAnswer answer = ReadAnswer(aAnswer, "AppRequest");
  pugi::xml_node result = answer.Result();
  screens.clear();
  ForEachItem(Child(result, "screens"), "Control", ScreensNamespace, [&](pugi::xml_node node) {
    Control control;
    control.Level = ChildInt(node, "Level");
    control.Name_ = ChildText(node, "Name");
    control.Type_ = ChildText(node, "Type");
    control.Caption = ChildText(node, "Caption");
    Array_Of_Property properties;
    // Properties are direct children matched by local name only, in any namespace, unlike the list
    // items.
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element && LocalName(child) == "Property")
        properties.push_back(Property_{ChildText(child, "Name"), ChildText(child, "Value")});
    // SetProperties is called only when at least one property was found.
    if (!properties.empty()) control.SetProperties(std::move(properties));
    screens.push_back(std::move(control));
  });
  audios.clear();
  ForEachItem(Child(result, "audios"), "Audio", AudiosNamespace, [&](pugi::xml_node node) {
    // Audios keep the order of the answer; FillNAVAppResult joins their speeches in that order.
    audios.push_back(Audio{ChildInt(node, "EntryNo"), ChildText(node, "Speech")});
  });
}

void Handheld_Port::SessionInit(std::string& sessionID) {
  // sessionID is both sent and overwritten by the ID from the answer.
  sessionID = ReadSessionInit(SoapCall(fEndpoint, SoapAction("SessionInit"), WriteSessionInit(sessionID)));
}

void Handheld_Port::SessionClose(const std::string& sessionID) {
  ReadSessionClose(SoapCall(fEndpoint, SoapAction("SessionClose"), WriteSessionClose(sessionID)));
}

void Handheld_Port::AppsGet(const std::string& sessionID, const std::string& groupCode, Apps& apps,
                            std::string& ownerGroupDesc, std::string& ownerGroupGroupCode,
                            std::string& standardAppCode) {
  std::string answer = SoapCall(fEndpoint, SoapAction("AppsGet"), WriteAppsGet(sessionID, groupCode));
  ReadAppsGet(answer, apps, ownerGroupDesc, ownerGroupGroupCode, standardAppCode);
}

void Handheld_Port::AppRequest(const std::string& sessionID, const std::string& appCode, const Variables& variables,
                               Controls& screens, Audios& audios) {
  std::string answer = SoapCall(fEndpoint, SoapAction("AppRequest"), WriteAppRequest(sessionID, appCode, variables));
  ReadAppRequest(answer, screens, audios);
}

}  // namespace Dynamics::NAV::Handheld
