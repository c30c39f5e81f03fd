// The few facts of the host system the program needs: its folders, its name, new GUIDs.
// Everything system-specific that is not a library lives behind these functions.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

// Folder of the executable, with a trailing separator.
std::string ProgramFolder();
// The executable's resolved full path; empty when it cannot be found.
std::string ExecutableFile();
// Folder of the log files ("log" mode), with a trailing separator: KESTREL_LOG_DIR, else the program folder.
std::string LogFolder();
// Executable file name without folder and without extension ("kestrel-rude").
std::string ProgramName();
// Data folder (configuration, logos, style sheets, key file), with a trailing separator.
// KESTREL_DATA_DIR overrides it; otherwise /var/lib (root) or $XDG_DATA_HOME, then company and product folder.
std::string DataFolder();
// Temporary folder (generated files, sessions files, page logs), with a trailing separator.
// KESTREL_TEMP_DIR overrides it; otherwise $TMPDIR or /tmp, then company and product folder.
std::string TempFolder();
// The computer's short name: the host name up to its first dot, at most 15 characters.
std::string ComputerName();

// A new random GUID as 32 upper-case hexadecimal digits without braces or hyphens.
std::string NewGuidHex();
// A new random GUID in braces with hyphens, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuidBraced();

// A moment in local calendar time, with its milliseconds.
struct TLocalTime {
  std::tm Time;
  int Milliseconds;
};
TLocalTime ToLocalTime(std::chrono::system_clock::time_point aMoment);

// Creates the folder and its missing parents; the folders made here get owner-only rights, existing ones are
// left as they are. Errors are ignored.
void ForceFolders(const std::string& aFolder);

// Opens /dev/null on any of the standard descriptors 0 to 2 that is closed, so that no socket or file opened
// later takes its number (a program started with "<&-" would otherwise read its first client as input).
void OpenMissingStandardDescriptors();
