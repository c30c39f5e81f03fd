// Device type and operating system of a client, classified from its User-Agent header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TDeviceType : uint8_t { dtNone, dtDesktop, dtTablet, dtMobile, dtHandheld };
enum TOSType : uint8_t { osNone, osAndroid, osIOS, osWindows, osWindowsCE };

struct TDevice {
  TDeviceType Typ = dtNone;
  operator std::string() const;  // display name
  bool operator==(const TDevice&) const = default;
};

struct TOS {
  TOSType Typ = osNone;
  operator std::string() const;  // display name
  bool operator==(const TOS&) const = default;
};

struct TUserAgent {
  TDevice Device;
  TOS OS;
  bool operator==(const TUserAgent&) const = default;
};

TUserAgent ParseUserAgent(std::string_view aValue);
