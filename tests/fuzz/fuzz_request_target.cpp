// The request target as a client sends it: path split, canonical redirect, bracket rewrite and the encoders
// of redirect addresses.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "web/RequestParsing.h"

// Each broken rule throws logic_error, which the fuzzer reports as a failing input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string target(reinterpret_cast<const char*>(aData), aSize);
  const std::string path = RequestPath(target);
  if (path.size() > target.size()) throw std::logic_error("path longer than target");
  const std::string canonical = CanonicalPath(path);
  // CanonicalPath may only add to the end of the path: its result must start with the path
  // unchanged.
  if (canonical.compare(0, path.size(), path) != 0) throw std::logic_error("canonical path changed the path");
  for (const std::string& item : SplitPath(canonical)) {
    // No item may hold a '/', either as it is or after PercentEncodePathSegment, or it would split
    // into two segments.
    if (item.find('/') != std::string::npos) throw std::logic_error("item holds a separator");
    if (PercentEncodePathSegment(item).find('/') != std::string::npos) throw std::logic_error("encoded separator");
    PercentEncode(item);
  }
  const std::string rewritten = RewriteBracketParam(target);
  // The bracket rewrite must never make the text longer.
  if (rewritten.size() > target.size()) throw std::logic_error("rewrite grew the entry");
  return 0;
}
