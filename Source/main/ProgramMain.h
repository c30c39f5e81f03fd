// The main sequence: application mode ("run", "log") or the service commands.
#pragma once

#include <functional>

#include "host/Console.h"
#include "web/Webserver.h"

// Blocks until the user asks the program to end (Enter, end of input, or a termination signal).
using TWaitForQuit = std::function<void()>;

int ProgramMain(int argc, const char* const* argv, TConsole& aConsole, const TWaitForQuit& aWaitForQuit,
                TWebserverOptions aWebserverOptions);

// Waits for Enter or end of standard input, or for SIGINT/SIGTERM/SIGHUP (which the caller has blocked
// in every thread before starting any; see BlockTerminationSignals). In service mode SIGHUP reloads.
void WaitForEnterOrSignal();
void BlockTerminationSignals();
