// NAV's system web service; only "Companies" is used, as a check that a user name and password are accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nav/DynamicsNAVHttp.h"

namespace Dynamics::NAV::SystemService {

inline constexpr std::string_view ServiceNamespace = "urn:microsoft-dynamics-schemas/nav/system/";

// The names of the companies, each a "return_value" element of the answer.
using Companies_Result = std::vector<std::string>;

std::string SoapAction(std::string_view aOperation);
std::string WriteCompanies();
Companies_Result ReadCompanies(const std::string& aAnswer);

class SystemService_Port {
 public:
  explicit SystemService_Port(TNAVEndpoint aEndpoint) : fEndpoint(std::move(aEndpoint)) {}
  Companies_Result Companies();

 private:
  TNAVEndpoint fEndpoint;
};

}  // namespace Dynamics::NAV::SystemService
