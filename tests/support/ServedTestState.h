// What a test of a running web server holds: a scratch folder that is also the temporary folder, the console the
// server writes to, the server and a client of it. Tests of the server's pages derive their fixture from it.
#pragma once

#include <httplib.h>

#include <memory>
#include <sstream>

#include "TestSupport.h"
#include "host/Console.h"
#include "web/Webserver.h"

struct TServedTestState {
  TTempDir fDir;
  TScopedEnv fTemp{"KESTREL_TEMP_DIR", fDir.File("tmp")};
  std::ostringstream fOut;
  TConsole fConsole{fOut, false};
  std::unique_ptr<TWebserver> fServer;  // stopped before the folder goes
  std::unique_ptr<httplib::Client> fClient;
};
