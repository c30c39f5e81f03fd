// What NAV says, as the rest of the service sees it: the application lists, the six control kinds of a screen,
// the texts to speak, and the conversions from and to NAV's SOAP records. The client (nav/DynamicsNAV.h) fills it;
// the application environment draws it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nav/DynamicsNAVHandheld.h"

// ---- Application lists ----

enum TDynamicsNAVAppType { dnatApp, dnatGroup };

class TDynamicsNAVApp {
 public:
  TDynamicsNAVApp() = default;
  TDynamicsNAVApp(TDynamicsNAVAppType aType, std::string aCode, std::string aDescription)
      : fType(aType), fCode(std::move(aCode)), fDescription(std::move(aDescription)) {}

  TDynamicsNAVAppType Typ() const { return fType; }
  void SetTyp(TDynamicsNAVAppType aValue) { fType = aValue; }
  const std::string& Code() const { return fCode; }
  void SetCode(std::string aValue) { fCode = std::move(aValue); }
  const std::string& Description() const { return fDescription; }
  void SetDescription(std::string aValue) { fDescription = std::move(aValue); }

 private:
  TDynamicsNAVAppType fType = dnatApp;
  std::string fCode;
  std::string fDescription;
};

// The entries of one level of the application list, in display order, and what NAV says about the level.
class TDynamicsNAVApps {
 public:
  void Add(TDynamicsNAVApp aApp) { fItems.push_back(std::move(aApp)); }
  std::size_t Count() const { return fItems.size(); }
  const TDynamicsNAVApp& operator[](std::size_t aIndex) const { return fItems[aIndex]; }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

  // Group to return to from the listed group; empty means the top level.
  const std::string& OwnerGroupGroupCode() const { return fOwnerGroupGroupCode; }
  void SetOwnerGroupGroupCode(std::string aValue) { fOwnerGroupGroupCode = std::move(aValue); }
  // Caption of the listed group; empty at the top level.
  const std::string& OwnerGroupDesc() const { return fOwnerGroupDesc; }
  void SetOwnerGroupDesc(std::string aValue) { fOwnerGroupDesc = std::move(aValue); }
  // Application to start at once after a login; empty for none.
  const std::string& StandardAppCode() const { return fStandardAppCode; }
  void SetStandardAppCode(std::string aValue) { fStandardAppCode = std::move(aValue); }

 private:
  std::vector<TDynamicsNAVApp> fItems;
  std::string fOwnerGroupGroupCode;
  std::string fOwnerGroupDesc;
  std::string fStandardAppCode;
};

// ---- Controls of a NAV screen ----

// The n-th value belongs to the n-th control kind text "Header", "Label", "Input", "Action", "Message", "Print".
enum TDynamicsNAVControlType { dnctHeader, dnctLabel, dnctInput, dnctAction, dnctMessage, dnctPrint };

// Base of the six control classes. Properties from NAV are applied by EvalProperty; names compare exactly,
// and a boolean property is true only for the value "1".
class TDynamicsNAVControl {
 public:
  virtual ~TDynamicsNAVControl() = default;

  // Applies one property; subclasses call this first, then look at their own names.
  virtual void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty);
  // Applies every property with a name, in order; later ones of the same name win.
  void EvalProperties(const Dynamics::NAV::Handheld::Array_Of_Property& aProperties);

  const std::string& Name() const { return fName; }
  void SetName(std::string aValue) { fName = std::move(aValue); }
  // The control kind.
  TDynamicsNAVControlType Typ() const { return fType; }
  const std::string& Caption() const { return fCaption; }
  void SetCaption(std::string aValue) { fCaption = std::move(aValue); }
  // Property "Class".
  const std::string& Class() const { return fClass; }
  void SetClass(std::string aValue) { fClass = std::move(aValue); }

 protected:
  explicit TDynamicsNAVControl(TDynamicsNAVControlType aType) : fType(aType) {}

 private:
  std::string fName;
  TDynamicsNAVControlType fType;
  std::string fCaption;
  std::string fClass;
};

class TDynamicsNAVControlHeader : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlHeader() : TDynamicsNAVControl(dnctHeader) {}
};

class TDynamicsNAVControlLabel : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlLabel() : TDynamicsNAVControl(dnctLabel) {}
  void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty) override;

  bool ShowValue() const { return fShowValue; }  // "ShowValue"
  void SetShowValue(bool aValue) { fShowValue = aValue; }
  const std::string& Value() const { return fValue; }  // "Value"
  void SetValue(std::string aValue) { fValue = std::move(aValue); }

 private:
  bool fShowValue = false;
  std::string fValue;
};

class TDynamicsNAVControlInput : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlInput() : TDynamicsNAVControl(dnctInput) {}
  void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty) override;

  const std::string& Value() const { return fValue; }  // "Value"
  void SetValue(std::string aValue) { fValue = std::move(aValue); }
  const std::string& InputType() const { return fInputType; }  // "Type": the input type text
  void SetInputType(std::string aValue) { fInputType = std::move(aValue); }

 private:
  std::string fValue;
  std::string fInputType;
};

class TDynamicsNAVControlAction : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlAction() : TDynamicsNAVControl(dnctAction) {}
  void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty) override;

  const std::string& Value() const { return fValue; }  // "Value"
  void SetValue(std::string aValue) { fValue = std::move(aValue); }

 private:
  std::string fValue;
};

class TDynamicsNAVControlMessage : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlMessage() : TDynamicsNAVControl(dnctMessage) {}
  void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty) override;

  const std::string& MsgType() const { return fMsgType; }  // "MsgType": the message type
  void SetMsgType(std::string aValue) { fMsgType = std::move(aValue); }

 private:
  std::string fMsgType;
};

class TDynamicsNAVControlPrint : public TDynamicsNAVControl {
 public:
  TDynamicsNAVControlPrint() : TDynamicsNAVControl(dnctPrint) {}
  void EvalProperty(const Dynamics::NAV::Handheld::Property_& aProperty) override;

  const std::string& PDFFileName() const { return fPDFFileName; }  // "PDFFn"
  void SetPDFFileName(std::string aValue) { fPDFFileName = std::move(aValue); }
  const std::string& PrinterName() const { return fPrinterName; }  // "PrinterName"
  void SetPrinterName(std::string aValue) { fPrinterName = std::move(aValue); }
  bool FitPage() const { return fFitPage; }  // "FitPage"
  void SetFitPage(bool aValue) { fFitPage = aValue; }

 private:
  std::string fPDFFileName;
  std::string fPrinterName;
  bool fFitPage = false;
};

class TDynamicsNAVAudio {
 public:
  TDynamicsNAVAudio() = default;
  explicit TDynamicsNAVAudio(std::string aSpeech) : fSpeech(std::move(aSpeech)) {}
  const std::string& Speech() const { return fSpeech; }
  void SetSpeech(std::string aValue) { fSpeech = std::move(aValue); }

 private:
  std::string fSpeech;
};

using TDynamicsNAVControls = std::vector<std::unique_ptr<TDynamicsNAVControl>>;
using TDynamicsNAVAudios = std::vector<TDynamicsNAVAudio>;

// The next screen of an application step: its controls in display order and at most one text to speak.
class TDynamicsNAVAppResult {
 public:
  TDynamicsNAVControls& Controls() { return fControls; }
  const TDynamicsNAVControls& Controls() const { return fControls; }
  TDynamicsNAVAudios& Audios() { return fAudios; }
  const TDynamicsNAVAudios& Audios() const { return fAudios; }

 private:
  TDynamicsNAVControls fControls;
  TDynamicsNAVAudios fAudios;
};

// ---- Conversions between NAV's records and the model (used by the client) ----

// One Variable per line: the text before the first "=" and after it (none: both empty); in the text every group
// separator (character 29) becomes "[GS]".
Dynamics::NAV::Handheld::Variables NAVVariables(const std::vector<std::string>& aLines);
// The lines with the values of the named variables (any letter case) replaced by "***", for the trace.
std::vector<std::string> MaskNAVVariables(const std::vector<std::string>& aLines,
                                          const std::vector<std::string>& aSecretNames);
// "Group" (exactly) is a group, anything else an application.
TDynamicsNAVAppType NAVAppType(std::string_view aType);
// A new control of that kind text, nullptr for an unknown one.
std::unique_ptr<TDynamicsNAVControl> CreateNAVControl(std::string_view aType);
// Appends the known controls (unknown kinds dropped) and one audio of all speech texts joined (none if empty).
void FillNAVAppResult(TDynamicsNAVAppResult& aResult, const Dynamics::NAV::Handheld::Controls& aScreens,
                      const Dynamics::NAV::Handheld::Audios& aAudios);
// The lines as one comma-separated text; an entry with a blank or control character, a comma or a double quote
// is enclosed in double quotes with inner quotes doubled.
std::string NAVCommaText(const std::vector<std::string>& aLines);
