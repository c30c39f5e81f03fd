// The SOAP messages of the Handheld and system services: exact request texts, and answers read whatever
// prefixes NAV uses.
#include <gtest/gtest.h>

#include "nav/DynamicsNAVErrors.h"
#include "nav/DynamicsNAVHandheld.h"
#include "nav/DynamicsNAVSoap.h"
#include "nav/DynamicsNAVSystemService.h"

using namespace Dynamics::NAV;

namespace {

// Every request is compared byte for byte with this fixed head and the tail below, so the writers
// must emit the XML declaration, the envelope and the body with no whitespace between them.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
const std::string kTail = "</soap:Body></soap:Envelope>";

// One request to check: Name labels a failure, Actual is built by the writer when the array is set
// up, and Expected holds only the body content, without head or tail.
struct TRequestCase {
  const char* Name;
  std::string Actual;
  std::string Expected;
};

// Empty values become self-closing elements such as groupCode and an empty Variable's Name and
// Text. Companies, by contrast, is expected with an open and close pair. Of the characters in the
// group code, ampersand, less-than, greater-than and double quote each become an entity, while a
// non-ASCII letter passes through unchanged.
TEST(NAVMessages, RequestsAreExactlyAsTheContractSays) {
  const TRequestCase cases[] = {
      {"SessionInit", Handheld::WriteSessionInit(Handheld::NullSessionID),
       "<SessionInit xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"
       "<sessionID>{00000000-0000-0000-0000-000000000000}</sessionID></SessionInit>"},
      {"SessionClose", Handheld::WriteSessionClose("{5A}"),
       "<SessionClose xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><sessionID>{5A}</sessionID>"
       "</SessionClose>"},
      {"AppsGet top level", Handheld::WriteAppsGet("{5A}", ""),
       "<AppsGet xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><sessionID>{5A}</sessionID>"
       "<groupCode/><apps/><ownerGroupDesc/><ownerGroupGroupCode/><standardAppCode/></AppsGet>"},
      {"AppsGet escapes", Handheld::WriteAppsGet("{5A}", "A&B<C>\"D\""),
       "<AppsGet xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><sessionID>{5A}</sessionID>"
       "<groupCode>A&amp;B&lt;C&gt;&quot;D&quot;</groupCode><apps/><ownerGroupDesc/><ownerGroupGroupCode/>"
       "<standardAppCode/></AppsGet>"},
      {"AppRequest without variables", Handheld::WriteAppRequest("{5A}", "WE", {}),
       "<AppRequest xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><sessionID>{5A}</sessionID>"
       "<appCode>WE</appCode><variables/><screens/><audios/></AppRequest>"},
      {"AppRequest with variables", Handheld::WriteAppRequest("{5A}", "WE", {{"menge", "5"}, {"", ""}, {"a", "<ü>"}}),
       "<AppRequest xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><sessionID>{5A}</sessionID>"
       "<appCode>WE</appCode><variables>"
       "<Variable xmlns=\"urn:microsoft-dynamics-nav/xmlports/mde-server-variables\"><Name>menge</Name><Text>5</Text>"
       "</Variable>"
       "<Variable xmlns=\"urn:microsoft-dynamics-nav/xmlports/mde-server-variables\"><Name/><Text/></Variable>"
       "<Variable xmlns=\"urn:microsoft-dynamics-nav/xmlports/mde-server-variables\"><Name>a</Name>"
       "<Text>&lt;ü&gt;</Text></Variable>"
       "</variables><screens/><audios/></AppRequest>"},
      {"Companies", SystemService::WriteCompanies(),
       "<Companies xmlns=\"urn:microsoft-dynamics-schemas/nav/system/\"></Companies>"},
  };
  // Wrapping Expected in head and tail here checks the envelope once for every case, and the case
  // name tells which writer failed.
  for (const auto& c : cases) EXPECT_EQ(c.Actual, kHead + c.Expected + kTail) << c.Name;
}

// The action is the service namespace, a colon, then the operation name. The system namespace
// already ends in a slash, so its action holds "/:".
TEST(NAVMessages, SoapActions) {
  EXPECT_EQ(Handheld::SoapAction("SessionClose"), "urn:microsoft-dynamics-schemas/codeunit/Handheld:SessionClose");
  EXPECT_EQ(Handheld::SoapAction("AppRequest"), "urn:microsoft-dynamics-schemas/codeunit/Handheld:AppRequest");
  EXPECT_EQ(SystemService::SoapAction("Companies"), "urn:microsoft-dynamics-schemas/nav/system/:Companies");
}

// Tab, carriage return and line feed are the only control characters kept as they are.
TEST(NAVMessages, EscapingKeepsEveryCharacterNAVCanRead) {
  // The length 8 is passed because the text holds an embedded NUL, which would otherwise end the
  // string early. Each removed control character is replaced by its bracketed name, in the order
  // it appeared.
  EXPECT_EQ(Soap::XmlEscape("a\tb\r\nc"), "a\tb\r\nc");
  // XML 1.0 cannot carry other control characters at all, not even as references: they go by name.
  EXPECT_EQ(Soap::XmlEscape(std::string("x\x1Ey\x01\0\x1F\x04\x1D", 8)), "x[RS]y[SOH][NUL][US][EOT][GS]");
  // Valid multi-byte UTF-8, here umlauts and the euro sign, is left untouched.
  EXPECT_EQ(Soap::XmlEscape("Größe €"), "Größe €");
  // A byte that cannot start a character, and a lead byte cut off at the end, each become the
  // three-byte UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(Soap::XmlEscape("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");  // invalid UTF-8
}

// One AppRequest answer in three prefix styles: default namespaces, prefixes everywhere, and a mix.
const char* const kAppRequestAnswers[] = {
    R"(<?xml version="1.0" encoding="utf-8"?><Soap:Envelope xmlns:Soap="http://schemas.xmlsoap.org/soap/envelope/">
<Soap:Body><AppRequest_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld">
<screens>
  <Control xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-screens"><Level>1</Level><Name>kopf</Name>
    <Type>Header</Type><Caption>Wareneingang</Caption></Control>
  <Control xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-screens"><Level>2</Level><Name>menge</Name>
    <Type>Input</Type><Caption>Menge &amp; Preis</Caption>
    <Property><Name>Type</Name><Value>Dec</Value></Property>
    <Property><Name>Value</Name><Value>5</Value></Property>
    <Property><Name>Class</Name><Value>big</Value></Property></Control>
</screens>
<audios><Audio xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-audios"><EntryNo>1</EntryNo><Speech>A</Speech></Audio>
<Audio xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-audios"><EntryNo>2</EntryNo><Speech>B</Speech></Audio></audios>
</AppRequest_Result></Soap:Body></Soap:Envelope>)",
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<h:AppRequest_Result xmlns:h="urn:microsoft-dynamics-schemas/codeunit/Handheld"
   xmlns:c="urn:microsoft-dynamics-nav/xmlports/mde-server-screens" xmlns:a="urn:microsoft-dynamics-nav/xmlports/mde-server-audios">
<h:screens><c:Control><c:Level>1</c:Level><c:Name>kopf</c:Name><c:Type>Header</c:Type><c:Caption>Wareneingang</c:Caption></c:Control>
<c:Control><c:Level>2</c:Level><c:Name>menge</c:Name><c:Type>Input</c:Type><c:Caption><![CDATA[Menge & Preis]]></c:Caption>
<c:Property><c:Name>Type</c:Name><c:Value>Dec</c:Value></c:Property><c:Property><c:Name>Value</c:Name><c:Value>5</c:Value></c:Property>
<c:Property><c:Name>Class</c:Name><c:Value>big</c:Value></c:Property></c:Control></h:screens>
<h:audios><a:Audio><a:EntryNo>1</a:EntryNo><a:Speech>A</a:Speech></a:Audio><a:Audio><a:EntryNo>2</a:EntryNo><a:Speech>B</a:Speech></a:Audio></h:audios>
</h:AppRequest_Result></s:Body></s:Envelope>)",
    R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Header/><soapenv:Body>
<AppRequest_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><screens xmlns:x="urn:microsoft-dynamics-nav/xmlports/mde-server-screens">
<x:Control><Level>1</Level><x:Name>kopf</x:Name><Type>Header</Type><x:Caption>Wareneingang</x:Caption><x:Unknown>1</x:Unknown></x:Control>
<Control xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-screens"><Level>2</Level><Name>menge</Name><Type>Input</Type>
<Caption>Menge &amp; Preis</Caption><Property><Name>Type</Name><Value>Dec</Value></Property>
<Property><Name>Value</Name><Value>5</Value></Property><Property><Name>Class</Name><Value>big</Value></Property></Control>
<Other>ignored</Other></screens>
<audios><Audio xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-audios"><EntryNo>1</EntryNo><Speech>A</Speech></Audio>
<Audio xmlns="urn:microsoft-dynamics-nav/xmlports/mde-server-audios"><EntryNo>2</EntryNo><Speech>B</Speech></Audio></audios>
<extra/></AppRequest_Result></soapenv:Body></soapenv:Envelope>)",
};

// SCOPED_TRACE attaches the whole answer text to any failure, which shows which of the three
// styles broke. The readers must match elements by namespace, not by prefix. A caption in CDATA
// must read the same as one written with an entity. Unknown elements, such as the Unknown field,
// Other, extra and an empty SOAP header, must be skipped without error.
TEST(NAVMessages, AppRequestAnswerIsReadInEveryPrefixStyle) {
  for (const char* text : kAppRequestAnswers) {
    SCOPED_TRACE(text);
    Handheld::Controls screens;
    Handheld::Audios audios;
    Handheld::ReadAppRequest(text, screens, audios);
    ASSERT_EQ(screens.size(), 2u);
    // In the third style the first control's Level and Type carry the Handheld default namespace,
    // yet they must still be read.
    EXPECT_EQ(screens[0].Level, 1);
    EXPECT_EQ(screens[0].Name_, "kopf");
    EXPECT_EQ(screens[0].Type_, "Header");
    EXPECT_EQ(screens[0].Caption, "Wareneingang");
    // A control with no Property elements reports none specified and gives an empty list.
    EXPECT_FALSE(screens[0].PropertySpecified());
    EXPECT_TRUE(screens[0].Properties().empty());
    EXPECT_EQ(screens[1].Caption, "Menge & Preis");
    EXPECT_TRUE(screens[1].PropertySpecified());
    ASSERT_EQ(screens[1].Properties().size(), 3u);
    EXPECT_EQ(screens[1].Properties()[0].Name_, "Type");
    EXPECT_EQ(screens[1].Properties()[1].Value, "5");
    EXPECT_EQ(screens[1].Properties()[2].Name_, "Class");
    ASSERT_EQ(audios.size(), 2u);
    EXPECT_EQ(audios[1].EntryNo, 2);
    EXPECT_EQ(audios[1].Speech, "B");
  }
}

// Both lists start with one element each, so their being empty afterwards shows that the reader
// replaces its outputs rather than appending to them. This holds even when the audios element is
// missing entirely.
TEST(NAVMessages, MissingAndEmptyPartsGiveEmptyValues) {
  const std::string envelope = "<Soap:Envelope xmlns:Soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><Soap:Body>";
  const std::string end = "</Soap:Body></Soap:Envelope>";
  Handheld::Controls screens(1);
  Handheld::Audios audios(1);
  Handheld::ReadAppRequest(envelope + "<AppRequest_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"
                                      "<screens/></AppRequest_Result>" + end,
                           screens, audios);
  EXPECT_TRUE(screens.empty());
  EXPECT_TRUE(audios.empty());

  // A control without fields, and an item in a foreign namespace (ignored).
  Handheld::ReadAppRequest(envelope + "<AppRequest_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"
                                      "<screens><Control xmlns=\"urn:microsoft-dynamics-nav/xmlports/mde-server-screens\"/>"
                                      "<Control xmlns=\"urn:other\"><Type>Header</Type></Control></screens>"
                                      "<audios/></AppRequest_Result>" + end,
                           screens, audios);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].Level, 0);
  EXPECT_EQ(screens[0].Name_, "");
  EXPECT_EQ(screens[0].Type_, "");

  // The three strings start as "x" so the test can prove that missing description and group
  // elements overwrite them with empty text, not leave them as they were.
  Handheld::Apps apps;
  std::string desc = "x", group = "x", standard = "x";
  Handheld::ReadAppsGet(envelope + "<AppsGet_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"
                                   "<apps><App xmlns=\"urn:microsoft-dynamics-nav/xmlports/mde-server-apps\">"
                                   "<Code>WE</Code></App></apps><standardAppCode>INV</standardAppCode></AppsGet_Result>" + end,
                        apps, desc, group, standard);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].Type_, "");
  EXPECT_EQ(apps[0].Code, "WE");
  EXPECT_EQ(desc, "");
  EXPECT_EQ(group, "");
  EXPECT_EQ(standard, "INV");

  // An empty Companies result gives an empty list. Each repeated return_value becomes one entry,
  // in document order, with inner spaces kept.
  EXPECT_TRUE(SystemService::ReadCompanies(envelope + "<Companies_Result xmlns=\"urn:microsoft-dynamics-schemas/nav/system/\"/>" + end).empty());
  EXPECT_EQ(SystemService::ReadCompanies(envelope + "<Companies_Result xmlns=\"urn:microsoft-dynamics-schemas/nav/system/\">"
                                                    "<return_value>A</return_value><return_value>B C</return_value></Companies_Result>" + end),
            (std::vector<std::string>{"A", "B C"}));
  EXPECT_EQ(Handheld::ReadSessionInit(envelope + "<SessionInit_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\">"
                                                 "<sessionID>{42}</sessionID></SessionInit_Result>" + end),
            "{42}");
}

// The faultstring is entity-decoded and becomes what(), so the angle brackets come back. The
// faultcode is kept as written, prefix included, and its namespace is not resolved. Any reader
// raises this, here the SessionInit reader.
TEST(NAVMessages, FaultBecomesErrorWithItsText) {
  const std::string fault =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
      "<faultcode xmlns:a=\"urn:microsoft-dynamics-schemas/error\">a:Microsoft.Dynamics.Nav.Types.Exceptions.NavCSideException</faultcode>"
      "<faultstring xml:lang=\"de-DE\">Der Artikel &lt;4711&gt; existiert nicht.</faultstring></s:Fault></s:Body></s:Envelope>";
  try {
    Handheld::ReadSessionInit(fault);
    // Reached only if the reader returned normally.
    FAIL() << "no fault raised";
  } catch (const TNAVSoapFault& e) {
    EXPECT_STREQ(e.what(), "Der Artikel <4711> existiert nicht.");
    EXPECT_EQ(e.FaultCode(), "a:Microsoft.Dynamics.Nav.Types.Exceptions.NavCSideException");
  }
}

// Each case checks only that its message appears somewhere in the error text. Any exception other
// than TNAVAnswerError would escape the catch and fail the test.
TEST(NAVMessages, AnswersOutsideTheContractAreClearErrors) {
  const std::string valid =
      "<Soap:Envelope xmlns:Soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><Soap:Body>"
      "<AppsGet_Result xmlns=\"urn:microsoft-dynamics-schemas/codeunit/Handheld\"><apps/></AppsGet_Result>"
      "</Soap:Body></Soap:Envelope>";
  struct {
    std::string Answer;
    const char* Message;
  } cases[] = {
      {"", "not valid XML"},
      {"Service Unavailable", "not valid XML"},
      {valid.substr(0, valid.size() / 2), "not valid XML"},
      {"<html><body>Hallo</body></html>", "not a SOAP 1.1 envelope (root element \"html\")"},
      {"<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Body/></Envelope>", "not a SOAP 1.1 envelope"},
      {"<Soap:Envelope xmlns:Soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "has no SOAP body"},
      {valid, "holds \"AppsGet_Result\" instead of \"AppRequest_Result\""},
      {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>", "not a SOAP 1.1 envelope"},
  };
  for (const auto& c : cases) {
    Handheld::Controls screens;
    Handheld::Audios audios;
    try {
      Handheld::ReadAppRequest(c.Answer, screens, audios);
      // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run after one is
      // wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.Answer;
    } catch (const TNAVAnswerError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
