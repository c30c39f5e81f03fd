/*
 * Tests TConfiguration, which reads an INI file into a Common part and numbered Environment
 * sections. It covers the defaults for a missing file or key, how integers, booleans and texts are
 * parsed, which of several repeated keys wins, text encodings, and where the file lives when no
 * name is given. The fixture's Load writes the text to k.ini in a temporary folder and builds a
 * fresh configuration from it, so each call reads the file from scratch.
 */
#include "config/WebserverConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "host/Platform.h"

using Webserver::Configuration::TConfiguration;

namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  TConfiguration Load(const std::string& aContent) {
    WriteFile(fDir.File("k.ini"), aContent);
    return TConfiguration(fDir.File("k.ini"));
  }
  TTempDir fDir;
};

}  // namespace

// A file that does not exist is no error: every accessor gives its default, and the Environment
// accessors answer even for a section index that was never read.
TEST_F(ConfigurationTest, MissingFileGivesDefaults) {
  TConfiguration config(fDir.File("none.ini"));
  EXPECT_EQ(config.Common.Port(), 8082);
  EXPECT_EQ(config.Common.Servername(), ComputerName());
  EXPECT_EQ(config.Common.PublicWebBaseUrl(), "");
  EXPECT_FALSE(config.Common.EnvironmentListing());
  EXPECT_EQ(config.Common.EnvironmentCount(), 0);
  EXPECT_EQ(config.Common.WorkerThreads(), 64);
  EXPECT_EQ(config.Common.SpeechVoice(), "de");
  EXPECT_TRUE(config.Environment.AudioOnReady(1));
  EXPECT_EQ(config.Environment.FormMethod(1), "Post");
}

TEST_F(ConfigurationTest, IntegerAndBooleanRules) {
  struct Case {
    const char* value;
    int port;
    bool listing;
  };
  // Each value goes into both Port and EnvironmentListing. Hex is accepted after 0x, 0X or $, and
  // 0x1F92 is 8082, the same as the default, so only the listing being true shows that these rows
  // were parsed. A number other than 0 is true and "true" as a word is false. Text that is not a
  // number, a bare "0x", or a number too large for an int gives the default 8082 and false. Spaces
  // around the value and one pair of double or single quotes are removed.
  const Case cases[] = {
      {"8082", 8082, true},   {"0x1F92", 8082, true}, {"0X1f92", 8082, true}, {"$1F92", 8082, true},
      {"abc", 8082, false},   {"", 8082, false},      {"true", 8082, false},  {"-1", -1, true},
      {" 9000 ", 9000, true}, {"\"9000\"", 9000, true}, {"'9000'", 9000, true}, {"0x", 8082, false},
      {"0", 0, false},        {"99999999999", 8082, false},
  };
  for (const auto& c : cases) {
    // For the first case the text reads "[Common]\nPort=8082\nEnvironmentListing=8082\n".
    auto config = Load(std::string("[Common]\nPort=") + c.value + "\nEnvironmentListing=" + c.value + "\n");
    EXPECT_EQ(config.Common.Port(), c.port) << c.value;
    EXPECT_EQ(config.Common.EnvironmentListing(), c.listing) << c.value;
  }
}

TEST_F(ConfigurationTest, TextRules) {
  // Section and key names are matched regardless of letter case, a ';' inside a value is kept as
  // text, and the spaces around a quoted value are removed before its quotes.
  auto config = Load(
      "[common]\nport=9000\nSERVERNAME=\nPublicWebBaseUrl=  \"http://x/\"  \n"
      "[Environment1]\nCode='Test'\nIndicator=a ; not a comment\nLogoName=" +
      std::string(3000, 'n') + "\n");
  EXPECT_EQ(config.Common.Port(), 9000);  // names in any letter case
  EXPECT_EQ(config.Common.Servername(), "");  // present but empty is not the default
  EXPECT_EQ(config.Common.PublicWebBaseUrl(), "http://x/");
  // The single quotes around 'Test' are removed.
  EXPECT_EQ(config.Environment.Code(1), "Test");
  EXPECT_EQ(config.Environment.Indicator(1), "a ; not a comment");
  // The 3000-character logo name is expected to be cut to 2047 characters.
  EXPECT_EQ(config.Environment.LogoName(1).size(), 2047u);
}

// The first occurrence of a key wins, even when the section appears again with its name in another
// letter case. A key that appears only in a later repeat of the section is still read.
TEST_F(ConfigurationTest, FirstOfRepeatedKeysCounts) {
  auto config = Load("[Common]\nPort=9000\nport=9001\n[Environment1]\nCode=A\n[common]\nPort=9002\nServername=s\n"
                     "[Environment1]\nCode=B\nIndicator=i\n");
  EXPECT_EQ(config.Common.Port(), 9000);
  EXPECT_EQ(config.Common.Servername(), "s");
  EXPECT_EQ(config.Environment.Code(1), "A");
  EXPECT_EQ(config.Environment.Indicator(1), "i");
}

TEST_F(ConfigurationTest, EnvironmentSections) {
  // EnvironmentCount=3 with no [Environment2]: Exists reports the gap, and the missing section
  // still answers with defaults, such as LogoLocation "Top".
  auto config = Load("[Common]\nEnvironmentCount=3\n[Environment1]\nCode=A\n[Environment3]\nCode=C\n");
  EXPECT_TRUE(config.Environment.Exists(1));
  EXPECT_FALSE(config.Environment.Exists(2));
  EXPECT_TRUE(config.Environment.Exists(3));
  EXPECT_EQ(config.Environment.Code(3), "C");
  EXPECT_EQ(config.Environment.LogoLocation(2), "Top");
}

TEST_F(ConfigurationTest, EncodingsAndGarbage) {
  // Bytes that are not valid UTF-8 are expected to be read as Windows-1252 and converted: 0xFC
  // becomes the UTF-8 bytes C3 BC (ü) and 0x80 becomes E2 82 AC (the euro sign).
  auto cp1252 = Load("[Environment1]\nIndicator=Pr\xFC" "fung \x80\n");
  EXPECT_EQ(cp1252.Environment.Indicator(1), "Pr\xC3\xBC" "fung \xE2\x82\xAC");

  // UTF-16 little-endian: the FF FE byte order mark, then each ASCII character followed by a zero
  // byte, with CRLF line ends.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[Common]\r\nPort=9001\r\n")) utf16 += std::string{c, '\0'};
  EXPECT_EQ(Load(utf16).Common.Port(), 9001);

  std::string garbage;
  // 4096 bytes, each the low byte of i*7919, must load without throwing and leave the defaults in
  // place.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
  auto binary = Load(garbage);
  EXPECT_EQ(binary.Common.Port(), 8082);
  EXPECT_EQ(binary.Common.EnvironmentCount(), 0);
}

TEST_F(ConfigurationTest, SeedsTheDataFolderOnceFromTheProgramFolder) {
  // With KESTREL_DATA_DIR set and no file there yet, the default constructor is expected to copy
  // <ProgramName>.ini from the program folder into the data folder and read that copy.
  TScopedEnv data("KESTREL_DATA_DIR", fDir.File("data"));
  std::string seed = ProgramFolder() + ProgramName() + ".ini";
  WriteFile(seed, "[Common]\nPort=9100\n");
  {
    ::Webserver::Configuration::TConfiguration config;
    EXPECT_EQ(config.FileName(), fDir.File("data/") + ProgramName() + ".ini");
    EXPECT_EQ(config.Common.Port(), 9100);
  }
  WriteFile(seed, "[Common]\nPort=9200\n");  // the copy is never overwritten
  ::Webserver::Configuration::TConfiguration again;
  EXPECT_EQ(again.Common.Port(), 9100);
  // Removes the seed from the program folder so that it does not reach other tests.
  std::filesystem::remove(seed);
}

// The data folder holds the configuration and the session key: one that others can change is refused, and
// an existing folder keeps its rights.
TEST_F(ConfigurationTest, DataFolderOthersCouldChangeIsRefused) {
  namespace fs = std::filesystem;
  fs::create_directory(fDir.File("open"));
  fs::permissions(fDir.File("open"), fs::perms::all);
  fs::create_directory(fDir.File("shared"));
  fs::permissions(fDir.File("shared"), fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(fDir.File("real"));
  fs::create_directory_symlink(fDir.File("real"), fDir.File("link"));
  WriteFile(fDir.File("file"), "");
  // World-writable folders, a link to a folder and a plain file are refused. A world-writable
  // folder with the sticky bit and a path that does not exist yet are accepted.
  struct Case {
    const char* folder;
    bool accepted;
  } cases[] = {{"open", false}, {"link", false}, {"file", false}, {"shared", true}, {"new/sub", true}};
  for (const auto& c : cases) {
    TScopedEnv data("KESTREL_DATA_DIR", fDir.File(c.folder));
    if (c.accepted) {
      EXPECT_NO_THROW(::Webserver::Configuration::TConfiguration()) << c.folder;
    } else {
      try {
        ::Webserver::Configuration::TConfiguration config;
        ADD_FAILURE() << c.folder << " accepted";
      } catch (const std::runtime_error& error) {
        // The error must name both the folder and the variable that chose it.
        EXPECT_NE(std::string(error.what()).find(fDir.File(c.folder)), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("KESTREL_DATA_DIR"), std::string::npos) << error.what();
      }
    }
  }
  EXPECT_EQ(fs::status(fDir.File("shared")).permissions(), fs::perms::all | fs::perms::sticky_bit);
  // Each level made for a new path gets owner-only rights.
  EXPECT_EQ(fs::status(fDir.File("new")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(fDir.File("new/sub")).permissions(), fs::perms::owner_all);
}
