// The startup registry file of a handheld: a Windows registry file, made from the template
// "halvardt-hhs-startup.reg" in the Resources folder, that sets the browser's start page and favourites.
// The template sees StartPage and the list Favorites, each with Name, Link and its 1-based Number.
// One object per request.
#pragma once

#include <string>
#include <vector>

struct TClientRegistryFileFavorite {
  std::string Name;
  std::string Link;
};

using TClientRegistryFileFavorites = std::vector<TClientRegistryFileFavorite>;

class TClientRegistryFile {
 public:
  static constexpr const char* kTemplateName = "halvardt-hhs-startup.reg";

  // Starts with the company's favourite.
  TClientRegistryFile();

  std::string StartPage;
  TClientRegistryFileFavorites Favorites;
  std::string TemplateFolder;  // empty: the Resources folder beside the executable

  void AddFavorite(const std::string& aName, const std::string& aLink);
  // The rendered template (UTF-8).
  std::string Render() const;
  // Writes the rendered file in Windows-1252 (characters it lacks become "?"), CR LF after every line,
  // without a byte order mark, replacing the file. Raises std::runtime_error on failure.
  void SaveToFile(const std::string& aFileName) const;
};
