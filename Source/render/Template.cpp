/*
 * Gives every page the same frame. Parse inlines two fixed partials, header and footer, into a
 * body template and keeps the result as a shared, read-only TMustache. Render hands that body to
 * RenderBody, which fills one data object from the project's product and company, the parsed user
 * agent and the public fields, adds the caller's extra values last, and renders. Parse must run
 * before Render. HTMLEncode stands apart: it escapes by the interpolation rules and then turns the
 * table's two-byte letters into named entities.
 */
#include "render/Template.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/ProjectDef.h"
#include "render/Mustache.h"

namespace {

// Both partials are part of every page's exact text; each line ends with a line feed.
const char* const kHeader = R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">
<html>
  <head>
    <title>{{title}}</title>
    <meta name="author" content="{{CompanyName}}" />
    <meta name="release" content="{{ProductNameAndVersion}}" />
    <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
{{#SessionInfo}}    <meta name="session-id" content="{{SessionId}}" />
    <meta name="session-username" content="{{SessionUserName}}" />
{{/SessionInfo}}{{#AppleMobileApp}}    <meta name="apple-mobile-web-app-capable" content="yes">
    <meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">
    <meta name="apple-mobile-web-app-title" content="{{ProductName}}">
    <link rel="apple-touch-icon" sizes="57x57" href="/r/apple-icon-57x57.png">
    <link rel="apple-touch-icon" sizes="60x60" href="/r/apple-icon-60x60.png">
    <link rel="apple-touch-icon" sizes="72x72" href="/r/apple-icon-72x72.png">
    <link rel="apple-touch-icon" sizes="76x76" href="/r/apple-icon-76x76.png">
    <link rel="apple-touch-icon" sizes="114x114" href="/r/apple-icon-114x114.png">
    <link rel="apple-touch-icon" sizes="120x120" href="/r/apple-icon-120x120.png">
    <link rel="apple-touch-icon" sizes="144x144" href="/r/apple-icon-144x144.png">
    <link rel="apple-touch-icon" sizes="152x152" href="/r/apple-icon-152x152.png">
    <link rel="apple-touch-icon" sizes="180x180" href="/r/apple-icon-180x180.png">
{{/AppleMobileApp}}    <meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1" />
{{#MobileApp}}    <meta name="mobile-web-app-capable" content="yes">
    <link rel="icon" type="image/png" sizes="192x192" href="/r/android-icon-192x192.png">
{{/MobileApp}}{{#Tablet}}    <link rel="stylesheet" type="text/css" href="/r/style-tablet.css?v={{ProductVersion}}" />
{{/Tablet}}{{^Tablet}}    <link rel="stylesheet" type="text/css" href="/r/style.css?v={{ProductVersion}}" />
{{/Tablet}}{{#CSS}}    <link rel="stylesheet" type="text/css" href="{{CSSFilename}}" />
{{/CSS}}    <link rel="icon" type="image/png" sizes="32x32" href="/r/favicon-32x32.png">
    <link rel="icon" type="image/png" sizes="96x96" href="/r/favicon-96x96.png">
    <link rel="icon" type="image/png" sizes="16x16" href="/r/favicon-16x16.png">
    <script>
        function DoBodyLoad(){
{{#SetFocus}}            document.getElementById("{{focus}}").focus();
            document.onkeydown = DoKeyDown;
{{#WindowsCE}}            window.attachEvent("onkeydown", DoKeyDown);
{{/WindowsCE}}{{/SetFocus}}        }

{{#SetFocus}}        function DoKeyDown(e) {
            var target = document.getElementById("{{focus}}");
{{#WindowsCE}}            var sender = event.srcElement;
            if (!(sender.tagName == "INPUT")) {
              target.focus();
              target.value = target.value;
            }
{{/WindowsCE}}{{^WindowsCE}}            var sender = (typeof( window.event ) != "undefined" ) ? e.srcElement : e.target;
            if (!(sender instanceof HTMLInputElement))
                target.focus();
{{/WindowsCE}}        }
{{/SetFocus}}    </script>

  </head>
{{#BackgroundImage}}
  <body class="{{BodyClass}}" background="{{BackgroundImageFilename}}" onload="DoBodyLoad()">
{{/BackgroundImage}}
{{^BackgroundImage}}
  <body class="{{BodyClass}}" onload="DoBodyLoad()">
{{/BackgroundImage}}
{{#TopImage}}
<center><img src="{{TopImageFilename}}" /></center>{{/TopImage}}
)html";

const char* const kFooter = R"html({{#showfooter}}    <div class="footer{{#showindicator}}, indicator{{/showindicator}}" id="footer">
       {{ProductNameAndVersion}}<br />{{CompanyCopyright}}
      {{#showindicator}}<br /><strong>{{indicator}}</strong>{{/showindicator}}    </div>
{{/showfooter}}  </body>
</html>
)html";

}  // namespace

TTemplate::TTemplate() = default;

TTemplate::~TTemplate() = default;

const std::map<std::string, std::string>& TTemplate::Partials() {
  // Built on the first call and reused after that, so every template sees the same two partials.
  static const std::map<std::string, std::string> partials{{"header", kHeader}, {"footer", kFooter}};
  return partials;
}

void TTemplate::Parse(const std::string& aTemplate) {
  // The pointer is assigned only after the TMustache constructor returns, so a template that fails
  // to parse throws and leaves any earlier parsed body in place.
  fMustache = std::make_shared<const TMustache>(aTemplate, Partials());
}

std::string TTemplate::Render() {
  if (!fMustache) throw std::runtime_error("Template rendered before it was parsed");
  // A plain body gets no extra values, only the page variables.
  return RenderBody(*fMustache, {});
}

// These values reach the header and footer through double-brace tags, so TMustache::Escape escapes
// them at render time. The boolean values are section names that choose which head lines appear.
std::string TTemplate::RenderBody(const TMustache& aBody, const TTextValues& aExtra) const {
  const TProduct& product = *Project().Product;
  const TCompany& company = *Project().Company;
  const TOSType os = UserAgent.OS.Typ;
  const TDeviceType device = UserAgent.Device.Typ;

  kainjow::mustache::data data;
  data.set("CompanyName", company.Name);
  data.set("CompanyCopyright", company.Copyright());
  data.set("ProductNameAndVersion", product.NameAndVersion());
  data.set("ProductName", product.Name);
  data.set("ProductVersion", product.Version.ToString());
  data.set("BodyClass", BodyClass);
  data.set("title", Title);
  data.set("SetFocus", !Focus.empty());
  // focus is read only inside SetFocus sections, so it stays unset when SetFocus is false.
  if (!Focus.empty()) data.set("focus", Focus);
  data.set("showfooter", ShowFooter);
  data.set("indicator", Indicator);
  data.set("showindicator", !Indicator.empty());
  // Example: an iPad gets AppleMobileApp and Tablet but not MobileApp, a Nexus 5 Android phone
  // gets MobileApp only, and a Windows client (device dtNone) gets none of the three.
  data.set("AppleMobileApp", os == osIOS);
  data.set("MobileApp", os != osIOS && (device == dtTablet || device == dtMobile));
  // The header has both a Tablet section and an inverted one, so exactly one of the two style
  // sheets is linked.
  data.set("Tablet", device == dtTablet);
  // Windows CE clients get the attachEvent and srcElement variants of the focus script.
  data.set("WindowsCE", os == osWindowsCE);
  data.set("BackgroundImage", !Logo.BackgroundFilename.empty());
  data.set("BackgroundImageFilename", Logo.BackgroundFilename);
  data.set("CSS", !CSSFilename.empty());
  data.set("CSSFilename", CSSFilename);
  data.set("TopImage", !Logo.TopFilename.empty());
  data.set("TopImageFilename", Logo.TopFilename);
  // Both session meta tags appear when either value is set, and the unset one then has empty
  // content.
  data.set("SessionInfo", !SessionID.empty() || !SessionUserName.empty());
  data.set("SessionId", SessionID);
  data.set("SessionUserName", SessionUserName);
  // The extras are set after every page variable. The builder passes method, Audio and Tpl this
  // way.
  for (const auto& [name, value] : aExtra) data.set(name, value);
  return aBody.Render(data);
}

namespace {

// The German letters that captions show as named entities.
constexpr std::pair<std::string_view, std::string_view> kUmlauts[] = {
    {"\xC3\xA4", "&auml;"}, {"\xC3\xB6", "&ouml;"}, {"\xC3\xBC", "&uuml;"}, {"\xC3\x84", "&Auml;"},
    {"\xC3\x96", "&Ouml;"}, {"\xC3\x9C", "&Uuml;"}, {"\xC3\x9F", "&szlig;"},
};

}  // namespace

// Example: "x<y" followed by one table letter becomes "x&lt;y" followed by that letter's entity,
// and anything after a NUL is dropped.
std::string TTemplate::HTMLEncode(const std::string& aText) {
  // The text is taken up to its first NUL, as a C string would be.
  const std::string escaped = TMustache::Escape(aText.substr(0, aText.find('\0')));
  // This is only a starting size, because each replacement turns two bytes into a longer entity.
  std::string result;
  result.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size();) {
    bool replaced = false;
    // Escape leaves bytes of 0x80 and above alone, so each two-byte letter survives it. A lead
    // byte 0xC3 with a following byte is then matched on that second byte against the table.
    // Escaping first keeps the '&' of the inserted entities from becoming &amp;.
    if (escaped[i] == '\xC3' && i + 1 < escaped.size()) {
      for (const auto& [letter, entity] : kUmlauts) {
        if (escaped[i + 1] == letter[1]) {
          result += entity;
          i += 2;
          replaced = true;
          break;
        }
      }
    }
    // Any other byte is copied and the scan moves on by one. This includes a 0xC3 whose next byte
    // is not in the table.
    if (!replaced) result += escaped[i++];
  }
  return result;
}
