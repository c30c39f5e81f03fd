// The frame of every HTML page: head with meta data, icons, style sheets and the focus script,
// the body class, and the optional footer. Pages are rendered from a body template that includes
// the "header" and "footer" partials.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/UserAgent.h"

class TMustache;

struct TTemplateLogo {
  std::string TopFilename;         // picture centred above the content
  std::string BackgroundFilename;  // body background
};

class TTemplate {
 public:
  TTemplate();
  virtual ~TTemplate();
  TTemplate(const TTemplate&) = delete;
  TTemplate& operator=(const TTemplate&) = delete;

  std::string Title;
  std::string Focus;  // id of the element that gets the keyboard focus; empty for none
  std::string Indicator;
  bool ShowFooter = false;
  TUserAgent UserAgent;
  TTemplateLogo Logo;
  std::string CSSFilename;
  std::string BodyClass;
  std::string SessionID;
  std::string SessionUserName;

  // Parses the UTF-8 body template; a template that is not valid Mustache raises the engine's error.
  void Parse(const std::string& aTemplate);
  // Renders the parsed body with the page variables; without a Parse first it raises std::runtime_error.
  virtual std::string Render();

  // & < > " become entities, then the German umlauts and sharp s; the text ends at its first NUL.
  static std::string HTMLEncode(const std::string& aText);

 protected:
  using TTextValues = std::vector<std::pair<std::string, std::string>>;
  // The "header" and "footer" partials that every body template includes.
  static const std::map<std::string, std::string>& Partials();
  // Renders aBody (already parsed, partials included) with the page variables plus aExtra text values.
  std::string RenderBody(const TMustache& aBody, const TTextValues& aExtra) const;

 private:
  std::shared_ptr<const TMustache> fMustache;  // set by Parse
};
