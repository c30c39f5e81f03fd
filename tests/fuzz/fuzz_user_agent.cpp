// User-Agent headers: the device and operating system classification.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/UserAgent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  ParseUserAgent(std::string_view(reinterpret_cast<const char*>(aData), aSize));
  return 0;
}
