#include "nav/DynamicsNAVSoap.h"

#include <cctype>
#include <charconv>

#include "nav/DynamicsNAVErrors.h"

namespace Dynamics::NAV::Soap {

namespace {

// Length of the valid UTF-8 sequence at aText[i], 0 when it is not one.
size_t Utf8SequenceLength(std::string_view aText, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(aText[k]); };
  unsigned char lead = at(i);
  size_t length;
  char32_t min;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
  else return 0;
  if (i + length > aText.size()) return 0;
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The SOAP 1.1 fault text, or raises TNAVAnswerError when the body holds no answer.
[[noreturn]] void RaiseFault(pugi::xml_node aFault) {
  std::string text = ChildText(aFault, "faultstring");
  if (text.empty()) text = "The NAV web service answered with a SOAP fault without text";
  throw TNAVSoapFault(text, ChildText(aFault, "faultcode"));
}

pugi::xml_node FirstElement(pugi::xml_node aNode) {
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_element) return child;
  return {};
}

pugi::xml_parse_result Parse(pugi::xml_document& aDocument, const std::string& aText) {
  // pugixml loads no DTD and expands no entities beyond the predefined ones; the size is bounded by the
  // transport.
  return aDocument.load_buffer(aText.data(), aText.size(), pugi::parse_default | pugi::parse_ws_pcdata);
}

// The fault of an error answer, when its body is a SOAP envelope holding one.
pugi::xml_node FindFault(const pugi::xml_document& aDocument) {
  pugi::xml_node envelope = aDocument.document_element();
  if (LocalName(envelope) != "Envelope") return {};
  pugi::xml_node fault = FirstElement(Child(envelope, "Body"));
  return LocalName(fault) == "Fault" ? fault : pugi::xml_node();
}

}  // namespace

std::string_view ControlCharacterName(unsigned char aCharacter) {
  static constexpr std::string_view kNames[32] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF", "CR",  "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS", "GS",  "RS", "US"};
  if (aCharacter >= 32 || aCharacter == '\t' || aCharacter == '\n' || aCharacter == '\r') return {};
  return kNames[aCharacter];
}

std::string ReplaceControlCharacters(std::string_view aText) {
  std::string result;
  result.reserve(aText.size());
  for (char c : aText) {
    std::string_view name = ControlCharacterName(static_cast<unsigned char>(c));
    if (name.empty()) {
      result += c;
    } else {
      result += '[';
      result += name;
      result += ']';
    }
  }
  return result;
}

std::string XmlEscape(std::string_view aText) {
  std::string result;
  result.reserve(aText.size() + 16);
  for (size_t i = 0; i < aText.size();) {
    char c = aText[i];
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': result += "&amp;"; ++i; continue;
      case '<': result += "&lt;"; ++i; continue;
      case '>': result += "&gt;"; ++i; continue;
      case '"': result += "&quot;"; ++i; continue;
      default: break;
    }
    if (std::string_view name = ControlCharacterName(byte); !name.empty()) {
      result += '[';
      result += name;
      result += ']';
      ++i;
      continue;
    }
    size_t length = Utf8SequenceLength(aText, i);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      ++i;
    } else {
      result.append(aText.substr(i, length));
      i += length;
    }
  }
  return result;
}

TSoapWriter::TSoapWriter() {
  fText = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  fText += "<soap:Envelope xmlns:soap=\"";
  fText += EnvelopeNamespace;
  fText += "\">";
  Open("soap:Body");
}

void TSoapWriter::Open(std::string_view aName, std::string_view aNamespace) {
  fText += '<';
  fText += aName;
  if (!aNamespace.empty()) {
    fText += " xmlns=\"";
    fText += XmlEscape(aNamespace);
    fText += '"';
  }
  fText += '>';
  fOpen.emplace_back(aName);
}

void TSoapWriter::Close() {
  fText += "</" + fOpen.back() + ">";
  fOpen.pop_back();
}

void TSoapWriter::Element(std::string_view aName, std::string_view aText) {
  if (aText.empty()) return Empty(aName);
  fText += '<';
  fText += aName;
  fText += '>';
  fText += XmlEscape(aText);
  fText += "</";
  fText += aName;
  fText += '>';
}

void TSoapWriter::Empty(std::string_view aName) {
  fText += '<';
  fText += aName;
  fText += "/>";
}

std::string TSoapWriter::Finish() {
  while (!fOpen.empty()) Close();
  fText += "</soap:Envelope>";
  return std::move(fText);
}

TSoapAnswer::TSoapAnswer(const std::string& aText, std::string_view aName, std::string_view aNamespace) {
  auto parsed = Parse(fDocument, aText);
  if (!parsed)
    throw TNAVAnswerError(std::string("The answer of the NAV web service is not valid XML: ") + parsed.description() +
                          " at offset " + std::to_string(parsed.offset));
  pugi::xml_node envelope = fDocument.document_element();
  if (LocalName(envelope) != "Envelope" || NamespaceOf(envelope) != EnvelopeNamespace)
    throw TNAVAnswerError("The answer of the NAV web service is not a SOAP 1.1 envelope (root element \"" +
                          std::string(envelope.name()) + "\")");
  pugi::xml_node body = Child(envelope, "Body");
  if (!body || NamespaceOf(body) != EnvelopeNamespace)
    throw TNAVAnswerError("The answer of the NAV web service has no SOAP body");
  pugi::xml_node result = FirstElement(body);
  if (LocalName(result) == "Fault" && NamespaceOf(result) == EnvelopeNamespace) RaiseFault(result);
  if (LocalName(result) != aName || NamespaceOf(result) != aNamespace)
    throw TNAVAnswerError("The answer of the NAV web service holds \"" + std::string(result.name()) +
                          "\" instead of \"" + std::string(aName) + "\" in \"" + std::string(aNamespace) + "\"");
  fResult = result;
}

std::string_view LocalName(pugi::xml_node aNode) {
  std::string_view name = aNode.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node aNode) {
  std::string_view name = aNode.name();
  auto colon = name.find(':');
  std::string attribute = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node node = aNode; node && node.type() == pugi::node_element; node = node.parent())
    if (pugi::xml_attribute declaration = node.attribute(attribute.c_str())) return declaration.value();
  return {};
}

pugi::xml_node Child(pugi::xml_node aNode, std::string_view aLocalName) {
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_element && LocalName(child) == aLocalName) return child;
  return {};
}

std::string Text(pugi::xml_node aNode) {
  std::string text;
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return text;
}

std::string ChildText(pugi::xml_node aNode, std::string_view aLocalName) { return Text(Child(aNode, aLocalName)); }

int ChildInt(pugi::xml_node aNode, std::string_view aLocalName) {
  std::string text = ChildText(aNode, aLocalName);
  std::string_view digits = text;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) digits.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

std::string SoapCall(const TNAVEndpoint& aEndpoint, std::string_view aSOAPAction, const std::string& aEnvelope) {
  TNAVHttpAnswer answer = NAVHttpPost(aEndpoint, aSOAPAction, aEnvelope);
  if (answer.Status >= 200 && answer.Status < 300) return std::move(answer.Body);
  // NAV sends faults with status 500; a fault's own text tells the user more than the status. A 401 is a
  // rejected login whatever its body says, so that the login check can tell it from every other failure.
  pugi::xml_document document;
  if (answer.Status != 401 && !answer.Body.empty() && Parse(document, answer.Body))
    if (pugi::xml_node fault = FindFault(document)) RaiseFault(fault);
  std::string reason = answer.Reason.empty() ? "" : " " + answer.Reason;
  throw TNAVHttpError(answer.Status, "The NAV web service answered with HTTP status " +
                                         std::to_string(answer.Status) + reason + " (" + RedactURL(aEndpoint.URL) +
                                         ")");
}

}  // namespace Dynamics::NAV::Soap
