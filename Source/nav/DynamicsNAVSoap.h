// SOAP 1.1 document/literal messages for NAV's web services: writing a request envelope, reading an answer
// by local element names (whatever prefixes NAV chooses), and one call over HTTP.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "nav/DynamicsNAVHttp.h"

namespace Dynamics::NAV::Soap {

inline constexpr std::string_view EnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// The ASCII name of a control character that XML 1.0 cannot carry ("NUL" … "US", e.g. "RS" for 0x1E); empty
// for every other character, TAB, LF and CR included.
std::string_view ControlCharacterName(unsigned char aCharacter);
// aText with every such control character replaced by "[" + its name + "]" (a scanned GS becomes "[GS]").
std::string ReplaceControlCharacters(std::string_view aText);

// Text escaped for element content: & < > and " as entities; tabs, line ends and every other character
// kept, except the control characters XML cannot carry, which become "[" + their name + "]"
// (ReplaceControlCharacters), and invalid UTF-8, which becomes U+FFFD.
std::string XmlEscape(std::string_view aText);

// Writes one request envelope: <?xml?><soap:Envelope><soap:Body>, the elements, and the closing tags.
class TSoapWriter {
 public:
  TSoapWriter();
  // Opens <aName> (with xmlns="aNamespace" when given).
  void Open(std::string_view aName, std::string_view aNamespace = {});
  void Close();
  // <aName>escaped text</aName>, or <aName/> for an empty text.
  void Element(std::string_view aName, std::string_view aText);
  // An element without content: <aName/>.
  void Empty(std::string_view aName);
  // Closes whatever is open and returns the message.
  std::string Finish();

 private:
  std::string fText;
  std::vector<std::string> fOpen;
};

// The answer element of a successful call. Raises TNAVSoapFault for a fault, TNAVAnswerError when the text is
// not a SOAP envelope or the body does not hold aName in aNamespace.
class TSoapAnswer {
 public:
  TSoapAnswer(const std::string& aText, std::string_view aName, std::string_view aNamespace);
  pugi::xml_node Result() const { return fResult; }

 private:
  pugi::xml_document fDocument;
  pugi::xml_node fResult;
};

// Element name without its prefix.
std::string_view LocalName(pugi::xml_node aNode);
// Namespace URI of an element, resolved from the xmlns declarations in scope.
std::string NamespaceOf(pugi::xml_node aNode);
// First child element of that local name (any namespace); empty node when missing.
pugi::xml_node Child(pugi::xml_node aNode, std::string_view aLocalName);
// All text of an element (text and CDATA children joined).
std::string Text(pugi::xml_node aNode);
// Text of the first child element of that local name; empty when missing.
std::string ChildText(pugi::xml_node aNode, std::string_view aLocalName);
// Integer of the first child element of that local name; 0 when missing or not a number.
int ChildInt(pugi::xml_node aNode, std::string_view aLocalName);

// Calls the function: HTTP POST of aEnvelope, and the answer text of a successful call. A SOAP fault raises
// TNAVSoapFault (whatever the status but 401), another HTTP error status TNAVHttpError carrying the status.
std::string SoapCall(const TNAVEndpoint& aEndpoint, std::string_view aSOAPAction, const std::string& aEnvelope);

}  // namespace Dynamics::NAV::Soap
