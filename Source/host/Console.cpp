/*
 * Writes lines to a stream and, when colours are on, switches colour with ANSI escape sequences.
 * Standard() gives one shared instance on standard output.
 */
#include "host/Console.h"

#include <unistd.h>

#include <iostream>

TConsole& TConsole::Standard() {
  static TConsole console(std::cout, isatty(STDOUT_FILENO) == 1);
  return console;
}

void TConsole::SetColour(TConsoleColour aColour) {
  // fCurrent starts at -1, so the first call always writes a sequence; after that, a repeated
  // colour writes nothing.
  if (!fColours || fCurrent == aColour) return;
  fCurrent = aColour;
  switch (aColour) {
    case ccWhite: fStream << "\x1b[97m"; break;
    case ccLightGreen: fStream << "\x1b[92m"; break;
    case ccLightRed: fStream << "\x1b[91m"; break;
    // Any other value, ccLightGrey included, gets the light grey sequence.
    default: fStream << "\x1b[37m"; break;
  }
}

// Each line is flushed at once, so it appears even if the process ends right after.
void TConsole::WriteLine(const std::string& aText) { fStream << aText << '\n' << std::flush; }
