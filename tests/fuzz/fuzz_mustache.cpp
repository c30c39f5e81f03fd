// Mustache templates with partials and data, all from the input: "template \0 partial \0 data lines", where a
// data line is "name=text", "name?" (true), "name!" (false) or "name*" (a list of two entries holding the
// names set so far).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/Mustache.h"

namespace {

std::vector<std::string> Split(const std::string& aText, char aSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = aText.find(aSeparator, start)) != std::string::npos; start = end + 1)
    parts.push_back(aText.substr(start, end - start));
  parts.push_back(aText.substr(start));
  return parts;
}

kainjow::mustache::data Data(const std::string& aLines) {
  kainjow::mustache::data data;
  for (const std::string& line : Split(aLines, '\n')) {
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const std::string name = line.substr(0, equals == std::string::npos ? line.size() - 1 : equals);
    if (equals != std::string::npos) data.set(name, line.substr(equals + 1));
    else if (line.back() == '?') data.set(name, true);
    else if (line.back() == '!') data.set(name, false);
    else if (line.back() == '*') {
      kainjow::mustache::data list{kainjow::mustache::data::type::list};
      list.push_back(data);
      list.push_back(data);
      data.set(name, list);
    }
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 4096) return 0;  // the templates are small; long inputs only slow the search down
  const std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(aData), aSize), '\0');
  TMustache::TPartials partials;
  if (parts.size() > 1) partials["p"] = parts[1];
  try {
    TMustache mustache(parts[0], partials);
    mustache.Render(Data(parts.size() > 2 ? parts[2] : ""));
  } catch (const std::runtime_error&) {
    // not valid Mustache
  }
  return 0;
}
