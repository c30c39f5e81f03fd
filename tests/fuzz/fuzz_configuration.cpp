// The configuration file as an administrator might write it, every value read through the accessors.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/WebserverConfiguration.h"

namespace {

std::string ScratchFile() {
  static const std::string name = [] {
    std::string pattern = "/tmp/kestrel-fuzz-config-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string fileName = ScratchFile();
  std::ofstream(fileName, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(aData),
                                                                    static_cast<std::streamsize>(aSize));
  Webserver::Configuration::TConfiguration config(fileName);
  const auto& common = config.Common;
  common.Port();
  common.Servername();
  common.PublicWebBaseUrl();
  common.EnvironmentListing();
  const int count = common.EnvironmentCount();
  common.WorkerThreads();
  common.SessionKeyFile();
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
  ::Configuration::StrToIntDef(std::string(reinterpret_cast<const char*>(aData), aSize), 0);
  return 0;
}
