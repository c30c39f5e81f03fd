/*
 * Tests TTemplateBuilder, which gathers table rows through calls such as Header, Text, Input, Msg,
 * Button and Image. It gathers sound markup from messages, speech and the ready flag, and Render
 * wraps rows and sounds in the page frame. Whole pages are compared with the frame from PageText.h
 * plus a form and table assembled here, while single row calls are checked through Tpl().
 * Rendering empties rows and sounds. Speech and QR pictures become files in the temporary folder
 * named by an environment variable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PageText.h"
#include "TestSupport.h"
#include "render/TemplateBuilder.h"

namespace {

// Counts overlapping matches, because each search restarts one character after the last hit; "aaa"
// holds "aa" twice.
size_t Count(const std::string& aText, const std::string& aPart) {
  size_t n = 0;
  for (size_t pos = aText.find(aPart); pos != std::string::npos; pos = aText.find(aPart, pos + 1)) ++n;
  return n;
}

// Expected markup for one sound: an audio element with a conditional bgsound fallback for older
// browsers, both naming the same source.
std::string Audio(const std::string& aSource) {
  return "  <audio autoplay=\"autoplay\">\n"
         "    <source src=\"" + aSource + "\" type=\"audio/wav\">\n"
         "    <!--[if lt IE 9]>\n"
         "    <bgsound src=\"" + aSource + "\" loop=\"1\">\n"
         "    <![endif]-->\n"
         "  </audio>\n";
}

// The sounds sit inside the table, ahead of the rows, so an empty rows argument still leaves the
// audio in place.
std::string Body(const std::string& aMethod, const std::string& aAudio, const std::string& aRows) {
  return "    <form method=\"" + aMethod + "\">\n      <table>\n" + aAudio + aRows + "      </table>\n    </form>\n";
}

// Focus names the input's id, so the head gets the focus script for "item". BodyClass reaches the
// body tag, tbfmPost becomes method "post", and the warning's sound takes the place of the ready
// sound.
TEST(TemplateBuilder, RendersAWholeScreen) {
  TTemplateBuilder page;
  page.Title = "Lager - Umlagerung";
  page.Focus = "item";
  page.BodyClass = "test";
  page.FormMethod = tbfmPost;
  page.AudioOnReady = true;
  page.Header("Umlagerung");
  page.Text("Lagerort", "BLAU");
  page.Input("Artikel", "item", "", tbitText);
  page.Warning("Menge pr\u00FCfen");
  page.Button("OK", "action", "1");

  // Each text is HTML-encoded, so the ü becomes &uuml;. A label with a value wraps it in strong
  // tags, and the button value "1" turns the name into action[1] while the id stays action.
  const std::string rows =
      "        <tr><td colspan=\"2\" class=\"section\">Umlagerung</td></tr>\n"
      "        <tr><td class=\"label name\">Lagerort</td><td class=\"label value\"><strong>BLAU</strong></td></tr>\n"
      "        <tr><td style=\"width:50%\" class=\"input name\">Artikel</td><td style=\"width:50%\" class=\"input value\">"
      "<input name=\"item\" id=\"item\" type=\"text\" size=\"9\" value=\"\"  autocomplete=\"off\" autocapitalize=\"off\" "
      "autocorrect=\"off\" spellcheck=\"off\" /></td></tr>\n"
      "        <tr><td colspan=\"2\" class=\"msg\"><div class=\"warning\">Menge pr&uuml;fen</div></td></tr>\n"
      "        <tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" name=\"action[1]\" id=\"action\">OK"
      "</button></td></tr>\n";
  const std::string expected = pagetext::Head({.Title = "Lager - Umlagerung", .Focus = "item", .BodyClass = "test"}) +
                               Body("post", Audio("/r/msg-warning.wav"), rows) + pagetext::Foot();
  EXPECT_EQ(page.Render(), expected);

  // Rendering consumes the rows and sounds.
  EXPECT_TRUE(page.Tpl().empty());
  EXPECT_TRUE(page.Audio().empty());
}

TEST(TemplateBuilder, EmptyScreen) {
  TTemplateBuilder page;
  // With nothing set, the frame is the default one and the form method is get; the table is still
  // written, only empty.
  EXPECT_EQ(page.Render(), pagetext::Head({}) + Body("get", "", "") + pagetext::Foot());
}

// Each case starts from a fresh builder and compares only Tpl(), so the frame plays no part. A
// class argument is appended after a space to the cell classes, false as third argument to Text
// leaves markup unencoded, and an empty button value leaves the brackets off the name.
TEST(TemplateBuilder, RowTexts) {
  struct TCase {
    const char* Name;
    void (*Add)(TTemplateBuilder&);
    std::string Row;
  };
  const TCase cases[] = {
      {"header with class", [](TTemplateBuilder& b) { b.Header("Gr\u00F6\u00DFe <1>", "big"); },
       "        <tr><td colspan=\"2\" class=\"section big\">Gr&ouml;&szlig;e &lt;1&gt;</td></tr>\n"},
      {"message", [](TTemplateBuilder& b) { b.Msg("custom", "A & B", "wide"); },
       "        <tr><td colspan=\"2\" class=\"msg wide\"><div class=\"custom\">A &amp; B</div></td></tr>\n"},
      {"label", [](TTemplateBuilder& b) { b.Text("\u00DCbersicht"); },
       "        <tr><td colspan=\"2\" class=\"label\">&Uuml;bersicht</td></tr>\n"},
      {"label with value and class", [](TTemplateBuilder& b) { b.Text("Menge", "<5>", true, "big"); },
       "        <tr><td class=\"label name big\">Menge</td><td class=\"label value big\"><strong>&lt;5&gt;</strong>"
       "</td></tr>\n"},
      {"label with trusted markup", [](TTemplateBuilder& b) { b.Text("<a href=\"/x/\">\u00F6</a>", "", false); },
       "        <tr><td colspan=\"2\" class=\"label\"><a href=\"/x/\">\u00F6</a></td></tr>\n"},
      {"label and value with trusted markup", [](TTemplateBuilder& b) { b.Text("<b>a</b>", "<i>b</i>", false); },
       "        <tr><td class=\"label name\"><b>a</b></td><td class=\"label value\"><strong><i>b</i></strong></td></tr>\n"},
      {"button without value", [](TTemplateBuilder& b) { b.Button("Zur\u00FCck", "back", ""); },
       "        <tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" name=\"back\" id=\"back\">"
       "Zur&uuml;ck</button></td></tr>\n"},
      {"button with value and class", [](TTemplateBuilder& b) { b.Button("Weiter", "system", "3", "next"); },
       "        <tr><td colspan=\"2\" class=\"button next\"><button class=\"submit\" type=\"submit\" name=\"system[3]\" id=\"system\">"
       "Weiter</button></td></tr>\n"},
      {"image", [](TTemplateBuilder& b) { b.Image("/t/0A1B.jpg"); },
       "        <tr><td colspan=\"2\"><center><img src=\"/t/0A1B.jpg\" /></center></td></tr>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTemplateBuilder page;
    c.Add(page);
    EXPECT_EQ(page.Tpl(), c.Row);
  }
}

// Without HandleInputTypes, number and date fall back to text while password stays password. The
// two spaces before autocomplete are the slot for the focus handler: Android gets this.select()
// and iOS gets setSelectionRange over the whole value.
TEST(TemplateBuilder, InputTypeAndFocusHandler) {
  struct TCase {
    bool HandleInputTypes;
    bool SelectOnFocus;
    TOSType OS;
    TTemplateBuilderInputType Type;
    std::string Expected;  // from the type attribute to autocomplete
  };
  const TCase cases[] = {
      {false, false, osAndroid, tbitNumber, "type=\"text\" size=\"9\" value=\"7\"  autocomplete"},
      {false, false, osAndroid, tbitDate, "type=\"text\" size=\"9\" value=\"7\"  autocomplete"},
      {false, false, osAndroid, tbitPassword, "type=\"password\" size=\"9\" value=\"7\"  autocomplete"},
      {true, false, osAndroid, tbitPassword, "type=\"password\" size=\"9\" value=\"7\"  autocomplete"},
      {true, false, osAndroid, tbitNumber, "type=\"number\" size=\"9\" value=\"7\"  autocomplete"},
      {true, false, osAndroid, tbitDate, "type=\"date\" size=\"9\" value=\"7\"  autocomplete"},
      {true, false, osAndroid, tbitText, "type=\"text\" size=\"9\" value=\"7\"  autocomplete"},
      {false, true, osAndroid, tbitText, "type=\"text\" size=\"9\" value=\"7\" onFocus=\"this.select();\" autocomplete"},
      {false, true, osIOS, tbitText,
       "type=\"text\" size=\"9\" value=\"7\" onFocus=\"this.setSelectionRange(0, this.value.length)\" autocomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TTemplateBuilder page;
    page.HandleInputTypes = c.HandleInputTypes;
    page.SelectInputValueOnFocus = c.SelectOnFocus;
    page.UserAgent.OS.Typ = c.OS;
    page.Input("Menge", "qty", "7", c.Type, "big");
    EXPECT_EQ(page.Tpl(),
              "        <tr><td style=\"width:50%\" class=\"input name big\">Menge</td><td style=\"width:50%\" "
              "class=\"input value big\"><input name=\"qty\" id=\"qty\" " + c.Expected +
                  "=\"off\" autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" /></td></tr>\n");
  }
}

TEST(TemplateBuilder, Sounds) {
  {
    // AudioOnReady adds the ready sound once, right after the table opens and before the first
    // row.
    SCOPED_TRACE("ready sound when nothing else plays");
    TTemplateBuilder page;
    page.AudioOnReady = true;
    page.Input("A", "a", "", tbitText);
    const std::string html = page.Render();
    EXPECT_EQ(Count(html, "<audio"), 1u);
    EXPECT_NE(html.find("      <table>\n" + Audio("/r/msg-ready.wav") + "        <tr>"), std::string::npos);
  }
  {
    // An error brings its own sound, and only one audio element remains, so the ready sound is
    // dropped.
    SCOPED_TRACE("a message replaces the ready sound");
    TTemplateBuilder page;
    page.AudioOnReady = true;
    page.Error("Fehler");
    const std::string html = page.Render();
    EXPECT_EQ(Count(html, "<audio"), 1u);
    EXPECT_NE(html.find(Audio("/r/msg-error.wav")), std::string::npos);
  }
  {
    // Audio() can be read before Render and holds one element per message, in call order.
    SCOPED_TRACE("every message plays, in order");
    TTemplateBuilder page;
    page.Info("i");
    page.Success("s");
    EXPECT_EQ(page.Audio(), Audio("/r/msg-info.wav") + Audio("/r/msg-success.wav"));
  }
  {
    SCOPED_TRACE("no ready sound unless asked");
    TTemplateBuilder page;
    page.Input("A", "a", "", tbitText);
    EXPECT_EQ(page.Render().find("<audio"), std::string::npos);
  }
}

// Values from NAV or from the user end up in attributes and texts: they must stay data.
TEST(TemplateBuilder, InsertedValuesAreEscapedAndNeverTags) {
  TTemplateBuilder page;
  page.Title = "SECRET";
  page.Input("{{title}}", "n\"{{title}}", "{{title}}\"><script>x</script>", tbitText, "c\"{{{Tpl}}}");
  page.Button("{{#showfooter}}", "b\"{{title}}", "v\"<", "{{> header}}");
  page.Msg("t\"{{title}}", "{{title}}", "{{title}}");
  page.Text("{{title}}", "", false);
  page.Image("/t/x\"{{title}}.jpg");
  const std::string html = page.Render();

  EXPECT_EQ(Count(html, "SECRET"), 1u);  // in <title> only
  EXPECT_EQ(Count(html, "<!DOCTYPE"), 1u);
  EXPECT_NE(html.find("<input name=\"n&quot;{{title}}\" id=\"n&quot;{{title}}\" type=\"text\" size=\"9\" "
                      "value=\"{{title}}&quot;&gt;&lt;script&gt;x&lt;/script&gt;\"  autocomplete"),
            std::string::npos);
  EXPECT_NE(html.find("class=\"input value c&quot;{{{Tpl}}}\""), std::string::npos);
  EXPECT_NE(html.find("class=\"button {{&gt; header}}\"><button class=\"submit\" type=\"submit\" "
                      "name=\"b&quot;{{title}}[v&quot;&lt;]\" id=\"b&quot;{{title}}\">{{#showfooter}}</button>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"t&quot;{{title}}\">{{title}}</div>"), std::string::npos);
  EXPECT_NE(html.find("<source src=\"/r/msg-t&quot;{{title}}.wav\""), std::string::npos);
  EXPECT_NE(html.find("<td colspan=\"2\" class=\"label\">{{title}}</td>"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"/t/x&quot;{{title}}.jpg\" />"), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
}

// One parsed body serves every page; pages render on several request threads at once.
TEST(TemplateBuilder, RendersOnSeveralThreads) {
  auto render = [](int aIndex) {
    TTemplateBuilder page;
    page.Title = "Seite " + std::to_string(aIndex);
    page.Focus = "f";
    page.Input("Feld", "f", std::to_string(aIndex), tbitNumber);
    page.Info("Nummer " + std::to_string(aIndex));
    return page.Render();
  };
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) expected.push_back(render(i));
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 50; ++n)
        if (render(t) != expected[t]) ++failures[t];
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace

// Speech writes nothing while AudioOnSpeech is off, and writes nothing for empty text when it is
// on. Only the third call adds one audio element and one file, whose name is 32 characters plus
// .wav and which is served under /t/.
TEST(TemplateBuilderSpeech, SpeaksIntoTheTemporaryFolderOnlyWhenAsked) {
  TTempDir dir;
  TScopedEnv temp("KESTREL_TEMP_DIR", dir.Path());
  TTemplateBuilder builder;
  builder.Speech("Bitte Anwendung w\xC3\xA4hlen.");
  builder.AudioOnSpeech = true;
  builder.Speech("");
  EXPECT_EQ(builder.Audio(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  builder.Speech("Bitte Anwendung w\xC3\xA4hlen.");
  ASSERT_EQ(Count(builder.Audio(), "<audio "), 1u);
  size_t start = builder.Audio().find("src=\"/t/") + 8;
  std::string file = builder.Audio().substr(start, builder.Audio().find('"', start) - start);
  EXPECT_EQ(file.size(), 36u);
  EXPECT_EQ(file.substr(32), ".wav");
  EXPECT_TRUE(std::filesystem::exists(dir.File(file)));
  EXPECT_EQ(builder.Audio(), Audio("/t/" + file));
}

TEST(TemplateBuilderQRCode, WritesAPictureIntoTheTemporaryFolderAndAddsItsRow) {
  TTempDir dir;
  // The variable names a tmp folder that does not exist yet.
  TScopedEnv temp("KESTREL_TEMP_DIR", dir.File("tmp"));
  TTemplateBuilder builder;
  // Empty data adds no row and does not create the folder.
  builder.ImageQRCode("");
  EXPECT_EQ(builder.Tpl(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("tmp")));

  builder.ImageQRCode("http://srv01:8082/Lager/");
  const std::string prefix = "        <tr><td colspan=\"2\"><center><img src=\"/t/";
  // A reverse search starting at position zero only matches at the start, so this is a starts-with
  // check.
  ASSERT_EQ(builder.Tpl().rfind(prefix, 0), 0u) << builder.Tpl();
  const std::string file = builder.Tpl().substr(prefix.size(), 36);
  // The first 32 characters are uppercase hexadecimal digits and the 33rd, the dot of .jpg, is
  // not.
  EXPECT_EQ(file.find_first_not_of("0123456789ABCDEF"), 32u);
  EXPECT_EQ(file.substr(32), ".jpg");
  EXPECT_EQ(builder.Tpl(), prefix + file + "\" /></center></td></tr>\n");
  EXPECT_EQ(ReadFile(dir.File("tmp/" + file)).substr(0, 2), "\xFF\xD8");  // a JPEG picture

  // Data no QR code can hold is an error, and no row is added.
  TTemplateBuilder other;
  EXPECT_THROW(other.ImageQRCode(std::string(3000, 'x')), std::runtime_error);
  EXPECT_EQ(other.Tpl(), "");
}
