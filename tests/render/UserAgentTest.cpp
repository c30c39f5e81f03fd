/*
 * Checks ParseUserAgent, which turns a User-Agent string into a device type and an operating
 * system. It also checks the display names of both and the size of TUserAgent. The cases show that
 * rules are tried in a fixed order, that the first match decides, and that the searched words keep
 * their letter case.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/UserAgent.h"

namespace {

struct TCase {
  const char* Value;
  TDeviceType Device;
  TOSType OS;
};

// An iPad string that also says Android stays iOS. An old Windows NT 5.1 Trident browser counts as
// a Windows CE handheld, and a current Windows desktop keeps dtNone as device. An Android device
// with no known pattern, such as TC52, gets no device type.
TEST(UserAgent, ClassifiesByFirstMatchingRule) {
  const TCase cases[] = {
      {"", dtNone, osNone},
      {"Mozilla/5.0 (iPad; CPU OS 12_0 like Mac OS X) Android", dtTablet, osIOS},  // order decides
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mobile/15E148", dtMobile, osIOS},
      {"Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)", dtMobile, osIOS},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; IEMobile 7.11)", dtHandheld, osWindowsCE},
      {"Mozilla/4.0 (compatible; MSIE 7.0; Windows Phone OS 7.0; IEMobile/7.0)", dtHandheld, osWindowsCE},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)", dtHandheld, osWindowsCE},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0", dtNone, osWindows},
      {"Mozilla/5.0 (Linux; Android 4.4; Nexus 9 Build/KOT49H) Mobile", dtTablet, osAndroid},
      {"Mozilla/5.0 (Linux; Android 4.4; Nexus 7 Build/KOT49H)", dtTablet, osAndroid},
      {"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) Mobile Safari/537.36", dtMobile, osAndroid},
      {"Mozilla/5.0 (Linux; Android 9; SM-T510 Tablet)", dtTablet, osAndroid},
      {"Mozilla/5.0 (Linux; Android 8.1; RAPID7LTE)", dtTablet, osAndroid},
      {"Mozilla/5.0 (Linux; Android 10; MC33 Build/QKQ1) Mobile Safari", dtHandheld, osAndroid},
      {"Mozilla/5.0 (Linux; Android 9; Memor 10) Mobile Safari", dtHandheld, osAndroid},
      {"Mozilla/5.0 (Linux; Android 13; Pixel 7) Mobile Safari/537.36", dtTablet, osAndroid},  // "Mobile" counts as tablet
      {"Mozilla/5.0 (Linux; Android 13; TC52)", dtNone, osAndroid},
      {"Mozilla/5.0 (X11; Linux x86_64) ipad iphone", dtNone, osNone},  // searches keep letter case
      {"Mozilla/5.0 (X11; Linux x86_64; android) windows", dtNone, osNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    TUserAgent agent = ParseUserAgent(c.Value);
    EXPECT_EQ(agent.Device.Typ, c.Device);
    EXPECT_EQ(agent.OS.Typ, c.OS);
  }
}

TEST(UserAgent, DisplayNames) {
  // An unknown device or system shows the same display name.
  EXPECT_EQ(std::string(TDevice{dtNone}), "unbekannt");
  EXPECT_EQ(std::string(TDevice{dtDesktop}), "Desktop");
  EXPECT_EQ(std::string(TDevice{dtTablet}), "Tablet");
  EXPECT_EQ(std::string(TDevice{dtMobile}), "Mobile");
  EXPECT_EQ(std::string(TDevice{dtHandheld}), "Handheld");
  EXPECT_EQ(std::string(TOS{osNone}), "unbekannt");
  EXPECT_EQ(std::string(TOS{osAndroid}), "Android");
  EXPECT_EQ(std::string(TOS{osIOS}), "iOS");
  EXPECT_EQ(std::string(TOS{osWindows}), "Windows");
  EXPECT_EQ(std::string(TOS{osWindowsCE}), "WindowsCE");
}

// Checked by static_assert, so a larger TUserAgent stops the build instead of failing at run time.
TEST(UserAgent, IsTwoBytes) { static_assert(sizeof(TUserAgent) == 2); }

}  // namespace
