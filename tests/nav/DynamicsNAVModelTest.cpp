// The client's own logic without a server: addresses, variables, the conversion of NAV's records into the
// control model, and the choice of the authentication scheme.
#include <gtest/gtest.h>

#include "nav/DynamicsNAV.h"

using namespace Dynamics::NAV;

namespace {

TEST(NAVModel, BuildURI) {
  struct {
    const char* Base;
    const char* Company;
    const char* Name;
    const char* Handheld;
    const char* System;
    const char* Stored;
  } cases[] = {
      {"http://nav:7047/DynamicsNAV/WS", "C", "H", "http://nav:7047/DynamicsNAV/WS/C/Codeunit/H",
       "http://nav:7047/DynamicsNAV/WS/SystemService", "http://nav:7047/DynamicsNAV/WS/"},
      {"http://nav/WS/", "CRONUS AG", "Handheld", "http://nav/WS/CRONUS AG/Codeunit/Handheld",
       "http://nav/WS/SystemService", "http://nav/WS/"},
      {"", "C", "H", "/C/Codeunit/H", "/SystemService", "/"},
      // Values are inserted as they stand, each placeholder replaced once, in the order base, name, company.
      {"http://nav/%name%/", "%company%", "X", "http://nav/X/%company%/Codeunit/%name%", "http://nav/X/SystemService",
       "http://nav/%name%/"},
  };
  for (const auto& c : cases) {
    TDynamicsNAV nav;
    nav.SetWebserviceURI(c.Base);
    nav.SetDefaultCompanyName(c.Company);
    nav.SetWebserviceName(c.Name);
    EXPECT_EQ(nav.BuildURI(dnsHandheld), c.Handheld);
    EXPECT_EQ(nav.BuildURI(dnsSystemService), c.System);
    EXPECT_EQ(nav.WebserviceURI(), c.Stored);
  }
}

TEST(NAVModel, VariablesFromLines) {
  auto variables = NAVVariables({"barcode=\x1D" "01\x1D" "10=x\x1D", "leer=", "ohne", "=wert", "a=b=c",
                                 std::string("iso=[)>\x1E" "06\x1D" "P1\x1E\x04\t\r\n\x7F")});
  ASSERT_EQ(variables.size(), 6u);
  EXPECT_EQ(variables[0].Name_, "barcode");
  EXPECT_EQ(variables[0].Text, "[GS]01[GS]10=x[GS]");
  EXPECT_EQ(variables[5].Text, "[)>[RS]06[GS]P1[RS][EOT]\t\r\n\x7F");
  EXPECT_EQ(variables[1].Name_, "leer");
  EXPECT_EQ(variables[1].Text, "");
  EXPECT_EQ(variables[2].Name_, "");
  EXPECT_EQ(variables[2].Text, "");
  EXPECT_EQ(variables[3].Name_, "");
  EXPECT_EQ(variables[3].Text, "wert");
  EXPECT_EQ(variables[4].Name_, "a");
  EXPECT_EQ(variables[4].Text, "b=c");
}

TEST(NAVModel, AppType) {
  EXPECT_EQ(NAVAppType("Group"), dnatGroup);
  EXPECT_EQ(NAVAppType("group"), dnatApp);
  EXPECT_EQ(NAVAppType("Application"), dnatApp);
  EXPECT_EQ(NAVAppType(""), dnatApp);
}

Handheld::Control Record(const char* aType, const char* aName, Handheld::Array_Of_Property aProperties = {}) {
  Handheld::Control control;
  control.Type_ = aType;
  control.Name_ = aName;
  control.Caption = std::string("Caption ") + aName;
  if (!aProperties.empty()) control.SetProperties(std::move(aProperties));
  return control;
}

TEST(NAVModel, ControlsOfKnownKindsKeepTheirOrder) {
  Handheld::Controls screens = {
      Record("Header", "h", {{"Class", "big"}}),
      Record("Image", "bild"),
      Record("Label", "l", {{"ShowValue", "true"}, {"Value", "42"}}),
      Record("header", "lower"),
      Record("Input", "i", {{"Type", "Dec"}, {"Value", "1"}, {"Value", "2"}, {"", "ignored"}, {"Class", "c"}}),
      Record("Action", "a", {{"Value", "OK"}}),
      Record("Message", "m", {{"MsgType", "warning"}, {"Type", "not mine"}}),
      Record("Print", "p", {{"PDFFn", "/tmp/a.pdf"}, {"PrinterName", "PDF"}, {"FitPage", "1"}}),
      Record("Label", "l2", {{"ShowValue", "1"}, {"showvalue", "0"}}),
  };
  TDynamicsNAVAppResult result;
  FillNAVAppResult(result, screens, {});
  const auto& controls = result.Controls();
  ASSERT_EQ(controls.size(), 7u);
  std::vector<TDynamicsNAVControlType> kinds;
  for (const auto& control : controls) kinds.push_back(control->Typ());
  EXPECT_EQ(kinds, (std::vector{dnctHeader, dnctLabel, dnctInput, dnctAction, dnctMessage, dnctPrint, dnctLabel}));

  EXPECT_EQ(controls[0]->Name(), "h");
  EXPECT_EQ(controls[0]->Caption(), "Caption h");
  EXPECT_EQ(controls[0]->Class(), "big");
  auto& label = dynamic_cast<TDynamicsNAVControlLabel&>(*controls[1]);
  EXPECT_FALSE(label.ShowValue());  // only "1" is true
  EXPECT_EQ(label.Value(), "42");
  auto& input = dynamic_cast<TDynamicsNAVControlInput&>(*controls[2]);
  EXPECT_EQ(input.InputType(), "Dec");
  EXPECT_EQ(input.Value(), "2");  // the later property wins
  EXPECT_EQ(input.Class(), "c");
  EXPECT_EQ(dynamic_cast<TDynamicsNAVControlAction&>(*controls[3]).Value(), "OK");
  EXPECT_EQ(dynamic_cast<TDynamicsNAVControlMessage&>(*controls[4]).MsgType(), "warning");
  auto& print = dynamic_cast<TDynamicsNAVControlPrint&>(*controls[5]);
  EXPECT_EQ(print.PDFFileName(), "/tmp/a.pdf");
  EXPECT_EQ(print.PrinterName(), "PDF");
  EXPECT_TRUE(print.FitPage());
  EXPECT_TRUE(dynamic_cast<TDynamicsNAVControlLabel&>(*controls[6]).ShowValue());  // names compare exactly
}

TEST(NAVModel, AudiosAreJoinedIntoOne) {
  struct {
    std::vector<std::string> Texts;
    std::vector<std::string> Expected;
  } cases[] = {
      {{"A", "B"}, {"AB"}},
      {{"Bitte ", "", "scannen."}, {"Bitte scannen."}},
      {{"", ""}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Handheld::Audios audios;
    int entry = 0;
    for (const auto& text : c.Texts) audios.push_back({++entry, text});
    TDynamicsNAVAppResult result;
    FillNAVAppResult(result, {}, audios);
    std::vector<std::string> speeches;
    for (const auto& audio : result.Audios()) speeches.push_back(audio.Speech());
    EXPECT_EQ(speeches, c.Expected);
  }
}

TEST(NAVModel, CommaText) {
  EXPECT_EQ(NAVCommaText({}), "");
  EXPECT_EQ(NAVCommaText({"a=1", "b=2"}), "a=1,b=2");
  EXPECT_EQ(NAVCommaText({"a=x y", "b=1,2", "c=\"q\"", "d=\x1D", "ä=ö"}),
            "\"a=x y\",\"b=1,2\",\"c=\"\"q\"\"\",\"d=\x1D\",ä=ö");
}

TEST(NAVModel, AuthSchemeIsChosenByOurOrder) {
  using S = TNAVAuthScheme;
  struct {
    std::vector<std::string> Challenges;
    std::vector<S> Expected;
  } cases[] = {
      {{"Basic realm=\"NAV\"", "Digest realm=\"NAV\", qop=\"auth\", nonce=\"abc\"", "NTLM"}, {S::NTLM, S::Digest, S::Basic}},
      {{"Negotiate, NTLM"}, {S::Negotiate, S::NTLM}},
      {{"Digest realm=\"a, Basic b\", nonce=\"x\", algorithm=MD5"}, {S::Digest}},
      {{"Digest realm=\"a\", algorithm=Basic, qop=NTLM"}, {S::Digest}},  // unquoted values are no schemes
      {{"NTLM TlRMTVNTUAACAAAADAAMADAAAAA=="}, {S::NTLM}},
      {{"negotiate"}, {S::Negotiate}},
      {{"Bearer realm=\"x\"", "Kerberos"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(OfferedAuthSchemes(c.Challenges), c.Expected) << c.Challenges[0];
}

TEST(NAVModel, URLsOnTheWireAndInLogs) {
  EXPECT_EQ(EscapeURL("http://nav:7047/WS/CRONUS AG/Codeunit/Handheld"),
            "http://nav:7047/WS/CRONUS%20AG/Codeunit/Handheld");
  EXPECT_EQ(EscapeURL("http://nav/WS/Müller & Co #1/Codeunit/H%20x"),
            "http://nav/WS/M%C3%BCller%20&%20Co%20%231/Codeunit/H%20x");
  EXPECT_EQ(RedactURL("http://user:secret@nav:7047/WS/"), "http://user@nav:7047/WS/");
  EXPECT_EQ(RedactURL("http://nav:7047/WS/a@b:c"), "http://nav:7047/WS/a@b:c");
  EXPECT_EQ(RedactURL("/SystemService"), "/SystemService");
}

}  // namespace
