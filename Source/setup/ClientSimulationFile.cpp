/*
 * Renders the client simulator page from a template reloaded on every call, giving it StartPage
 * and the Environments list, each entry with Name and Link. Unlike the registry file, entries
 * carry no number.
 */
#include "setup/ClientSimulationFile.h"

#include "render/Mustache.h"
#include "setup/ClientTemplate.h"

std::string TClientSimulationFile::Render() const {
  TMustache mustache(LoadClientTemplate(kTemplateName, TemplateFolder));
  kainjow::mustache::data environments{kainjow::mustache::data::type::list};
  for (const auto& environment : Environments) {
    kainjow::mustache::data entry;
    entry.set("Name", environment.Name);
    entry.set("Link", environment.Link);
    environments.push_back(entry);
  }
  kainjow::mustache::data data;
  data.set("StartPage", StartPage);
  data.set("Environments", environments);
  return mustache.Render(data);
}
