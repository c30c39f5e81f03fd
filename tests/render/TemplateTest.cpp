/*
 * Tests TTemplate: its HTMLEncode helper, and the page frame it renders around a parsed body whose
 * {{> header}} and {{> footer}} partials expand to the text built by PageText.h. Each frame
 * variant sets fields on a fresh template, parses the same body and compares the whole page. Parse
 * must come before Render. Page variables are read at Render time, so one parsed template can
 * render again after its fields change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "PageText.h"
#include "render/Template.h"

namespace {

// The title appears twice: encoded in the head, and again through {{title}} in the body, where the
// expected text reuses the encoded Head.Title.
const std::string kBody = "{{> header}}\n<p>{{title}}</p>\n{{> footer}}\n";

// Only <, >, &, the double quote, the German umlauts and ß become entities; the apostrophe, other
// accented letters and braces stay. A NUL ends the text, so "ab\0<cd" gives "ab", and existing
// entities are encoded again.
TEST(Template, HTMLEncode) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gr\u00F6\u00DFe <1> & 2", "Gr&ouml;&szlig;e &lt;1&gt; &amp; 2"},
      {"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF", "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;"},
      {"it's \"so\"", "it's &quot;so&quot;"},
      {std::string("ab\0<cd", 6), "ab"},
      {"caf\u00E9 \u00A9 \u00C9", "caf\u00E9 \u00A9 \u00C9"},  // only the German letters become entities
      {"&auml;", "&amp;auml;"},
      {"{{title}}", "{{title}}"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TTemplate::HTMLEncode(text), expected) << text;
}

// Setup changes a fresh template, and Head, ShowFooter and Indicator describe the frame expected
// from that change.
struct TVariant {
  const char* Name;
  std::function<void(TTemplate&)> Setup;
  pagetext::THead Head{};
  bool ShowFooter = false;
  std::string Indicator{};
};

// Windows CE changes something only when a focus is set. iPad sets Apple and Tablet, Android sets
// Mobile except on handhelds, and the desktop gets the plain frame.
TEST(Template, RendersTheFrame) {
  const TVariant variants[] = {
      {"nothing set", [](TTemplate&) {}, {}},
      {"focus", [](TTemplate& t) { t.Focus = "barcode"; }, {.Focus = "barcode"}},
      {"focus on Windows CE",
       [](TTemplate& t) {
         t.Focus = "barcode";
         t.UserAgent = {{dtHandheld}, {osWindowsCE}};
       },
       {.Focus = "barcode", .WindowsCE = true}},
      {"Windows CE without focus", [](TTemplate& t) { t.UserAgent = {{dtHandheld}, {osWindowsCE}}; }, {}},
      {"iPhone", [](TTemplate& t) { t.UserAgent = {{dtMobile}, {osIOS}}; }, {.Apple = true}},
      {"iPad", [](TTemplate& t) { t.UserAgent = {{dtTablet}, {osIOS}}; }, {.Apple = true, .Tablet = true}},
      {"Android tablet", [](TTemplate& t) { t.UserAgent = {{dtTablet}, {osAndroid}}; },
       {.Mobile = true, .Tablet = true}},
      {"Android phone", [](TTemplate& t) { t.UserAgent = {{dtMobile}, {osAndroid}}; }, {.Mobile = true}},
      {"Android handheld", [](TTemplate& t) { t.UserAgent = {{dtHandheld}, {osAndroid}}; }, {}},
      {"desktop", [](TTemplate& t) { t.UserAgent = {{dtDesktop}, {osWindows}}; }, {}},
      {"title, class, style sheet, session",
       [](TTemplate& t) {
         t.Title = "a<b";
         t.BodyClass = "test";
         t.CSSFilename = "/test/style.css";
         t.SessionID = "{ABC}";
         t.SessionUserName = "Jan \"J\"";
       },
       {.Title = "a&lt;b", .CSS = "/test/style.css", .BodyClass = "test", .SessionID = "{ABC}",
        .SessionUserName = "Jan &quot;J&quot;"}},
      {"user name only", [](TTemplate& t) { t.SessionUserName = "jan"; }, {.SessionUserName = "jan"}},
      {"background", [](TTemplate& t) { t.Logo.BackgroundFilename = "/x/logo-a.png"; },
       {.Background = "/x/logo-a.png"}},
      {"top picture", [](TTemplate& t) { t.Logo.TopFilename = "/x/logo-a.png"; }, {.Top = "/x/logo-a.png"}},
      {"footer", [](TTemplate& t) { t.ShowFooter = true; }, {}, true},
      {"footer with indicator",
       [](TTemplate& t) {
         t.ShowFooter = true;
         t.Indicator = "TEST";
       },
       {}, true, "TEST"},
      {"indicator alone shows no footer", [](TTemplate& t) { t.Indicator = "TEST"; }, {}},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.Name);
    TTemplate page;
    v.Setup(page);
    page.Parse(kBody);
    const std::string expected =
        pagetext::Head(v.Head) + "<p>" + v.Head.Title + "</p>\n" + pagetext::Foot(v.ShowFooter, v.Indicator);
    EXPECT_EQ(page.Render(), expected);
  }
}

// One parsed template is rendered three times; changing Focus and UserAgent after Parse still
// changes the script.
TEST(Template, FocusScriptVariants) {
  TTemplate page;
  page.Parse("{{> header}}");
  const std::string none = page.Render();
  EXPECT_NE(none.find("        function DoBodyLoad(){\n        }\n"), std::string::npos);
  EXPECT_EQ(none.find("DoKeyDown"), std::string::npos);

  page.Focus = "q";
  const std::string normal = page.Render();
  EXPECT_NE(normal.find("sender instanceof HTMLInputElement"), std::string::npos);
  EXPECT_EQ(normal.find("attachEvent"), std::string::npos);

  page.UserAgent = {{dtHandheld}, {osWindowsCE}};
  const std::string ce = page.Render();
  EXPECT_NE(ce.find("            document.onkeydown = DoKeyDown;\n"
                    "            window.attachEvent(\"onkeydown\", DoKeyDown);\n"),
            std::string::npos);
  EXPECT_NE(ce.find("target.value = target.value;"), std::string::npos);
  EXPECT_EQ(ce.find("instanceof"), std::string::npos);
}

// An unclosed section makes Parse throw, and Render without a prior Parse throws as well.
TEST(Template, ParseErrorsPropagate) {
  TTemplate page;
  EXPECT_THROW(page.Parse("{{> header}}{{#open}}"), std::runtime_error);
  TTemplate unparsed;
  EXPECT_THROW(unparsed.Render(), std::runtime_error);
}

// SetFocus and focus come out empty without a focus, while the title and the product and company
// values reach the body.
TEST(Template, BodyTemplateSeesThePageVariables) {
  TTemplate page;
  page.Title = "T";
  page.Parse("{{ProductName}}|{{ProductVersion}}|{{CompanyName}}|{{title}}|{{#SetFocus}}x{{/SetFocus}}|{{focus}}");
  EXPECT_EQ(page.Render(), "KESTREL+|1.20.3|HALVARDT\u00AE GmbH|T||");
}

}  // namespace
