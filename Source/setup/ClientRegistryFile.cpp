/*
 * Builds the handheld's startup registry file. The constructor puts the company's entry first in
 * Favorites. Render reloads the template on every call and fills in StartPage and the numbered
 * favourites. SaveToFile converts the rendered lines to Windows-1252 with CR LF.
 */
#include "setup/ClientRegistryFile.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/ProjectDef.h"
#include "host/TextEncoding.h"
#include "render/Mustache.h"
#include "setup/ClientTemplate.h"

namespace {

// Removes every "®" (two bytes in UTF-8) from the name; for example, "Name® Ltd" becomes "Name
// Ltd".
std::string WithoutRegisteredSign(std::string aName) {
  const std::string sign = "\u00AE";
  for (size_t at; (at = aName.find(sign)) != std::string::npos;) aName.erase(at, sign.size());
  return aName;
}

}  // namespace

TClientRegistryFile::TClientRegistryFile() {
  AddFavorite(WithoutRegisteredSign(Project().Company->Name), Project().Company->Website);
}

void TClientRegistryFile::AddFavorite(const std::string& aName, const std::string& aLink) {
  Favorites.push_back({aName, aLink});
}

std::string TClientRegistryFile::Render() const {
  TMustache mustache(LoadClientTemplate(kTemplateName, TemplateFolder));
  kainjow::mustache::data favorites{kainjow::mustache::data::type::list};
  // Incremented before use, so numbers run 1, 2, 3 in list order.
  int number = 0;
  for (const auto& favorite : Favorites) {
    kainjow::mustache::data entry;
    entry.set("Number", std::to_string(++number));  // registry value names need a counter (url1, url2, ...)
    entry.set("Name", favorite.Name);
    entry.set("Link", favorite.Link);
    favorites.push_back(entry);
  }
  kainjow::mustache::data data;
  data.set("StartPage", StartPage);
  data.set("Favorites", favorites);
  return mustache.Render(data);
}

void TClientRegistryFile::SaveToFile(const std::string& aFileName) const {
  std::string bytes;
  // Splitting and joining again ends every line, the last included, with CR LF, whatever line
  // breaks the rendered text used.
  for (const auto& line : SplitTextLines(Render())) bytes += Utf8ToWindows1252(line) + "\r\n";
  {
    std::ofstream file(aFileName, std::ios::binary | std::ios::trunc);
    // On a failed open, write or flush, the partly written file is removed before throwing.
    if (file && file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) return;
  }
  std::error_code ignored;
  std::filesystem::remove(aFileName, ignored);
  throw std::runtime_error("Cannot write file \"" + aFileName + "\"");
}
