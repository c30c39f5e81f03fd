/*
 * Turns the controls of one NAV answer into page rows in NAV's order, with one builder call per
 * kind of control. A print control prints its PDF on the server as it is met, and NAV's speech
 * texts are added after all rows. StrToInputType maps NAV's input type text. PasswordInputNames
 * uses the same mapping to find the password fields, which the environment keeps from one step to
 * the next.
 */
#include "app/RenderNAVControls.h"

#include "output/PDFPrint.h"

// Exact, case-sensitive match: "password" or "Text" both yield tbitText.
TTemplateBuilderInputType StrToInputType(const std::string& aType) {
  if (aType == "Dec") return tbitNumber;
  if (aType == "Date") return tbitDate;
  if (aType == "Password") return tbitPassword;
  return tbitText;
}

std::vector<std::string> PasswordInputNames(const TDynamicsNAVControls& aControls) {
  std::vector<std::string> names;
  // Only inputs count: one input of type "Password" and one of type "Dec" give a single name.
  for (const auto& control : aControls)
    if (control->Typ() == dnctInput &&
        StrToInputType(static_cast<const TDynamicsNAVControlInput&>(*control).InputType()) == tbitPassword)
      names.push_back(control->Name());
  return names;
}

namespace {

void Print(TTemplateBuilder& aPage, const TDynamicsNAVControlPrint& aPrint) {
  // Every print is fitted to the paper: NAV's documents are laid out for the label printers' sizes.
  if (PDFPrint(aPrint.PDFFileName(), aPrint.PrinterName(), true)) return;
  // A failed print adds an error row instead, and the screen still renders.
  aPage.Msg("error", "Ausdruck der PDF-Datei \"" + aPrint.PDFFileName() + "\" auf Drucker \"" + aPrint.PrinterName() +
                         "\" nicht m\u00F6glich!");
}

}  // namespace

void RenderNAVControls(TTemplateBuilder& aPage, const TDynamicsNAVControls& aControls,
                       const TDynamicsNAVAudios& aAudios) {
  // Only the first input or action takes the focus; later ones leave it as set.
  bool focusFree = true;
  auto takeFocus = [&](const std::string& aName) {
    if (focusFree) aPage.Focus = aName;
    focusFree = false;
  };
  for (const auto& control : aControls) {
    const TDynamicsNAVControl& base = *control;
    // A control whose type is not listed below adds no row.
    switch (base.Typ()) {
      case dnctHeader:
        aPage.Header(base.Caption(), base.Class());
        break;
      case dnctLabel:
        aPage.Text(base.Caption(), static_cast<const TDynamicsNAVControlLabel&>(base).Value(), true, base.Class());
        break;
      case dnctInput: {
        const auto& input = static_cast<const TDynamicsNAVControlInput&>(base);
        aPage.Input(base.Caption(), base.Name(), input.Value(), StrToInputType(input.InputType()), base.Class());
        takeFocus(base.Name());
        break;
      }
      case dnctAction:
        aPage.Button(base.Caption(), base.Name(), static_cast<const TDynamicsNAVControlAction&>(base).Value(),
                     base.Class());
        takeFocus(base.Name());
        break;
      case dnctMessage:
        aPage.Msg(static_cast<const TDynamicsNAVControlMessage&>(base).MsgType(), base.Caption(), base.Class());
        break;
      case dnctPrint:
        Print(aPage, static_cast<const TDynamicsNAVControlPrint&>(base));
        break;
    }
  }
  // Speech comes after all rows, in NAV's order.
  for (const auto& audio : aAudios) aPage.Speech(audio.Speech());
}
