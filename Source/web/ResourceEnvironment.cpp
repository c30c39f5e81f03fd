/*
 * Serves single files from a folder. ServeFile checks the document name and extension, opens the
 * file, and compares If-Modified-Since with the file's modification time. It then answers 404,
 * 304, or the file as a download with its media type. TResourceEnvironment points it at Resources
 * in the program folder, and the date helpers write and read the HTTP date form.
 */
#include "web/ResourceEnvironment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>

#include "host/FileAccess.h"
#include "host/Platform.h"

namespace fs = std::filesystem;

// "Logo.PNG" gives ".png", "a.tar.gz" gives ".gz", and "README" gives "".
std::string LowerExtension(const std::string& aFileName) {
  std::string extension = fs::path(aFileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Rejects "", names with a leading dot (which covers ".."), names with either separator, and names
// holding a NUL.
bool IsPlainFileName(const std::string& aName) {
  return !aName.empty() && aName.front() != '.' && aName.find_first_of("/\\") == std::string::npos &&
         aName.find('\0') == std::string::npos;
}

std::string MediaTypeOf(const std::string& aFileName) {
  static const std::map<std::string, std::string> kTypes = {
      {".css", "text/css"},        {".png", "image/png"},        {".ico", "image/x-icon"},
      {".wav", "audio/wav"},       {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},       {".svg", "image/svg+xml"},    {".webp", "image/webp"},
      {".bmp", "image/bmp"},       {".pdf", "application/pdf"},  {".html", "text/html"},
      {".htm", "text/html"},       {".txt", "text/plain"},       {".js", "application/javascript"},
      {".xml", "application/xml"}, {".reg", "text/plain"},       {".zip", "application/zip"},
      {".fob", "application/octet-stream"}};
  auto found = kTypes.find(LowerExtension(aFileName));
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

std::string HttpDate(std::time_t aTime) {
  std::tm utc{};
  gmtime_r(&aTime, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

bool ParseHttpDate(const std::string& aText, std::time_t& aTime) {
  std::tm utc{};
  std::istringstream stream(aText);
  // The classic locale makes day and month names parse as English. The trailing zone text is not
  // read, and timegm takes the fields as UTC.
  stream.imbue(std::locale::classic());
  stream >> std::get_time(&utc, "%a, %d %b %Y %H:%M:%S");
  if (stream.fail()) return false;
  aTime = timegm(&utc);
  return true;
}

std::string TResourceEnvironment::GetResourcesPath() { return ProgramFolder() + "Resources/"; }

void TResourceEnvironment::ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  ServeFile(*this, GetResourcesPath(), aRequest, aResponseInfo);
}

void ServeFile(const TEnvironment& aEnvironment, const std::string& aFolder, const TEnvironmentRequest& aRequest,
               TResponseInfo& aResponseInfo, const std::set<std::string>& aAllowedExtensions) {
  const std::string& document = aRequest.Document;
  std::string fileName = aFolder + document;
  struct stat info {};
  // The extension is tested lower-cased, so "A.JPG" passes a set holding ".jpg". A refused name
  // never reaches the file system.
  bool allowed = aAllowedExtensions.empty() || aAllowedExtensions.count(LowerExtension(document)) > 0;
  TFileDescriptor file(allowed && IsPlainFileName(document) ? OpenRegularFile(fileName, info) : TFileDescriptor(-1));
  if (file.Get() < 0) {
    aEnvironment.Response404Site(aRequest, aResponseInfo);
    return;
  }
  std::time_t since = 0;
  std::string ifModifiedSince = aRequest.HttpRequest ? aRequest.HttpRequest->Header("If-Modified-Since") : "";
  // Within two seconds either way counts as current: for mtime 1000, a header meaning 1001 gives
  // 304 and one meaning 998 gives the file. Without HttpRequest, the file is always sent.
  if (!ifModifiedSince.empty() && ParseHttpDate(ifModifiedSince, since) && std::labs(since - info.st_mtime) < 2) {
    aResponseInfo.StatusCode = 304;
    return;
  }
  aResponseInfo.StatusCode = 200;
  aResponseInfo.SetHeader("Date", HttpDate(std::time(nullptr)));
  aResponseInfo.SetHeader("Last-Modified", HttpDate(info.st_mtime));
  aResponseInfo.ContentType = MediaTypeOf(document);
  // Every file is offered as a download under its document name.
  aResponseInfo.SetHeader("Content-Disposition", "attachment; filename=\"" + document + "\";");
  aResponseInfo.ContentText = ReadAll(file, document);
}
