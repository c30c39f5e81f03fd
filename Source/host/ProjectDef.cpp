/*
 * Holds the fixed product and maker identity behind Project(), and parses and prints versions.
 * Project() builds one TProject on first call; it owns a product and a company object, each filled
 * in its constructor. TVersion::FromString splits a dotted text into up to four parts and reads
 * each with a small state machine. ToString and AsPrettyString print the parts back.
 */
#include "host/ProjectDef.h"

#include <cctype>

namespace {

class TKestrelProduct : public TProduct {
 public:
  TKestrelProduct() {
    Name = "KESTREL+";
    Shortname = "KESTREL+";
    NormalizeName = "KESTREL-RUDE";
    // Parts 1, 20 and 3; Build stays empty.
    Version = TVersion::FromString("1.20.3");
  }
};

class TCompanyHALVARDT : public TCompany {
 public:
  TCompanyHALVARDT() {
    Name = "HALVARDT\u00AE GmbH";
    City = "Bremen";
    EMail = "support@halvardt.example";
    Website = "https://www.halvardt.example/";
  }
};

bool IsDigit(char aChar) { return std::isdigit(static_cast<unsigned char>(aChar)) != 0; }

}  // namespace

void TVersionPart::Clear() { *this = TVersionPart{}; }

// A part reading "0" counts as empty.
bool TVersionPart::IsEmpty() const { return Number == 0 && Number2 == 0 && Text.empty() && Text2.empty(); }

std::string TVersionPart::ToString() const {
  std::string result = std::to_string(Number) + Text;
  // Number is always printed, Number2 only when nonzero or followed by Text2: "3b" stays "3b", not
  // "3b0".
  if (Number2 != 0 || !Text2.empty()) result += std::to_string(Number2);
  return result + Text2;
}

TVersion TVersion::FromString(const std::string& aText) {
  TVersion version;
  size_t index = 0;
  int state = 0;  // 0 Number, 1 Text, 2 Number2, 3 Text2
  for (char c : aText) {
    if (c == '.') {
      // A fifth part and everything after it are ignored.
      if (++index >= version.Part.size()) break;  // at most four parts
      state = 0;
      continue;
    }
    TVersionPart& part = version.Part[index];
    // States only advance, so "3b2c4" reads as 3, "b", 2 and "c4".
    if (state == 0 && !IsDigit(c)) state = 1;
    else if (state == 1 && IsDigit(c)) state = 2;
    else if (state == 2 && !IsDigit(c)) state = 3;
    switch (state) {
      case 0: part.Number = part.Number * 10 + (c - '0'); break;
      case 1: part.Text += c; break;
      case 2: part.Number2 = part.Number2 * 10 + (c - '0'); break;
      default: part.Text2 += c; break;
    }
  }
  return version;
}

void TVersion::Clear() {
  for (auto& part : Part) part.Clear();
}

bool TVersion::IsEmpty() const {
  for (const auto& part : Part)
    if (!part.IsEmpty()) return false;
  return true;
}

std::string TVersion::ToString() const {
  std::string result;
  // Only indexes 0 to 2; Build is never printed.
  for (size_t i = 0; i < 3; ++i) {
    if (!result.empty()) result += '.';
    result += Part[i].ToString();
  }
  return result;
}

std::string TVersion::AsPrettyString() const {
  std::string result;
  bool collecting = false;
  // Walks back from Build, skipping trailing empty parts. "1..3" gives "1.0.3", and an empty
  // version gives "".
  for (size_t i = Part.size(); i-- > 0;) {
    if (!collecting && Part[i].IsEmpty()) continue;
    result = collecting ? Part[i].ToString() + "." + result : Part[i].ToString();
    collecting = true;
  }
  return result;
}

TProject::TProject() : Product(std::make_unique<TKestrelProduct>()), Company(std::make_unique<TCompanyHALVARDT>()) {}

const TProject& Project() {
  // Built once, on the first call.
  static const TProject project;
  return project;
}
