// Every address below /r/ that a page can refer to must name a shipped file of the right kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "TestSupport.h"
#include "render/TemplateBuilder.h"

namespace {

// Folder of shipped resources, below the source directory that the build-time macro names.
const std::filesystem::path kResources = std::filesystem::path(KESTREL_SOURCE_DIR) / "Resources";

// Reads four bytes with the first as most significant; bytes 00 00 00 39 give 57.
uint32_t BigEndian32(const std::string& aData, size_t aPos) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(aData[aPos + i]);
  return value;
}

// Reads aBytes bytes with the last as most significant; bytes 40 1F at offset 24 give 8000.
uint32_t LittleEndian(const std::string& aData, size_t aPos, size_t aBytes) {
  uint32_t value = 0;
  for (size_t i = aBytes; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(aData[aPos + i]);
  return value;
}

// The /r/ addresses of pages for every kind of device, with every message sound.
std::set<std::string> ReferencedResources() {
  std::set<std::string> names;
  const TUserAgent agents[] = {{{dtDesktop}, {osWindows}}, {{dtTablet}, {osIOS}}, {{dtMobile}, {osAndroid}}};
  // The three agents cover the desktop style sheet, the tablet style sheet with the apple-touch
  // icons, and the Android phone icon.
  for (const TUserAgent& agent : agents) {
    TTemplateBuilder page;
    page.UserAgent = agent;
    page.AudioOnReady = true;
    // The first render carries the ready sound. The messages added after it replace that sound in
    // the second render, which gives the four message sounds. Render empties the rows and sounds,
    // so the builder can be reused.
    std::string html = page.Render();
    page.Info("i");
    page.Success("s");
    page.Warning("w");
    page.Error("e");
    html += page.Render();
    // Each match skips the quote and the /r/ prefix and stops at the closing quote or at '?', so
    // style.css?v=... is stored as style.css. The set drops names repeated across agents.
    for (size_t pos = html.find("\"/r/"); pos != std::string::npos; pos = html.find("\"/r/", pos + 1)) {
      const size_t start = pos + 4;
      names.insert(html.substr(start, html.find_first_of("\"?", start) - start));
    }
  }
  names.insert("favicon.ico");  // the web server redirects /favicon.ico here
  return names;
}

TEST(Resources, EveryReferencedFileShipsInItsFormat) {
  const std::set<std::string> names = ReferencedResources();
  EXPECT_EQ(names.size(), 21u);  // 2 style sheets, 14 icons, the icon file, 5 sounds
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string data = ReadFile(kResources / name);
    ASSERT_FALSE(data.empty());
    // For apple-icon-57x57.png the last dash comes before 57x57. stoul stops at the x and at the
    // dot, so both sizes are 57, and they must equal the width and height read from the PNG header
    // at offsets 16 and 20.
    if (name.ends_with(".png")) {
      // name-WxH.png
      const size_t dash = name.rfind('-');
      const size_t x = name.find('x', dash);
      ASSERT_NE(dash, std::string::npos);
      ASSERT_NE(x, std::string::npos);
      // Asserted before any read, so the header offsets below stay inside the data.
      ASSERT_GE(data.size(), 24u);
      EXPECT_EQ(data.substr(0, 8), "\x89PNG\r\n\x1a\n");
      EXPECT_EQ(BigEndian32(data, 16), std::stoul(name.substr(dash + 1)));
      EXPECT_EQ(BigEndian32(data, 20), std::stoul(name.substr(x + 1)));
    } else if (name.ends_with(".wav")) {
      ASSERT_GE(data.size(), 44u);
      EXPECT_EQ(data.substr(0, 4), "RIFF");
      EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
      EXPECT_EQ(LittleEndian(data, 20, 2), 1u);     // PCM
      EXPECT_EQ(LittleEndian(data, 22, 2), 1u);     // mono
      EXPECT_EQ(LittleEndian(data, 24, 4), 8000u);  // samples per second
      EXPECT_EQ(LittleEndian(data, 34, 2), 8u);     // bits per sample
      // In the canonical 44-byte layout this is the data chunk size, so the sound must not be
      // empty.
      EXPECT_GT(LittleEndian(data, 40, 4), 0u);
    } else if (name.ends_with(".ico")) {
      EXPECT_EQ(data.substr(0, 4), std::string("\0\0\1\0", 4));
      // The two bytes after the header give the image count, which must be nonzero.
      EXPECT_GT(LittleEndian(data, 4, 2), 0u);
    } else {
      EXPECT_TRUE(name.ends_with(".css"));
    }
  }
}

}  // namespace
