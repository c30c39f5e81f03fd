// The templates of the files made for handheld clients (startup registry file, simulator page): read from
// the Resources folder on every use, so an edited template takes effect with the next request.
#pragma once

#include <string>
#include <vector>

// The template aName from aFolder (empty: the Resources folder beside the executable) as UTF-8 with CR LF
// after every line, the last one included. Raises std::runtime_error when it can't be read.
std::string LoadClientTemplate(const std::string& aName, const std::string& aFolder = "");
// The lines of aText, split at CR LF, a lone CR or a lone LF; a final line break ends the last line.
std::vector<std::string> SplitTextLines(const std::string& aText);
