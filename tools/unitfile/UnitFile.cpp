// kestrel-unitfile EXECUTABLE [ARGUMENT...]: writes the systemd unit that "install" would write for that
// executable, so the package ships the very same unit.
#include <iostream>

#include "main/SystemdServiceManager.h"
#include "main/WindowsService.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kestrel-unitfile EXECUTABLE [ARGUMENT...]\n";
    return 2;
  }
  TWindowsServiceOptions options = THandheldWindowsService::DefaultServiceOptions();
  TServiceDefinition definition{options.Name, options.DisplayName, options.Description, argv[1], {}};
  for (int i = 2; i < argc; ++i) definition.Arguments.push_back(argv[i]);
  std::cout << SystemdUnitText(definition);
  return 0;
}
