/*
 * Splits text into lines and loads client templates. Every line of a loaded template is joined
 * again with CR LF, so the templates' own line breaks do not matter.
 */
#include "setup/ClientTemplate.h"

#include "host/TextEncoding.h"
#include "web/ResourceEnvironment.h"

std::vector<std::string> SplitTextLines(const std::string& aText) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < aText.size(); ++i) {
    char c = aText[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // A CR directly followed by LF counts as one break; for example, "a\r\nb\rc\n" gives "a", "b"
    // and "c".
    if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    lines.push_back(std::move(line));
    line.clear();
  }
  // Text after the last break becomes a line only when it is not empty; empty lines between breaks
  // are kept.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string LoadClientTemplate(const std::string& aName, const std::string& aFolder) {
  const std::string folder = aFolder.empty() ? TResourceEnvironment::GetResourcesPath() : aFolder;
  std::string text;
  for (const auto& line : SplitTextLines(ReadTextFile(folder + aName))) text += line + "\r\n";
  return text;
}
