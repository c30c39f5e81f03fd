// Console output with the four colours the program uses, as ANSI sequences on a terminal.
#pragma once

#include <iosfwd>
#include <string>

enum TConsoleColour { ccLightGrey = 7, ccLightGreen = 10, ccLightRed = 12, ccWhite = 15 };

class TConsole {
 public:
  // aColours false writes plain text (standard output is not a terminal, or a test stream).
  TConsole(std::ostream& aStream, bool aColours) : fStream(aStream), fColours(aColours) {}
  // The console of this process: standard output, coloured when it is a terminal.
  static TConsole& Standard();

  void SetColour(TConsoleColour aColour);
  void WriteLine(const std::string& aText);

 private:
  std::ostream& fStream;
  bool fColours;
  int fCurrent = -1;
};
