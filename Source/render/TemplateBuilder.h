// Builds one screen: a form with a two-column table of rows (headings, labels, messages, inputs,
// buttons, pictures) and the sounds that play when the page opens, wrapped in the page frame.
// Captions go through HTMLEncode; names, values, classes, types and addresses are escaped for
// their attribute. The rows reach the page as data, never as template text.
#pragma once

#include <string>

#include "render/Template.h"

enum TTemplateBuilderFormMethod { tbfmGet, tbfmPost };
enum TTemplateBuilderInputType { tbitText, tbitNumber, tbitDate, tbitPassword };

class TTemplateBuilder : public TTemplate {
 public:
  TTemplateBuilderFormMethod FormMethod = tbfmGet;
  bool AudioOnReady = false;
  bool AudioOnSpeech = false;
  bool HandleInputTypes = false;
  bool SelectInputValueOnFocus = false;
  std::string SpeechVoice = "de";  // the speech synthesizer's voice for Speech

  void Header(const std::string& aCaption, const std::string& aClass = "");
  void Msg(const std::string& aType, const std::string& aCaption, const std::string& aClass = "");
  void Info(const std::string& aCaption, const std::string& aClass = "");
  void Success(const std::string& aCaption, const std::string& aClass = "");
  void Warning(const std::string& aCaption, const std::string& aClass = "");
  void Error(const std::string& aCaption, const std::string& aClass = "");
  // aHTMLEncode false inserts trusted markup built by the program unchanged.
  void Text(const std::string& aText, const std::string& aValue = "", bool aHTMLEncode = true,
            const std::string& aClass = "");
  void Input(const std::string& aCaption, const std::string& aName, const std::string& aValue,
             TTemplateBuilderInputType aType, const std::string& aClass = "");
  void Button(const std::string& aCaption, const std::string& aName, const std::string& aValue,
              const std::string& aClass = "");
  void Image(const std::string& aSource);
  // A 200 x 200 QR code picture of aData (UTF-8), written to the temporary folder; nothing for empty data.
  void ImageQRCode(const std::string& aData);
  // Speaks aText (UTF-8) into a WAV file in the temporary folder and plays it with the page;
  // nothing for an empty text or with AudioOnSpeech off.
  void Speech(const std::string& aText);
  void AddAudio(const std::string& aSource);

  // The collected texts, as they go into the page.
  const std::string& Audio() const { return fAudio; }
  const std::string& Tpl() const { return fTpl; }

  std::string Render() override;

 private:
  std::string fAudio;
  std::string fTpl;
};
