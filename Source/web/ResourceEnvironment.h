// "/r/": the files shipped with the service (style sheets, icons, sounds) from the Resources folder
// beside the executable, with conditional answers.
#pragma once

#include <ctime>
#include <set>
#include <string>

#include "web/InternalEnvironment.h"

class TResourceEnvironment : public TInternalEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;
  static std::string GetResourcesPath();
};

// Answers a file directly inside aFolder named by the request's document: 404 when there is no regular file
// of that name (a link does not count, nor a name that leaves the folder, nor an extension not in
// aAllowedExtensions when that is non-empty), 304 when the client's copy is current, else the file.
void ServeFile(const TEnvironment& aEnvironment, const std::string& aFolder, const TEnvironmentRequest& aRequest,
               TResponseInfo& aResponseInfo, const std::set<std::string>& aAllowedExtensions = {});

// A document that names a file directly inside a folder: no separators, no hidden or parent names.
bool IsPlainFileName(const std::string& aName);
// The file name's extension in lower case, with its dot ("" when none).
std::string LowerExtension(const std::string& aFileName);

// The media type registered for a file name's extension; application/octet-stream when unknown.
std::string MediaTypeOf(const std::string& aFileName);
// RFC 1123 date text and its parser (nullopt-like: false when unreadable).
std::string HttpDate(std::time_t aTime);
bool ParseHttpDate(const std::string& aText, std::time_t& aTime);
