// The configuration file as an administrator might write it, every value read through the accessors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "config/WebserverConfiguration.h"
#include "host/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  // The reader takes a file name, so the input is written to the process's scratch file first,
  // replacing the last run's content.
  const std::string& fileName = WriteFuzzScratchFile(text);
  Webserver::Configuration::TConfiguration config(fileName);
  const auto& common = config.Common;
  common.Port();
  common.Servername();
  common.PublicWebBaseUrl();
  common.EnvironmentListing();
  const int count = common.EnvironmentCount();
  common.WorkerThreads();
  common.SessionKeyFile();
  // Reads at most three sections and never more than the parsed count, so a huge or negative
  // EnvironmentCount keeps the loop short.
  for (int i = 1; i <= 3 && i <= count; ++i) {
    const auto& section = config.Environment;
    if (!section.Exists(i)) continue;
    section.Code(i);
    section.NAVWebserviceURI(i);
    section.LogoName(i);
    section.LogoSites(i);
    section.LogoLocation(i);
    section.AudioOnReady(i);
    section.LogHTMLToFile(i);
    section.FormMethod(i);
    section.LoginType(i);
  }
  // The whole input also goes through StrToIntDef, with 0 as the fallback.
  StrToIntDef(text, 0);
  return 0;
}
