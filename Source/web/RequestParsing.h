// Turning the raw request into what environments see: path items, parameters, the bracket rewrite.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The request target up to (not including) the first "?", exactly as sent.
std::string RequestPath(std::string_view aTarget);
// The path with "/" appended when its last item has no "." and it doesn't end in "/".
std::string CanonicalPath(const std::string& aPath);
// Splits after one leading "/" at every "/", keeping empty items; an empty rest gives no items.
std::vector<std::string> SplitPath(const std::string& aPath);
// Decodes "+" and percent escapes of a query or form text into "name=value" entries, in order.
void AppendUrlEncodedParams(std::string_view aText, std::vector<std::string>& aParams);
// name[value]= becomes name=value (entries longer than four characters that end in "=").
std::string RewriteBracketParam(const std::string& aEntry);
// Percent-encodes everything but unreserved characters, for values put into addresses.
std::string PercentEncode(std::string_view aText);
// Percent-encodes only what a browser escapes in a path segment itself (controls, blank, non-ASCII,
// " # % < > ? ` { } | \ ^) and "/", so that a code in an address arrives as a browser would send it.
std::string PercentEncodePathSegment(std::string_view aText);
// An absolute-form target ("http://host/a/?b") as its origin form ("/a/?b"); other targets unchanged.
std::string OriginFormTarget(std::string_view aTarget);
// Percent-encodes control characters (and blanks), so a path can go into a header such as Location.
std::string EncodeControlCharacters(std::string_view aText);
