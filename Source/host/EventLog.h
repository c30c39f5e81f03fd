// Start-up milestones and failures for the administrator: one system log entry per event (identifier
// "KESTREL+"), echoed on the console in colour when the program was not started by the service manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TConsole;

enum TEventType { etInformation = 4, etError = 1 };

// Writes events to the system log; failures to log are ignored.
class TSystemEventLog {
 public:
  explicit TSystemEventLog(const std::string& aSourceName);
  virtual ~TSystemEventLog();
  TSystemEventLog(const TSystemEventLog&) = delete;
  TSystemEventLog& operator=(const TSystemEventLog&) = delete;

  void ReportInfo(int aCategoryID, int aMessageID, const std::vector<std::string>& aParameters);
  void ReportError(int aCategoryID, int aMessageID, const std::vector<std::string>& aParameters);

 private:
  void ReportEventEntry(TEventType aType, int aCategoryID, int aMessageID, const std::vector<std::string>& aParameters);
};

class TEventLog : public TSystemEventLog {
 public:
  // aConsole nullptr: the process's standard console.
  explicit TEventLog(bool aLaunchedBySCM, TConsole* aConsole = nullptr);

  void ConfigUsed(const std::string& aConfigFilename);
  void ConfigInitException(const std::string& aConfigFilename, const std::string& aMessage);
  void WebserverStartException(const std::string& aMessage);
  // The event's established name, kept as it is; it reports the addresses served.
  void WebserverListingen(const std::string& aURIs);
  void TempPathUsed(const std::string& aTempPath);
  void LogIsActive();

 private:
  void WriteConsoleMessage(const std::string& aText, int aColour, const std::vector<std::string>& aInserts);
  bool fLaunchedBySCM;
  TConsole& fConsole;
};

// Replaces %1, %2, ... by the inserts, one after the other on the growing text.
std::string ReplacePlaceholders(std::string aText, const std::vector<std::string>& aInserts);
// The message table text of an event id (with its inserts still as %1, %2).
std::string EventMessageText(int aMessageID);
