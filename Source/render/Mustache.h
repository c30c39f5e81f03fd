// A parsed Mustache template that renders by the published rules of the Mustache language.
//
// The kainjow engine underneath decides at render time whether a line holding a section tag is
// dropped: it keeps the line of a standalone tag whose section is false, drops blank lines that
// follow a section, and keeps the line end after a standalone partial. So the template is
// normalised once when it is parsed: standalone tag lines are removed, partials are inlined
// (indented like their tag), and all literal text becomes values, so the engine never judges a
// line. Lambdas are not supported.
//
// Interpolation escapes exactly & < > and the double quote; the apostrophe stays.
//
// Render only reads the parsed template, so one object can serve several threads at once,
// provided the data holds no lambdas.
#pragma once

#include <kainjow/mustache.hpp>

#include <map>
#include <memory>
#include <string>

class TMustache {
 public:
  using TPartials = std::map<std::string, std::string>;

  // Raises std::runtime_error with the engine's message when aTemplate is not valid Mustache.
  // Partials are looked up by name in aPartials; a missing one renders as nothing.
  explicit TMustache(const std::string& aTemplate, const TPartials& aPartials = {});
  ~TMustache();
  TMustache(const TMustache&) = delete;
  TMustache& operator=(const TMustache&) = delete;

  std::string Render(const kainjow::mustache::data& aData) const;

  // The escape of interpolation tags: & < > " become &amp; &lt; &gt; &quot;.
  static std::string Escape(const std::string& aText);

  // Names beginning with this hold the template's literal text; callers must not use them.
  static constexpr const char* kTextNamePrefix = "kestrel-text-";

 private:
  kainjow::mustache::data fTexts;
  std::unique_ptr<kainjow::mustache::mustache> fEngine;
};
