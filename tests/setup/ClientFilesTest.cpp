/*
 * Checks the two template-driven client files: the registry file, rendered into Windows-1252 text
 * with CR LF line ends, and the simulator page that frames a start page and links environments.
 * Each test points TemplateFolder either at a temporary folder holding a handwritten template or
 * at the source tree's shipped templates. It then sets the fields, saves or renders, and compares
 * the output. A missing or malformed template must throw and leave no output file.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "setup/ClientRegistryFile.h"
#include "setup/ClientSimulationFile.h"

namespace {

// Folder of the shipped templates in the source tree, read directly by the tests that check the
// real templates.
const std::string kSourceResources = std::string(KESTREL_SOURCE_DIR) + "/Resources/";

// Encodes ASCII text as UTF-16 little endian after the byte order mark FF FE: each character
// becomes itself followed by a zero byte, so "ab" gives FF FE 61 00 62 00. It is only correct for
// characters below 0x80.
std::string Utf16LeWithBom(const std::string& aAscii) {
  std::string bytes = "\xFF\xFE";
  for (char c : aAscii) bytes += std::string{c, '\0'};
  return bytes;
}

// Besides the encoding, the test checks several things. {{Link}} is HTML-escaped (& becomes &amp;)
// while {{{Link}}} stays raw. Favourites are numbered from 1, with a built-in entry ahead of the
// two added here. Each kind of line end becomes CR LF, and the last line, which has no line end,
// gets one.
TEST(ClientRegistryFile, WritesWindows1252LinesWithCrLfFromAnyTemplate) {
  TTempDir dir;
  // UTF-16 with a byte order mark, with LF, lone CR and CR LF line ends and no final line end.
  WriteFile(dir.File(TClientRegistryFile::kTemplateName),
            Utf16LeWithBom("start={{StartPage}}\n{{#Favorites}}{{Number}} {{Name}}={{Link}} raw={{{Link}}}\r"
                           "{{/Favorites}}end\r\nlast"));
  TClientRegistryFile file;
  file.TemplateFolder = dir.Folder();
  file.StartPage = "http://srv/Test/";
  file.AddFavorite("Test", "http://srv/Test/?a=1&b=2");
  // Three non-ASCII characters: two have a Windows-1252 byte (FC and 80 in the expected text), and
  // the third has none and comes out as '?'.
  file.AddFavorite("K\u00FCche \u20AC \u4E2D", "http://srv/setup/");
  file.SaveToFile(dir.File("out.reg"));
  EXPECT_EQ(ReadFile(dir.File("out.reg")),
            "start=http://srv/Test/\r\n"
            "1 HALVARDT GmbH=https://www.halvardt.example/ raw=https://www.halvardt.example/\r\n"
            "2 Test=http://srv/Test/?a=1&amp;b=2 raw=http://srv/Test/?a=1&b=2\r\n"
            "3 K\xFC"
            "che \x80 ?=http://srv/setup/ raw=http://srv/setup/\r\n"
            "end\r\n"
            "last\r\n");
}

// The real template must give a registry import file: its header, a blank line and a comment, then
// the start page value and one urlN value per favourite, with url1 as the built-in one.
TEST(ClientRegistryFile, ShippedTemplateSetsStartPageAndFavourites) {
  TClientRegistryFile file;
  file.TemplateFolder = kSourceResources;
  file.StartPage = "http://srv01:8082/Test/";
  file.AddFavorite("Test", "http://srv01:8082/Test/");
  file.AddFavorite("Setup", "http://srv01:8082/setup/");
  TTempDir dir;
  file.SaveToFile(dir.File("out.reg"));
  const std::string reg = ReadFile(dir.File("out.reg"));
  EXPECT_TRUE(reg.starts_with("REGEDIT4\r\n\r\n;")) << reg;
  EXPECT_NE(reg.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\r\n"
                     "\"Start Page\"=\"http://srv01:8082/Test/\"\r\n"),
            std::string::npos)
      << reg;
  EXPECT_NE(reg.find("\"url1\"=\"https://www.halvardt.example/\"\r\n"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"url2\"=\"http://srv01:8082/Test/\"\r\n"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"url3\"=\"http://srv01:8082/setup/\"\r\n"), std::string::npos) << reg;
  // Only three favourites exist, so there is no url4, and no placeholder may be left unexpanded.
  EXPECT_EQ(reg.find("url4"), std::string::npos);
  EXPECT_EQ(reg.find("{{"), std::string::npos);
  // Every LF must be preceded by CR; reg[at - 1] stays in range because the file starts with text,
  // not a line end.
  for (size_t at = reg.find('\n'); at != std::string::npos; at = reg.find('\n', at + 1)) EXPECT_EQ(reg[at - 1], '\r');
}

// Two failures are tried: first there is no template file at all, then a section is never closed.
// Both throw runtime_error, and neither leaves a partial out.reg behind.
TEST(ClientRegistryFile, MissingOrBrokenTemplateRaises) {
  TTempDir dir;
  TClientRegistryFile file;
  file.TemplateFolder = dir.Folder();
  EXPECT_THROW(file.SaveToFile(dir.File("out.reg")), std::runtime_error);
  WriteFile(dir.File(TClientRegistryFile::kTemplateName), "{{#Favorites}}unclosed");
  EXPECT_THROW(file.SaveToFile(dir.File("out.reg")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.reg")));
}

// StartPage goes into the iframe named device, and each environment link targets that frame. An &
// in a caption is escaped, the device starts at 320 by 480, and the page ends with CR LF.
TEST(ClientSimulationFile, ShippedTemplateFramesTheStartPageAndLinksEnvironments) {
  TClientSimulationFile page;
  page.TemplateFolder = kSourceResources;
  page.StartPage = "/";
  page.Environments = {{"Test", "http://srv/Test/"}, {"Lager&Co", "http://srv/Lager/"}};
  const std::string html = page.Render();
  EXPECT_NE(html.find("<iframe id=\"device\" name=\"device\" src=\"/\""), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"http://srv/Test/\" target=\"device\">Test</a>"), std::string::npos);
  EXPECT_NE(html.find(">Lager&amp;Co</a>"), std::string::npos);
  EXPECT_NE(html.find("setSize(320, 480)"), std::string::npos);
  EXPECT_NE(html.find("</html>\r\n"), std::string::npos);
}

}  // namespace
