/*
 * Tests how RenderNAVControls turns a list of NAV controls into rows of a TTemplateBuilder page.
 * It covers the mapping of input type names, the order of the rows, where the focus lands, the
 * sound queued for a message, and how a print that cannot be done shows up as an error row.
 * AddControl builds, names and appends each control, so the order of the list is the order the
 * checks expect in the page.
 */
#include "app/RenderNAVControls.h"

#include <gtest/gtest.h>

namespace {

// Creates a T, sets its name and caption, moves it into aControls and returns a reference to it,
// so the caller can set one more field in the same statement.
template <typename T>
T& AddControl(TDynamicsNAVControls& aControls, const std::string& aName, const std::string& aCaption) {
  auto control = std::make_unique<T>();
  control->SetName(aName);
  control->SetCaption(aCaption);
  // Taken before the move, because after push_back the local unique_ptr is empty and dereferencing
  // it would fail.
  T& ref = *control;
  aControls.push_back(std::move(control));
  return ref;
}

}  // namespace

// "Dec" maps to tbitNumber, the names are matched regardless of letter case ("text"), and an empty
// name falls back to tbitText.
TEST(RenderNAVControls, InputTypes) {
  EXPECT_EQ(StrToInputType("Text"), tbitText);
  EXPECT_EQ(StrToInputType("Dec"), tbitNumber);
  EXPECT_EQ(StrToInputType("Date"), tbitDate);
  EXPECT_EQ(StrToInputType("Password"), tbitPassword);
  EXPECT_EQ(StrToInputType("text"), tbitText);
  EXPECT_EQ(StrToInputType(""), tbitText);
}

TEST(RenderNAVControls, RowsInOrderAndFocusOnTheFirstInputOrAction) {
  TDynamicsNAVControls controls;
  AddControl<TDynamicsNAVControlHeader>(controls, "h", "Kopf").SetClass("big");
  AddControl<TDynamicsNAVControlLabel>(controls, "l", "Lieferant").SetValue("<Fabrikam>");
  AddControl<TDynamicsNAVControlAction>(controls, "ok", "OK").SetValue("1");
  AddControl<TDynamicsNAVControlInput>(controls, "menge", "Menge").SetInputType("Dec");
  AddControl<TDynamicsNAVControlMessage>(controls, "m", "Achtung").SetMsgType("warning");
  TTemplateBuilder page;
  // With this set, the input row is expected to carry type="number", which the search below takes
  // from "Dec".
  page.HandleInputTypes = true;
  RenderNAVControls(page, controls, {});
  EXPECT_EQ(page.Focus, "ok");  // an action first takes the focus, so Enter presses it
  const std::string& rows = page.Tpl();
  // Each find gives the position of one control's markup; the label's value is expected
  // HTML-escaped, and the action's name is expected to carry its value in brackets, as in "ok[1]".
  size_t header = rows.find("class=\"section big\">Kopf<");
  size_t label = rows.find("<strong>&lt;Fabrikam&gt;</strong>");
  size_t button = rows.find("name=\"ok[1]\" id=\"ok\"");
  size_t input = rows.find("name=\"menge\" id=\"menge\" type=\"number\"");
  size_t message = rows.find("<div class=\"warning\">Achtung</div>");
  // Only the message is asserted to be found; a missing earlier row gives npos, the largest
  // size_t, which also makes the order check below fail.
  ASSERT_NE(message, std::string::npos);
  EXPECT_TRUE(header < label && label < button && button < input && input < message) << rows;
  // A warning message is expected to queue its own sound in the page's audio part.
  EXPECT_NE(page.Audio().find("/r/msg-warning.wav"), std::string::npos);
}

// With no input and no action to take it, the focus set before rendering must stay as it was.
TEST(RenderNAVControls, LabelsOnlyLeaveTheFocusAlone) {
  TDynamicsNAVControls controls;
  AddControl<TDynamicsNAVControlLabel>(controls, "l", "Nur Text");
  TTemplateBuilder page;
  page.Focus = "preset";
  RenderNAVControls(page, controls, {});
  EXPECT_EQ(page.Focus, "preset");
}

TEST(RenderNAVControls, FailedPrintBecomesAnErrorRowNamingFileAndPrinter) {
  TDynamicsNAVControls controls;
  auto& print = AddControl<TDynamicsNAVControlPrint>(controls, "p", "Etikett");
  print.SetPDFFileName("/nonexistent/label.pdf");
  print.SetPrinterName("NoSuchPrinter");
  AddControl<TDynamicsNAVControlAction>(controls, "back", "Zur\u00FCck");
  TTemplateBuilder page;
  RenderNAVControls(page, controls, {});
  // The error text is expected HTML-escaped, with the quotes and the umlaut written as entities.
  EXPECT_NE(page.Tpl().find("<div class=\"error\">Ausdruck der PDF-Datei &quot;/nonexistent/label.pdf&quot; auf Drucker "
                            "&quot;NoSuchPrinter&quot; nicht m&ouml;glich!</div>"),
            std::string::npos)
      << page.Tpl();
  // The error row must come before the next action's row, so it stands where the print control
  // was.
  EXPECT_LT(page.Tpl().find("Ausdruck"), page.Tpl().find("name=\"back\""));
}
