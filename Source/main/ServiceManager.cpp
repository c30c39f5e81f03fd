/*
 * Joins a definition's path and arguments with single blanks, unquoted, and hands out systemd's
 * manager as this platform's.
 */
#include "main/ServiceManager.h"

#include "main/SystemdServiceManager.h"

std::string TServiceDefinition::CommandLine() const {
  std::string line = ExecutablePath;
  for (const auto& argument : Arguments) line += " " + argument;
  return line;
}

std::unique_ptr<IServiceManager> CreateServiceManager(const std::string& aName) {
  return std::make_unique<TSystemdServiceManager>(aName);
}
