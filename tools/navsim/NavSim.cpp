/*
 * Simulates a SOAP web service for handheld clients. Handle routes each request by URL path and
 * SOAPAction either to the system Companies call or to one of four Handheld operations, and each
 * of these validates its envelope through Parameters. Any refusal is thrown as TFault and turned
 * into a SOAP fault answer in Handle. Answers come from the JSON scenario in fData, where
 * Behaviour can override an operation or step with a delay, an HTTP error, a fault or a raw body.
 * Sessions made by SessionInit live in fSessions under fLock; AppRequest advances a per-session,
 * per-application step machine and may write a one-page PDF into fPdfFolder.
 */
#include "NavSim.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "NavSimAuth.h"

namespace {

// Namespaces the request contract checks element by element; a request using any other URI for the
// same local name is refused.
constexpr const char* kEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kHandheld = "urn:microsoft-dynamics-schemas/codeunit/Handheld";
constexpr const char* kApps = "urn:microsoft-dynamics-nav/xmlports/mde-server-apps";
constexpr const char* kVariables = "urn:microsoft-dynamics-nav/xmlports/mde-server-variables";
constexpr const char* kScreens = "urn:microsoft-dynamics-nav/xmlports/mde-server-screens";
constexpr const char* kAudios = "urn:microsoft-dynamics-nav/xmlports/mde-server-audios";
constexpr const char* kSystem = "urn:microsoft-dynamics-schemas/nav/system/";
// The only session ID SessionInit accepts in its request.
constexpr const char* kNullSession = "{00000000-0000-0000-0000-000000000000}";

// A request the simulated NAV refuses; becomes a SOAP fault with this text.
struct TFault {
  // Held unescaped; NavSimFault escapes it once for the faultstring and once for the detail
  // element.
  std::string Text;
};

// Caught only in Handle. Thrown while a lock_guard on fLock is alive, the unwinding releases the
// lock before the fault answer is built.
[[noreturn]] void Fail(const std::string& aText) { throw TFault{aText}; }

// The "navsim: " prefix marks a broken request contract, while simulated business refusals call
// Fail directly without it.
void Expect(bool aCondition, const std::string& aText) {
  if (!aCondition) Fail("navsim: " + aText);
}

// Enough for element text and double-quoted attribute values; single quotes pass unchanged. For
// example "a<b" becomes "a&lt;b".
std::string Escape(const std::string& aText) {
  std::string result;
  for (char c : aText) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\r': result += "&#13;"; break;  // kept through the parser's line-end normalisation
      default: result += c;
    }
  }
  return result;
}

// aName is inserted as it stands, so it must already be a valid tag name; only the text is
// escaped.
std::string Element(const std::string& aName, const std::string& aText) {
  return "<" + aName + ">" + Escape(aText) + "</" + aName + ">";
}

// The cast to unsigned char keeps negative char values away from toupper. Only characters the
// current locale maps are changed, so name comparisons built on this are case-insensitive for
// those characters only.
std::string Upper(std::string aText) {
  for (char& c : aText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return aText;
}

// Drops any prefix, e.g. "Soap:Body" gives "Body".
std::string LocalName(pugi::xml_node aNode) {
  std::string name = aNode.name();
  auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Resolves the prefix by walking from the node up through its element ancestors to the nearest
// xmlns:prefix, or to the nearest default xmlns for unprefixed names. For <h:AppsGet
// xmlns:h="..."> it looks for "xmlns:h". Returns "" when nothing is declared, and also when an
// xmlns="" undeclaration is the nearest match.
std::string NamespaceOf(pugi::xml_node aNode) {
  std::string name = aNode.name();
  auto colon = name.find(':');
  std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  for (pugi::xml_node node = aNode; node && node.type() == pugi::node_element; node = node.parent())
    if (auto declaration = node.attribute(attribute.c_str())) return declaration.value();
  return "";
}

// Keeps only element children, so comments, processing instructions and text between elements
// never count towards parameter order or count.
std::vector<pugi::xml_node> Elements(pugi::xml_node aNode) {
  std::vector<pugi::xml_node> result;
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_element) result.push_back(child);
  return result;
}

// Joins only direct text and CDATA children, not text inside nested elements.
std::string TextOf(pugi::xml_node aNode) {
  std::string text;
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return text;
}

// Checks a request envelope against the contract and returns the parameter elements of aOperation, which must
// be exactly aParameters in this order, all in aNamespace.
std::vector<pugi::xml_node> Parameters(pugi::xml_document& aDocument, const std::string& aBody,
                                       const std::string& aOperation, const std::string& aNamespace,
                                       const std::vector<std::string>& aParameters) {
  // The returned nodes belong to aDocument, so each handler keeps its own document alive while it
  // reads them. parse_ws_pcdata keeps whitespace-only text, so IDs are compared exactly and
  // ExpectEmpty rejects a parameter sent as a single space.
  auto parsed = aDocument.load_buffer(aBody.data(), aBody.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  Expect(bool(parsed), std::string("request is not XML: ") + parsed.description());
  pugi::xml_node envelope = aDocument.document_element();
  // Only the SOAP 1.1 envelope namespace is accepted.
  Expect(LocalName(envelope) == "Envelope" && NamespaceOf(envelope) == kEnvelope, "no SOAP 1.1 envelope");
  auto parts = Elements(envelope);
  Expect(parts.size() == 1 && LocalName(parts[0]) == "Body" && NamespaceOf(parts[0]) == kEnvelope,
         "the envelope must hold exactly one SOAP body");
  auto operations = Elements(parts[0]);
  Expect(operations.size() == 1, "the body must hold exactly one element");
  Expect(LocalName(operations[0]) == aOperation && NamespaceOf(operations[0]) == aNamespace,
         "expected " + aOperation + " in " + aNamespace + ", got " + operations[0].name() + " in " +
             NamespaceOf(operations[0]));
  auto parameters = Elements(operations[0]);
  std::string names;
  // Order and count are compared through the joined names. For example, AppsGet sent with only
  // sessionID reports "[sessionID], expected [sessionID,groupCode,apps,...]". For Companies both
  // lists are empty and the strings match.
  for (auto node : parameters) names += (names.empty() ? "" : ",") + LocalName(node);
  std::string expected;
  for (auto& name : aParameters) expected += (expected.empty() ? "" : ",") + name;
  Expect(names == expected, aOperation + " parameters are [" + names + "], expected [" + expected + "]");
  // Namespaces are checked only after the names match, so the name error takes precedence.
  for (auto node : parameters)
    Expect(NamespaceOf(node) == aNamespace, "parameter " + LocalName(node) + " is not in " + aNamespace);
  return parameters;
}

// For in-and-out parameters, which the client must send with neither child elements nor text.
void ExpectEmpty(pugi::xml_node aNode) {
  Expect(Elements(aNode).empty() && TextOf(aNode).empty(),
         "in-and-out parameter " + LocalName(aNode) + " not sent empty");
}

// Replaces each ${name} with its value from aValues. An unknown name is removed. Text after a "${"
// with no closing brace is copied as it is. For example, "Lot ${LOT}" with LOT=7 gives "Lot 7".
std::string Substitute(const std::string& aText, const std::map<std::string, std::string>& aValues) {
  std::string result;
  for (std::size_t i = 0; i < aText.size();) {
    auto start = aText.find("${", i);
    auto end = start == std::string::npos ? std::string::npos : aText.find('}', start);
    if (end == std::string::npos) {
      result += aText.substr(i);
      break;
    }
    result += aText.substr(i, start - i);
    auto value = aValues.find(aText.substr(start + 2, end - start - 2));
    if (value != aValues.end()) result += value->second;
    i = end + 1;
  }
  return result;
}

std::string Envelope(const std::string& aContent) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Soap:Envelope xmlns:Soap=\"") + kEnvelope +
         "\"><Soap:Body>" + aContent + "</Soap:Body></Soap:Envelope>";
}

// Binds aNamespace as the default namespace of <Op_Result>, so unprefixed elements in aContent
// inherit it unless they declare their own.
std::string Result(const std::string& aOperation, const std::string& aNamespace, const std::string& aContent) {
  return Envelope("<" + aOperation + "_Result xmlns=\"" + aNamespace + "\">" + aContent + "</" + aOperation +
                  "_Result>");
}

// Member aKey of an object; null when it is missing (the data is shared between threads: never insert).
const TJson& Get(const TJson& aObject, const std::string& aKey) {
  // A static null is returned by reference, so lookups chain as Get(Get(fData, ...), ...) without
  // copying. A missing key or a non-object input yields null, never an insertion.
  static const TJson kNull;
  if (!aObject.is_object()) return kNull;
  auto it = aObject.find(aKey);
  return it == aObject.end() ? kNull : *it;
}

// A member holding a number or any other non-string value yields "", the same as a missing member.
std::string StringOf(const TJson& aObject, const char* aKey) {
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "properties" as an object (in its order) or as a list of [name, value] pairs.
std::vector<std::pair<std::string, std::string>> PropertiesOf(const TJson& aControl) {
  std::vector<std::pair<std::string, std::string>> result;
  auto it = aControl.find("properties");
  if (it == aControl.end()) return result;
  if (it->is_object()) {
    for (auto& [name, value] : it->items()) result.emplace_back(name, value.get<std::string>());
  } else {
    for (auto& pair : *it) result.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  }
  return result;
}

}  // namespace

// Every fault uses HTTP status 500 with the same escaped text in faultstring and in detail.
TNavSimAnswer NavSimFault(const std::string& aText) {
  TNavSimAnswer answer;
  answer.Status = 500;
  answer.Body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + kEnvelope +
                "\"><s:Body><s:Fault><faultcode xmlns:a=\"urn:microsoft-dynamics-schemas/error\">"
                "a:Microsoft.Dynamics.Nav.Types.Exceptions.NavCSideException</faultcode>"
                "<faultstring xml:lang=\"de-DE\">" +
                Escape(aText) +
                "</faultstring><detail><string xmlns="
                "\"http://schemas.microsoft.com/2003/10/Serialization/\">" +
                Escape(aText) + "</string></detail></s:Fault></s:Body></s:Envelope>";
  return answer;
}

TNavSim::TNavSim(TJson aData, std::string aPdfFolder) : fData(std::move(aData)), fPdfFolder(std::move(aPdfFolder)) {}

// Matching ignores case, and the first matching entry wins. The name is returned as stored rather
// than as asked, together with its password. A missing or non-array "users" gives no user.
std::optional<std::pair<std::string, std::string>> TNavSim::FindUser(const std::string& aName) const {
  auto users = fData.find("users");  // by reference: every authenticated request asks
  if (users == fData.end() || !users->is_array()) return std::nullopt;
  const std::string name = Upper(aName);
  for (const TJson& user : *users)
    if (Upper(StringOf(user, "name")) == name)
      return std::make_pair(StringOf(user, "name"), StringOf(user, "password"));
  return std::nullopt;
}

// Falls back to NAVSIM when the scenario has no "realm".
std::string TNavSim::Realm() const { return fData.value("realm", std::string("NAVSIM")); }

TNavSimAnswer TNavSim::Handle(const std::string& aPath, const std::string& aSOAPAction, const std::string& aBody,
                              const std::string& aUser) {
  try {
    // The system service answers only the Companies action and skips the company and service
    // checks below.
    if (aPath.ends_with("/SystemService")) {
      Expect(aSOAPAction == std::string("\"") + kSystem + ":Companies\"",
             "SOAPAction " + aSOAPAction + " is not Companies");
      return Companies(aBody);
    }
    auto codeunit = aPath.find("/Codeunit/");
    // Paths outside a codeunit get a plain HTML 404, not a SOAP fault.
    if (codeunit == std::string::npos) return {404, "text/html", "<html><body>Not found</body></html>"};
    std::string service = aPath.substr(codeunit + 10);
    // The company is the path segment before "/Codeunit/". For "/WS/Firma/Codeunit/Handheld",
    // codeunit is 9, rfind gives 3, the company is substr(4, 5) = "Firma" and the service is
    // substr(19) = "Handheld". Segments are not URL-decoded, so percent-encoded names must appear
    // in the scenario as sent.
    auto companyStart = aPath.rfind('/', codeunit == 0 ? 0 : codeunit - 1);
    std::string company = aPath.substr(companyStart + 1, codeunit - companyStart - 1);
    if (service != fData.value("service", std::string("Handheld")))
      return {404, "text/html", "<html><body>Service not found</body></html>"};
    bool known = false;
    // Each entry of "companies" is compared as JSON with the company string, so only string
    // entries can match.
    for (const TJson& name : fData.value("companies", TJson::array())) known = known || name == company;
    if (!known) Fail("Der Mandant \"" + company + "\" existiert nicht.");
    std::string prefix = std::string("\"") + kHandheld + ":";
    // The action must be the quoted URI, a colon and a non-empty operation. For example,
    // "\"urn:...Handheld:AppsGet\"" passes "AppsGet" on.
    Expect(aSOAPAction.starts_with(prefix) && aSOAPAction.ends_with("\"") && aSOAPAction.size() > prefix.size() + 1,
           "SOAPAction " + aSOAPAction + " is not a Handheld operation");
    return Handheld(aSOAPAction.substr(prefix.size(), aSOAPAction.size() - prefix.size() - 1), aBody, aUser);
  } catch (const TFault& fault) {
    return NavSimFault(fault.Text);
  }
}

std::optional<TNavSimAnswer> TNavSim::Behaviour(const TJson& aBehaviour,
                                                const std::map<std::string, std::string>& aValues) {
  // The checks run in a fixed order, and the first that applies wins: the delay always runs first,
  // then httpStatus, then fault, then raw. A behaviour with only a delay slows the answer and
  // still returns nullopt, so normal handling follows.
  if (!aBehaviour.is_object()) return std::nullopt;
  // Sleeps on the calling thread without holding fLock, so other requests proceed meanwhile.
  if (int delay = aBehaviour.value("delayMs", 0); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (int status = aBehaviour.value("httpStatus", 0); status > 0)
    return TNavSimAnswer{status, "text/html",
                         "<html><body><h1>HTTP Error " + std::to_string(status) + "</h1></body></html>"};
  // The fault text is run through Substitute, so a step fault can quote the collected variables.
  if (auto fault = StringOf(aBehaviour, "fault"); !fault.empty()) return NavSimFault(Substitute(fault, aValues));
  if (aBehaviour.contains("raw")) {
    std::string body = StringOf(aBehaviour, "raw");
    // Appends rawPadBytes spaces to the raw body, for example to make an oversized answer; the
    // status defaults to 200.
    body.append(aBehaviour.value("rawPadBytes", std::size_t{0}), ' ');
    return TNavSimAnswer{aBehaviour.value("rawStatus", 200), "text/xml; charset=utf-8", body};
  }
  return std::nullopt;
}

TNavSimAnswer TNavSim::Companies(const std::string& aBody) {
  pugi::xml_document document;
  Parameters(document, aBody, "Companies", kSystem, {});
  // The parameters are checked before the override, so a malformed Companies request faults even
  // when the scenario overrides it.
  if (auto special = Behaviour(Get(Get(fData, "operations"), "Companies"), {})) return *special;
  std::string content;
  for (const TJson& name : fData.value("companies", TJson::array())) content += Element("return_value", name);
  return {200, "text/xml; charset=utf-8", Result("Companies", kSystem, content)};
}

// The operation must be one of the four handlers in the table. An unknown one faults before any
// scenario override is consulted.
TNavSimAnswer TNavSim::Handheld(const std::string& aOperation, const std::string& aBody, const std::string& aUser) {
  using THandler = TNavSimAnswer (TNavSim::*)(const std::string&, const std::string&);
  static const std::map<std::string, THandler> kOperations = {{"SessionInit", &TNavSim::SessionInit},
                                                              {"SessionClose", &TNavSim::SessionClose},
                                                              {"AppsGet", &TNavSim::AppsGet},
                                                              {"AppRequest", &TNavSim::AppRequest}};
  auto operation = kOperations.find(aOperation);
  if (operation == kOperations.end()) Fail("navsim: unknown operation " + aOperation);
  // The override is applied before the handler parses aBody, so an overridden Handheld operation
  // skips the request contract checks and the session checks.
  if (auto answer = Behaviour(Get(Get(fData, "operations"), aOperation), {})) return *answer;
  return (this->*operation->second)(aBody, aUser);
}

// The caller must hold fLock. IDs are compared exactly and users without regard to case. The
// reference points into fSessions and stays valid until that entry is erased.
TNavSim::TSession& TNavSim::SessionOf(const std::string& aSessionID, const std::string& aUser) {
  auto it = fSessions.find(aSessionID);
  if (it == fSessions.end()) Fail("Die Sitzung " + aSessionID + " existiert nicht.");
  if (Upper(it->second.User) != Upper(aUser)) Fail("Die Sitzung " + aSessionID + " gehört einem anderen Benutzer.");
  return it->second;
}

TNavSimAnswer TNavSim::SessionInit(const std::string& aBody, const std::string& aUser) {
  pugi::xml_document document;
  auto parameters = Parameters(document, aBody, "SessionInit", kHandheld, {"sessionID"});
  Expect(TextOf(parameters[0]) == kNullSession, "SessionInit must send the all-zero session ID");
  // The slicing assumes 32 characters between the braces and produces the 8-4-4-4-12 grouping in
  // upper case.
  std::string id = "{" + NavSimRandomHex(16) + "}";
  id = Upper(id.substr(0, 9) + "-" + id.substr(9, 4) + "-" + id.substr(13, 4) + "-" + id.substr(17, 4) + "-" +
             id.substr(21));
  // A scenario may hand out a chosen ID, as a badly written codeunit does ("1" for everyone, say).
  for (const TJson& user : fData.value("users", TJson::array()))
    if (Upper(StringOf(user, "name")) == Upper(aUser) && user.contains("sessionId")) id = StringOf(user, "sessionId");
  {
    std::lock_guard lock(fLock);
    fSessions[id] = TSession{aUser, {}};
  }
  return {200, "text/xml; charset=utf-8", Result("SessionInit", kHandheld, Element("sessionID", id))};
}

TNavSimAnswer TNavSim::SessionClose(const std::string& aBody, const std::string& aUser) {
  pugi::xml_document document;
  auto parameters = Parameters(document, aBody, "SessionClose", kHandheld, {"sessionID"});
  std::string id = TextOf(parameters[0]);
  {
    std::lock_guard lock(fLock);
    // Validates ownership before erasing. An unknown session or another user's session faults and
    // leaves fSessions unchanged.
    SessionOf(id, aUser);
    fSessions.erase(id);
  }
  return {200, "text/xml; charset=utf-8", Result("SessionClose", kHandheld, "")};
}

TNavSimAnswer TNavSim::AppsGet(const std::string& aBody, const std::string& aUser) {
  pugi::xml_document document;
  auto parameters =
      Parameters(document, aBody, "AppsGet", kHandheld,
                 {"sessionID", "groupCode", "apps", "ownerGroupDesc", "ownerGroupGroupCode", "standardAppCode"});
  // Parameters 2 to 5 are output-only and must arrive empty.
  for (std::size_t i = 2; i < parameters.size(); ++i) ExpectEmpty(parameters[i]);
  std::string group = TextOf(parameters[1]);
  {
    std::lock_guard lock(fLock);
    // The lock is held only for the ownership check, because group data comes from fData, which is
    // never modified.
    SessionOf(TextOf(parameters[0]), aUser);
  }
  const TJson& level = Get(Get(fData, "groups"), group);
  // The empty group code is a key like any other, so the top level needs an entry under "" in
  // "groups".
  if (level.is_null()) Fail("Die Gruppe \"" + group + "\" existiert nicht.");
  std::string apps;
  for (const TJson& entry : level.value("entries", TJson::array())) {
    apps += std::string("<App xmlns=\"") + kApps + "\">" + Element("Type", StringOf(entry, "type")) +
            Element("Code", StringOf(entry, "code")) + Element("Description", StringOf(entry, "description")) +
            "</App>";
  }
  std::string standard;
  // The user's standardApp is reported only on the top-level request, when the group code is
  // empty.
  if (group.empty())
    for (const TJson& user : fData.value("users", TJson::array()))
      if (Upper(StringOf(user, "name")) == Upper(aUser)) standard = StringOf(user, "standardApp");
  std::string content = "<apps>" + apps + "</apps>" + Element("ownerGroupDesc", StringOf(level, "description")) +
                        Element("ownerGroupGroupCode", StringOf(level, "parent")) +
                        Element("standardAppCode", standard);
  return {200, "text/xml; charset=utf-8", Result("AppsGet", kHandheld, content)};
}

TNavSimAnswer TNavSim::AppRequest(const std::string& aBody, const std::string& aUser) {
  pugi::xml_document document;
  auto parameters =
      Parameters(document, aBody, "AppRequest", kHandheld, {"sessionID", "appCode", "variables", "screens", "audios"});
  ExpectEmpty(parameters[3]);
  ExpectEmpty(parameters[4]);
  std::vector<std::pair<std::string, std::string>> variables;
  // Each item must be a Variable holding exactly Name then Text, all in the variables namespace;
  // they keep the order they were sent in.
  for (pugi::xml_node item : Elements(parameters[2])) {
    Expect(LocalName(item) == "Variable" && NamespaceOf(item) == kVariables,
           std::string("variables item ") + item.name() + " is not a Variable in " + kVariables);
    auto fields = Elements(item);
    Expect(fields.size() == 2 && LocalName(fields[0]) == "Name" && LocalName(fields[1]) == "Text" &&
               NamespaceOf(fields[0]) == kVariables && NamespaceOf(fields[1]) == kVariables,
           "a Variable must hold Name and Text in " + std::string(kVariables));
    variables.emplace_back(TextOf(fields[0]), TextOf(fields[1]));
  }
  std::string sessionID = TextOf(parameters[0]);
  std::string appCode = TextOf(parameters[1]);
  const TJson& application = Get(Get(fData, "applications"), appCode);
  if (application.is_null()) Fail("Die Anwendung \"" + appCode + "\" existiert nicht.");
  const TJson& steps = Get(application, "steps");

  // Which step comes next: no variables start the application, otherwise the first rule of the current step
  // that the variables match (a rule without "var" matches always); no rule: the step repeats.
  std::string stepName;
  std::map<std::string, std::string> values;
  {
    std::lock_guard lock(fLock);
    TAppState& state = SessionOf(sessionID, aUser).Apps[appCode];
    // Sending no variables restarts the application at "start" and clears its stored values, as
    // does the first request without stored state. operator[] has already created the state entry.
    if (variables.empty() || state.Step.empty()) {
      state = TAppState{};
      stepName = application.value("start", std::string());
    } else {
      stepName = state.Step;
      const TJson& current = Get(steps, state.Step);
      for (const TJson& rule : current.value("next", TJson::array())) {
        // A rule with "var" matches when any sent variable has that name and, if the rule has
        // "value", that text. For example, {"var":"SCAN","value":"OK","goto":"done"} matches
        // SCAN=OK but not SCAN=NO. When no rule matches, the current step repeats.
        bool matches = !rule.contains("var");
        for (auto& [name, text] : variables)
          if (rule.contains("var") && rule["var"] == name && (!rule.contains("value") || rule["value"] == text))
            matches = true;
        if (matches) {
          stepName = StringOf(rule, "goto");
          break;
        }
      }
    }
    // Values collected in earlier steps are copied, and newly sent variables overwrite those with
    // the same names.
    values = state.Values;
  }
  for (auto& [name, text] : variables) values[name] = text;
  const TJson& step = Get(steps, stepName);
  if (step.is_null()) Fail("navsim: application " + appCode + " has no step " + stepName);
  // Behaviour runs outside the lock, so a configured delay does not block other sessions.
  if (auto answer = Behaviour(step, values)) return *answer;  // a refused step leaves the state as it was
  {
    std::lock_guard lock(fLock);
    // The session is looked up again because it may have been closed between the two locked
    // sections; in that case the new state is dropped.
    auto session = fSessions.find(sessionID);
    if (session != fSessions.end()) session->second.Apps[appCode] = TAppState{stepName, values};
  }

  std::string screens;
  for (const TJson& control : step.value("controls", TJson::array())) {
    std::string properties;
    // The PDF property comes before the listed properties. Its value is the path of a newly
    // written file whose title is substituted from the values.
    if (control.contains("pdf"))
      properties += "<Property>" + Element("Name", "PDFFn") +
                    Element("Value", WritePdf(Substitute(StringOf(control, "pdf"), values))) + "</Property>";
    for (auto& [name, value] : PropertiesOf(control))
      properties += "<Property>" + Element("Name", name) + Element("Value", Substitute(value, values)) + "</Property>";
    screens += std::string("<Control xmlns=\"") + kScreens + "\">" +
               Element("Level", std::to_string(control.value("level", 0))) +
               Element("Name", StringOf(control, "name")) + Element("Type", StringOf(control, "type")) +
               Element("Caption", Substitute(StringOf(control, "caption"), values)) + properties + "</Control>";
  }
  std::string audios;
  int entry = 0;
  // EntryNo counts from 1 in list order.
  for (const TJson& speech : step.value("audios", TJson::array()))
    audios += std::string("<Audio xmlns=\"") + kAudios + "\">" + Element("EntryNo", std::to_string(++entry)) +
              Element("Speech", Substitute(speech.get<std::string>(), values)) + "</Audio>";
  return {200, "text/xml; charset=utf-8",
          Result("AppRequest", kHandheld, "<screens>" + screens + "</screens><audios>" + audios + "</audios>")};
}

std::string TNavSim::WritePdf(const std::string& aTitle) {
  std::string text;
  for (char c : aTitle) {
    // Parentheses and backslashes are escaped for a PDF literal string, and any byte at or above
    // 0x80 becomes '?'.
    if (c == '(' || c == ')' || c == '\\') text += '\\';
    text += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  }
  std::string stream = "BT /F1 24 Tf 72 760 Td (" + text + ") Tj ET\n";
  // Objects are numbered 1 to 5 by their position, which the "n 0 R" references inside them rely
  // on; reordering them breaks the file.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The recorded offset of each object is the byte position where its "n 0 obj" line starts, as
    // the cross-reference table requires.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // The count includes the free entry for object 0, giving 6 for five objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes (10 digits, space, 5 digits, space, n, space, newline), which
    // the fixed-width table format needs.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::filesystem::create_directories(fPdfFolder);
  // The name is random hex in upper case plus ".pdf". The returned full path is what the client
  // receives as PDFFn.
  std::string fileName = (std::filesystem::path(fPdfFolder) / (Upper(NavSimRandomHex(16)) + ".pdf")).string();
  std::ofstream(fileName, std::ios::binary) << pdf;
  return fileName;
}
