// Product identity: name, version and maker of this program, shared by the whole process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

enum class TVersionPartTypeId { Major = 0, Minor = 1, Release = 2, Build = 3 };

// One dotted part of a version such as "3b2": a number, a text, a second number, a second text.
struct TVersionPart {
  int32_t Number = 0;
  std::string Text;
  int32_t Number2 = 0;
  std::string Text2;

  void Clear();
  bool IsEmpty() const;
  std::string ToString() const;
};

// A four-part version (Major.Minor.Release.Build) with its text forms.
struct TVersion {
  std::array<TVersionPart, 4> Part;

  static TVersion FromString(const std::string& aText);
  void Clear();
  bool IsEmpty() const;
  TVersionPart& operator[](TVersionPartTypeId aId) { return Part[static_cast<size_t>(aId)]; }
  const TVersionPart& operator[](TVersionPartTypeId aId) const { return Part[static_cast<size_t>(aId)]; }
  // Major.Minor.Release; Build is left out.
  std::string ToString() const;
  // Trailing empty parts dropped, inner empty parts shown as "0".
  std::string AsPrettyString() const;
};

class TProduct {
 public:
  virtual ~TProduct() = default;
  std::string Name;
  std::string Shortname;
  std::string NormalizeName;  // usable as a folder name
  TVersion Version;
  std::string NameAndVersion() const { return Name + " " + Version.ToString(); }
};

class TCompany {
 public:
  virtual ~TCompany() = default;
  std::string Name;
  std::string City;
  std::string EMail;
  std::string Website;
  std::string Copyright() const { return "Copyright \u00A9 " + Name; }
};

class TProject {
 public:
  TProject();
  virtual ~TProject() = default;
  std::unique_ptr<TProduct> Product;
  std::unique_ptr<TCompany> Company;
};

// The process-wide project identity; its values never change.
const TProject& Project();
