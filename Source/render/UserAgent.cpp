#include "render/UserAgent.h"

#include <array>
#include <utility>

namespace {

bool Contains(std::string_view aValue, std::string_view aText) { return aValue.find(aText) != std::string_view::npos; }

// The device of an Android client; the order matters ("Nexus 5 ... Mobile" is a phone, any other "Mobile" a tablet).
TDeviceType AndroidDevice(std::string_view aValue) {
  static constexpr std::array<std::pair<std::string_view, TDeviceType>, 8> kRules{{
      {"Nexus 9", dtTablet},
      {"Nexus 7", dtTablet},
      {"Nexus 5", dtMobile},
      {"Tablet", dtTablet},
      {"RAPID7LTE", dtTablet},
      {"MC33", dtHandheld},
      {"Memor", dtHandheld},
      {"Mobile", dtTablet},
  }};
  for (const auto& [text, device] : kRules)
    if (Contains(aValue, text)) return device;
  return dtNone;
}

}  // namespace

TDevice::operator std::string() const {
  switch (Typ) {
    case dtDesktop: return "Desktop";
    case dtTablet: return "Tablet";
    case dtMobile: return "Mobile";
    case dtHandheld: return "Handheld";
    case dtNone: break;
  }
  return "unbekannt";
}

TOS::operator std::string() const {
  switch (Typ) {
    case osAndroid: return "Android";
    case osIOS: return "iOS";
    case osWindows: return "Windows";
    case osWindowsCE: return "WindowsCE";
    case osNone: break;
  }
  return "unbekannt";
}

// Case-sensitive searches, first match wins. The needles are ASCII, so searching the UTF-8 bytes
// finds exactly what a search of the decoded text would.
TUserAgent ParseUserAgent(std::string_view aValue) {
  struct TRule {
    std::string_view Text;
    TDeviceType Device;
    TOSType OS;
  };
  // "Windows NT 5.1" (XP) is how some handheld browsers announce themselves.
  static constexpr std::array<TRule, 6> kRules{{
      {"iPad", dtTablet, osIOS},
      {"iPhone", dtMobile, osIOS},
      {"iPod", dtMobile, osIOS},
      {"Windows CE", dtHandheld, osWindowsCE},
      {"Windows Phone OS", dtHandheld, osWindowsCE},
      {"Windows NT 5.1", dtHandheld, osWindowsCE},
  }};
  TUserAgent result;
  for (const auto& rule : kRules) {
    if (Contains(aValue, rule.Text)) {
      result.Device.Typ = rule.Device;
      result.OS.Typ = rule.OS;
      return result;
    }
  }
  if (Contains(aValue, "Android")) {
    result.Device.Typ = AndroidDevice(aValue);
    result.OS.Typ = osAndroid;
  } else if (Contains(aValue, "Windows")) {
    result.OS.Typ = osWindows;
  }
  return result;
}
