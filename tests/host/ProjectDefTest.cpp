/*
 * Checks the identity strings that Project() exposes and how TVersion turns version text into a
 * plain form that always has three parts and a pretty form that drops trailing empty parts. It
 * also checks how one mixed part splits into numbers and text.
 */
#include "host/ProjectDef.h"

#include <gtest/gtest.h>

TEST(ProjectDef, ProductIdentity) {
  EXPECT_EQ(Project().Product->NameAndVersion(), "KESTREL+ 1.20.3");
  EXPECT_EQ(Project().Product->NormalizeName, "KESTREL-RUDE");
  EXPECT_EQ(Project().Company->Copyright(), "Copyright \u00A9 HALVARDT\u00AE GmbH");
}

TEST(Version, TextForms) {
  struct Case {
    const char* text;
    const char* plain;
    const char* pretty;
  };
  // In the plain form a missing part counts as zero and at most three parts are kept, while the
  // pretty form keeps up to four. A trailing zero part is dropped from the pretty form, so
  // "1.3b2.0" becomes "1.3b2", and an empty middle part becomes 0 in both, so "1..3" becomes
  // "1.0.3".
  const Case cases[] = {
      {"1.20.3", "1.20.3", "1.20.3"},
      {"", "0.0.0", ""},
      {"2", "2.0.0", "2"},
      {"1..3", "1.0.3", "1.0.3"},
      {"1.3b2.0", "1.3b2.0", "1.3b2"},
      {"1.2.3.4", "1.2.3", "1.2.3.4"},
      {"4.5rc1x", "4.5rc1x.0", "4.5rc1x"},
      {"1.2.3.4.5", "1.2.3", "1.2.3.4"},
  };
  for (const auto& c : cases) {
    TVersion version = TVersion::FromString(c.text);
    EXPECT_EQ(version.ToString(), c.plain) << c.text;
    EXPECT_EQ(version.AsPrettyString(), c.pretty) << c.text;
  }
}

TEST(Version, PartsOfAMixedPart) {
  // A part holds a number, a text, a second number and a second text, read in that order. "3b2x"
  // fills all four fields of Major and leaves Build empty.
  TVersion version = TVersion::FromString("3b2x");
  const TVersionPart& major = version[TVersionPartTypeId::Major];
  EXPECT_EQ(major.Number, 3);
  EXPECT_EQ(major.Text, "b");
  EXPECT_EQ(major.Number2, 2);
  EXPECT_EQ(major.Text2, "x");
  EXPECT_TRUE(version[TVersionPartTypeId::Build].IsEmpty());
}
