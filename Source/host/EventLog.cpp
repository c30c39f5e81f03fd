/*
 * Turns start-up events into one system log entry each, and echoes them on the console.
 * EventMessageText maps an id to its template, and ReplacePlaceholders fills in %1, %2 and so on.
 * TSystemEventLog opens syslog once per process and writes the filled text together with the hex
 * id and the category name. TEventLog has one method per event, each of which logs and then echoes
 * the event unless the program was launched by the service manager.
 */
#include "host/EventLog.h"

#include <syslog.h>

#include <mutex>

#include "host/Console.h"
#include "host/ProjectDef.h"

namespace {

// Category 1 is written to the log by its text, "Server Events", through EventMessageText.
constexpr int kCategoryServerEvents = 1;
constexpr int kConfigUsed = 0x100, kConfigInitException = 0x101, kWebserverStartException = 0x102,
              kWebserverListingen = 0x103, kTempPathUsed = 0x104, kLogIsActive = 0x107;

}  // namespace

// An unknown id gives an empty template, so its log entry carries no text.
std::string EventMessageText(int aMessageID) {
  switch (aMessageID) {
    case 0x1: return "Server Events";
    case kConfigUsed: return "Configuration file \"%1\" is used.";
    case kConfigInitException: return "Error using the configuration file \"%1\": \"%2\".";
    case kWebserverStartException: return "Failed to start the Web server: \"%1\".";
    case kWebserverListingen: return "It is listening to requests under: %1.";
    case kTempPathUsed: return "Temporary path \"%1\" is used.";
    case kLogIsActive: return "Logging is active.";
    default: return "";
  }
}

// Inserts are placed in index order. For example, "%1 and %2" with {"a", "b"} becomes "a and b".
// Each search resumes after the text just inserted, so an insert is not rescanned for its own
// placeholder.
std::string ReplacePlaceholders(std::string aText, const std::vector<std::string>& aInserts) {
  for (size_t i = 0; i < aInserts.size(); ++i) {
    std::string placeholder = "%" + std::to_string(i + 1);
    size_t pos = 0;
    while ((pos = aText.find(placeholder, pos)) != std::string::npos) {
      aText.replace(pos, placeholder.size(), aInserts[i]);
      pos += aInserts[i].size();
    }
  }
  return aText;
}

TSystemEventLog::TSystemEventLog(const std::string& aSourceName) {
  // openlog keeps the pointer to its identifier for the whole process, and event logs come and go with
  // each web server: the identifier is therefore a string that lives as long as the process.
  static const std::string identifier = aSourceName;
  static std::once_flag opened;
  // Only the first event log's source name ever reaches openlog; event logs made later reuse that
  // identifier, whatever name they are given.
  std::call_once(opened, [] { openlog(identifier.c_str(), LOG_PID, LOG_DAEMON); });
}

TSystemEventLog::~TSystemEventLog() = default;

void TSystemEventLog::ReportInfo(int aCategoryID, int aMessageID, const std::vector<std::string>& aParameters) {
  ReportEventEntry(etInformation, aCategoryID, aMessageID, aParameters);
}

void TSystemEventLog::ReportError(int aCategoryID, int aMessageID, const std::vector<std::string>& aParameters) {
  ReportEventEntry(etError, aCategoryID, aMessageID, aParameters);
}

void TSystemEventLog::ReportEventEntry(TEventType aType, int aCategoryID, int aMessageID,
                                       const std::vector<std::string>& aParameters) {
  std::string text = ReplacePlaceholders(EventMessageText(aMessageID), aParameters);
  // The text is passed as a %s argument, so a % in a file name or message is never read as a
  // format directive. An entry reads, for example: [event 0x100, category Server Events]
  // Configuration file "x" is used.
  syslog(aType == etError ? LOG_ERR : LOG_INFO, "[event 0x%X, category %s] %s", static_cast<unsigned>(aMessageID),
         EventMessageText(aCategoryID).c_str(), text.c_str());
}

// The syslog identifier is the product name.
TEventLog::TEventLog(bool aLaunchedBySCM, TConsole* aConsole)
    : TSystemEventLog(Project().Product->Name),
      fLaunchedBySCM(aLaunchedBySCM),
      fConsole(aConsole ? *aConsole : TConsole::Standard()) {}

void TEventLog::WriteConsoleMessage(const std::string& aText, int aColour, const std::vector<std::string>& aInserts) {
  // A service has no console to write to, so only the system log entry is made.
  if (fLaunchedBySCM) return;
  fConsole.SetColour(static_cast<TConsoleColour>(aColour));
  fConsole.WriteLine(ReplacePlaceholders(aText, aInserts));
}

// Each event method first writes the system log entry and then the console echo, with the same
// inserts.
void TEventLog::ConfigUsed(const std::string& aConfigFilename) {
  ReportInfo(kCategoryServerEvents, kConfigUsed, {aConfigFilename});
  WriteConsoleMessage("Configuration file \"%1\" is used.", ccLightGrey, {aConfigFilename});
}

void TEventLog::ConfigInitException(const std::string& aConfigFilename, const std::string& aMessage) {
  ReportError(kCategoryServerEvents, kConfigInitException, {aConfigFilename, aMessage});
  WriteConsoleMessage("Error using the configuration file \"%1\": \"%2\".", ccLightGrey, {aConfigFilename, aMessage});
}

void TEventLog::WebserverStartException(const std::string& aMessage) {
  ReportError(kCategoryServerEvents, kWebserverStartException, {aMessage});
  WriteConsoleMessage("Failed to start the Web server: \"%1\"", ccLightRed, {aMessage});
}

void TEventLog::WebserverListingen(const std::string& aURIs) {
  ReportInfo(kCategoryServerEvents, kWebserverListingen, {aURIs});
  WriteConsoleMessage("It is listening to requests under %1.", ccLightGrey, {aURIs});
}

void TEventLog::TempPathUsed(const std::string& aTempPath) {
  ReportInfo(kCategoryServerEvents, kTempPathUsed, {aTempPath});
  WriteConsoleMessage("Temporary path \"%1\" is used.", ccLightGrey, {aTempPath});
}

void TEventLog::LogIsActive() {
  ReportInfo(kCategoryServerEvents, kLogIsActive, {});
  WriteConsoleMessage("Logging is active.", ccLightGreen, {});
}
