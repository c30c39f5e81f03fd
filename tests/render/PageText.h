// The expected text of the page frame, written out line by line as a browser receives it, for
// comparing whole rendered pages.
#pragma once

#include <string>

namespace pagetext {

// Selects the optional parts of the expected head. A default value gives the plain frame: no focus
// script, session lines, device extras, extra style sheet or pictures. Title and SessionUserName
// are pasted in unchanged, so callers pass them already HTML-encoded, as TemplateTest does with
// "a&lt;b".
struct THead {
  std::string Title{};
  std::string Focus{};
  bool WindowsCE = false;
  bool Apple = false;
  bool Mobile = false;
  bool Tablet = false;
  std::string CSS{};
  std::string BodyClass{};
  std::string Background{};
  std::string Top{};
  std::string SessionID{};
  std::string SessionUserName{};
};

// Appears twice: in the release meta line of Head and in the footer text of Foot.
inline const std::string kRelease = "KESTREL+ 1.20.3";

// Builds the text from the doctype through the opening body tag and the picture line, adding each
// optional block in a fixed order so the result matches the renderer byte for byte.
inline std::string Head(const THead& aHead) {
  std::string s =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
      "<html>\n"
      "  <head>\n"
      "    <title>" + aHead.Title + "</title>\n"
      "    <meta name=\"author\" content=\"HALVARDT\u00AE GmbH\" />\n"
      "    <meta name=\"release\" content=\"" + kRelease + "\" />\n"
      "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n";
  // Both session lines appear as soon as either value is set; the unset one is written with empty
  // content, as in the user-name-only case.
  if (!aHead.SessionID.empty() || !aHead.SessionUserName.empty())
    s += "    <meta name=\"session-id\" content=\"" + aHead.SessionID + "\" />\n"
         "    <meta name=\"session-username\" content=\"" + aHead.SessionUserName + "\" />\n";
  if (aHead.Apple) {
    s += "    <meta name=\"apple-mobile-web-app-capable\" content=\"yes\">\n"
         "    <meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black-translucent\">\n"
         "    <meta name=\"apple-mobile-web-app-title\" content=\"KESTREL+\">\n";
    // Each of the nine sizes gives one link, e.g. "57" yields sizes="57x57" and href
    // /r/apple-icon-57x57.png.
    for (const char* size : {"57", "60", "72", "76", "114", "120", "144", "152", "180"})
      s += std::string("    <link rel=\"apple-touch-icon\" sizes=\"") + size + "x" + size +
           "\" href=\"/r/apple-icon-" + size + "x" + size + ".png\">\n";
  }
  s += "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=1\" />\n";
  if (aHead.Mobile)
    s += "    <meta name=\"mobile-web-app-capable\" content=\"yes\">\n"
         "    <link rel=\"icon\" type=\"image/png\" sizes=\"192x192\" href=\"/r/android-icon-192x192.png\">\n";
  // Tablet picks the tablet style sheet; ResourcesTest cuts the query suffix off when it collects
  // file names.
  s += std::string("    <link rel=\"stylesheet\" type=\"text/css\" href=\"/r/") +
       (aHead.Tablet ? "style-tablet.css" : "style.css") + "?v=1.20.3\" />\n";
  if (!aHead.CSS.empty()) s += "    <link rel=\"stylesheet\" type=\"text/css\" href=\"" + aHead.CSS + "\" />\n";
  s += "    <link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"/r/favicon-32x32.png\">\n"
       "    <link rel=\"icon\" type=\"image/png\" sizes=\"96x96\" href=\"/r/favicon-96x96.png\">\n"
       "    <link rel=\"icon\" type=\"image/png\" sizes=\"16x16\" href=\"/r/favicon-16x16.png\">\n"
       "    <script>\n"
       "        function DoBodyLoad(){\n";
  // DoBodyLoad is always written; without a focus field its body stays empty.
  if (!aHead.Focus.empty()) {
    s += "            document.getElementById(\"" + aHead.Focus + "\").focus();\n"
         "            document.onkeydown = DoKeyDown;\n";
    // Windows CE gets attachEvent in addition to the onkeydown assignment, not instead of it.
    if (aHead.WindowsCE) s += "            window.attachEvent(\"onkeydown\", DoKeyDown);\n";
  }
  s += "        }\n"
       "\n";
  // DoKeyDown exists only when there is a focus field, matching the handler that DoBodyLoad sets.
  if (!aHead.Focus.empty()) {
    s += "        function DoKeyDown(e) {\n"
         "            var target = document.getElementById(\"" + aHead.Focus + "\");\n";
    // The Windows CE variant reads the global event and compares tagName; the other picks
    // srcElement or target and tests instanceof HTMLInputElement.
    if (aHead.WindowsCE)
      s += "            var sender = event.srcElement;\n"
           "            if (!(sender.tagName == \"INPUT\")) {\n"
           "              target.focus();\n"
           "              target.value = target.value;\n"
           "            }\n";
    else
      s += "            var sender = (typeof( window.event ) != \"undefined\" ) ? e.srcElement : e.target;\n"
           "            if (!(sender instanceof HTMLInputElement))\n"
           "                target.focus();\n";
    s += "        }\n";
  }
  s += "    </script>\n"
       "\n"
       "  </head>\n";
  // The background attribute is left out when empty, but the class attribute is always written,
  // even as class="".
  if (!aHead.Background.empty())
    s += "  <body class=\"" + aHead.BodyClass + "\" background=\"" + aHead.Background + "\" onload=\"DoBodyLoad()\">\n";
  else
    s += "  <body class=\"" + aHead.BodyClass + "\" onload=\"DoBodyLoad()\">\n";
  // The picture line; without a picture its line end remains.
  if (!aHead.Top.empty()) s += "<center><img src=\"" + aHead.Top + "\" /></center>";
  s += "\n";
  return s;
}

inline std::string Foot(bool aShowFooter = false, const std::string& aIndicator = "") {
  std::string s{};
  if (aShowFooter) {
    s += std::string("    <div class=\"footer") + (aIndicator.empty() ? "" : ", indicator") + "\" id=\"footer\">\n"
         "       " + kRelease + "<br />Copyright \u00A9 HALVARDT\u00AE GmbH\n"
         "      ";
    if (!aIndicator.empty()) s += "<br /><strong>" + aIndicator + "</strong>";
    s += "    </div>\n";
  }
  return s + "  </body>\n</html>\n";
}

}  // namespace pagetext
