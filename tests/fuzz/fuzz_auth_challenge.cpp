// WWW-Authenticate values of a 401 answer, one per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nav/DynamicsNAVHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  std::vector<std::string> challenges;
  // Splits the input at each newline; the <= keeps the piece after a final newline, so "a\n" gives
  // "a" and "", and an empty input gives one empty entry.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    challenges.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  OfferedAuthSchemes(challenges);
  EscapeURL(text);
  RedactURL(text);
  return 0;
}
