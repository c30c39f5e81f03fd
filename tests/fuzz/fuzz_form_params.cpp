// Query strings and form bodies: decoded into "name=value" entries, then the bracket rewrite.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "web/RequestParsing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::vector<std::string> params;
  AppendUrlEncodedParams(std::string_view(reinterpret_cast<const char*>(aData), aSize), params);
  for (auto& entry : params) entry = RewriteBracketParam(entry);
  return 0;
}
