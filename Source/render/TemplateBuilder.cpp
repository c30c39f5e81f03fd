/*
 * Collects one screen as HTML. Each row method appends a table row to fTpl, while Msg, Speech and
 * AddAudio append autoplay audio elements to fAudio. Render adds the ready sound when no other
 * sound is queued and renders one shared body template, whose triple-brace tags insert both
 * strings unescaped. It then empties both buffers for the next page. Speech and ImageQRCode first
 * write a file into the temporary folder and link it under /t/.
 */
#include "render/TemplateBuilder.h"

#include "host/Platform.h"
#include "output/AudioSpeech.h"
#include "setup/QRCode.h"

#include "render/Mustache.h"

namespace {

// The one body of every screen. The rows go in as values, so nothing a row holds can be read as
// a tag, and the template is parsed once for all pages.
const char* const kBody =
    "{{> header}}\n"
    "    <form method=\"{{method}}\">\n"
    "      <table>\n"
    "{{{Audio}}}{{{Tpl}}}      </table>\n"
    "    </form>\n"
    "{{> footer}}\n";

// Escape for values that the rows place in attributes or text.
std::string Esc(const std::string& aValue) { return TMustache::Escape(aValue); }

// Example: ("msg", "big") gives "msg big", and an empty class gives just "msg". Callers escape the
// joined result.
std::string JoinClass(const std::string& aBase, const std::string& aClass) {
  return aClass.empty() ? aBase : aBase + " " + aClass;
}

// tbitText falls through to the final return, which also catches any value outside the enum.
const char* InputTypeText(TTemplateBuilderInputType aType) {
  switch (aType) {
    case tbitNumber: return "number";
    case tbitDate: return "date";
    case tbitPassword: return "password";
    case tbitText: break;
  }
  return "text";
}

}  // namespace

// The caption goes through HTMLEncode, so the table letters become named entities, while the class
// goes only through Esc.
void TTemplateBuilder::Header(const std::string& aCaption, const std::string& aClass) {
  fTpl += "        <tr><td colspan=\"2\" class=\"" + Esc(JoinClass("section", aClass)) + "\">" + HTMLEncode(aCaption) +
          "</td></tr>\n";
}

// aType is both the div's class and part of the sound path, so "warning" plays /r/msg-warning.wav.
// Each message adds its own audio element, so two messages queue two sounds.
void TTemplateBuilder::Msg(const std::string& aType, const std::string& aCaption, const std::string& aClass) {
  fTpl += "        <tr><td colspan=\"2\" class=\"" + Esc(JoinClass("msg", aClass)) + "\"><div class=\"" + Esc(aType) +
          "\">" + HTMLEncode(aCaption) + "</div></td></tr>\n";
  AddAudio("/r/msg-" + aType + ".wav");
}

void TTemplateBuilder::Info(const std::string& aCaption, const std::string& aClass) { Msg("info", aCaption, aClass); }

void TTemplateBuilder::Success(const std::string& aCaption, const std::string& aClass) {
  Msg("success", aCaption, aClass);
}

void TTemplateBuilder::Warning(const std::string& aCaption, const std::string& aClass) {
  Msg("warning", aCaption, aClass);
}

void TTemplateBuilder::Error(const std::string& aCaption, const std::string& aClass) { Msg("error", aCaption, aClass); }

void TTemplateBuilder::Text(const std::string& aText, const std::string& aValue, bool aHTMLEncode,
                            const std::string& aClass) {
  // With aHTMLEncode false, text and value go in unchanged, but the classes are still escaped.
  const std::string text = aHTMLEncode ? HTMLEncode(aText) : aText;
  // Without a value the text spans both columns. Otherwise it becomes a name cell and a bold value
  // cell.
  if (aValue.empty()) {
    fTpl += "        <tr><td colspan=\"2\" class=\"" + Esc(JoinClass("label", aClass)) + "\">" + text + "</td></tr>\n";
    return;
  }
  const std::string value = aHTMLEncode ? HTMLEncode(aValue) : aValue;
  fTpl += "        <tr><td class=\"" + Esc(JoinClass("label name", aClass)) + "\">" + text + "</td><td class=\"" +
          Esc(JoinClass("label value", aClass)) + "\"><strong>" + value + "</strong></td></tr>\n";
}

void TTemplateBuilder::Input(const std::string& aCaption, const std::string& aName, const std::string& aValue,
                             TTemplateBuilderInputType aType, const std::string& aClass) {
  // Example: tbitNumber with HandleInputTypes false gives "text", but tbitPassword always stays
  // "password".
  const char* type = (!HandleInputTypes && aType != tbitPassword) ? "text" : InputTypeText(aType);
  std::string onFocus;
  // iOS selects the value through setSelectionRange, and other clients call select().
  if (SelectInputValueOnFocus)
    onFocus = UserAgent.OS.Typ == osIOS ? "onFocus=\"this.setSelectionRange(0, this.value.length)\""
                                        : "onFocus=\"this.select();\"";
  // The name is escaped once and used for both name and id. The value gets Esc, not HTMLEncode, so
  // its letters stay as UTF-8 bytes in the attribute.
  const std::string name = Esc(aName);
  fTpl += "        <tr><td style=\"width:50%\" class=\"" + Esc(JoinClass("input name", aClass)) + "\">" +
          HTMLEncode(aCaption) + "</td><td style=\"width:50%\" class=\"" + Esc(JoinClass("input value", aClass)) +
          "\"><input name=\"" + name + "\" id=\"" + name + "\" type=\"" + type + "\" size=\"9\" value=\"" +
          Esc(aValue) + "\" " + onFocus +
          " autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" /></td></tr>\n";
}

void TTemplateBuilder::Button(const std::string& aCaption, const std::string& aName, const std::string& aValue,
                              const std::string& aClass) {
  // name[value] comes back as the parameter name=value (the web server rewrites it). The id lets the
  // page's focus land on the button, so a keypad's Enter presses it.
  const std::string name = aValue.empty() ? aName : aName + "[" + aValue + "]";
  // Example: aName "ok" with aValue "3" gives name "ok[3]" and id "ok".
  fTpl += "        <tr><td colspan=\"2\" class=\"" + Esc(JoinClass("button", aClass)) +
          "\"><button class=\"submit\" type=\"submit\" name=\"" + Esc(name) + "\" id=\"" + Esc(aName) + "\">" +
          HTMLEncode(aCaption) +
          "</button></td></tr>\n";
}

void TTemplateBuilder::Image(const std::string& aSource) {
  fTpl += "        <tr><td colspan=\"2\"><center><img src=\"" + Esc(aSource) + "\" /></center></td></tr>\n";
}

void TTemplateBuilder::ImageQRCode(const std::string& aData) {
  if (aData.empty()) return;
  // The file name is NewGuidHex plus ".jpg". ForceFolders runs on the folder before the picture is
  // written into it.
  const std::string name = NewGuidHex() + ".jpg";
  const std::string folder = TempFolder();
  ForceFolders(folder);
  QRCodeToJPEGFile(aData, folder + name, 200, 200);
  Image("/t/" + name);
}

void TTemplateBuilder::Speech(const std::string& aText) {
  if (aText.empty() || !AudioOnSpeech) return;
  // The name returned by SpeakToTempFile is linked under /t/, the same way as the QR code
  // pictures.
  AddAudio("/t/" + SpeakToTempFile(aText, SpeechVoice, TempFolder()));
}

void TTemplateBuilder::AddAudio(const std::string& aSource) {
  // The source is escaped once and written twice, into the source element and into the bgsound
  // fallback.
  const std::string src = Esc(aSource);
  fAudio += "  <audio autoplay=\"autoplay\">\n"
            "    <source src=\"" + src + "\" type=\"audio/wav\">\n"
            "    <!--[if lt IE 9]>\n"
            "    <bgsound src=\"" + src + "\" loop=\"1\">\n"
            "    <![endif]-->\n"
            "  </audio>\n";
}

std::string TTemplateBuilder::Render() {
  // The ready sound plays only when no message or speech has queued one.
  if (fAudio.empty() && AudioOnReady) AddAudio("/r/msg-ready.wav");
  // Parsed on the first call and shared by every builder afterwards. Its Audio and Tpl tags take
  // the collected HTML unescaped.
  static const TMustache body(kBody, Partials());
  const char* method = FormMethod == tbfmPost ? "post" : "get";
  std::string page = RenderBody(body, {{"method", method}, {"Audio", fAudio}, {"Tpl", fTpl}});
  // The buffers are cleared only after a successful render, so a throw from RenderBody leaves both
  // of them filled.
  fTpl.clear();
  fAudio.clear();
  return page;
}
