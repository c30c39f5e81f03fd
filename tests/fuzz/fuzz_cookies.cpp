// Cookie headers as clients send them.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "web/Http.h"

// Besides not crashing, no parsed cookie's name and value together may be longer than the header
// they came from; the logic_error makes the fuzzer report the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view header(reinterpret_cast<const char*>(aData), aSize);
  for (const auto& [name, value] : ParseCookieHeader(header))
    if (name.size() + value.size() > header.size()) throw std::logic_error("cookie longer than its header");
  return 0;
}
