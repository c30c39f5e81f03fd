// The client simulator page, made from the template "client-simulator.html" in the Resources folder:
// a desktop browser shows an environment in a frame the size of a handheld screen.
#pragma once

#include <string>
#include <vector>

class TClientSimulationFile {
 public:
  static constexpr const char* kTemplateName = "client-simulator.html";

  std::string StartPage;
  std::string TemplateFolder;  // empty: the Resources folder beside the executable
  // Further values the template may show; the setup pages pass the configured environments.
  struct TLink {
    std::string Name;
    std::string Link;
  };
  std::vector<TLink> Environments;

  // The rendered page (UTF-8). Raises std::runtime_error when the template can't be read or parsed.
  std::string Render() const;
};
