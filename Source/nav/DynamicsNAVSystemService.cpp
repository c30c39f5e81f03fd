/*
 * Builds the system service's "Companies" request envelope, sends it through SoapCall and turns
 * the answer into a list of company names; Companies chains the SOAP action, the envelope writer
 * and the answer reader in that order.
 */
#include "nav/DynamicsNAVSystemService.h"

#include "nav/DynamicsNAVSoap.h"

namespace Dynamics::NAV::SystemService {

using namespace Dynamics::NAV::Soap;

std::string SoapAction(std::string_view aOperation) {
  // The action is the service namespace, a colon and the operation, e.g.
  // "urn:microsoft-dynamics-schemas/nav/system/:Companies".
  return std::string(ServiceNamespace) + ":" + std::string(aOperation);
}

std::string WriteCompanies() {
  TSoapWriter writer;
  writer.Open("Companies", ServiceNamespace);
  return writer.Finish();
}

Companies_Result ReadCompanies(const std::string& aAnswer) {
  TSoapAnswer answer(aAnswer, "Companies_Result", ServiceNamespace);
  Companies_Result companies;
  // Only element children whose local name is "return_value" count, whatever their prefix, so
  // whitespace and other nodes are skipped; names keep the answer's order.
  for (pugi::xml_node node : answer.Result().children())
    if (node.type() == pugi::node_element && LocalName(node) == "return_value") companies.push_back(Text(node));
  return companies;
}

Companies_Result SystemService_Port::Companies() {
  return ReadCompanies(SoapCall(fEndpoint, SoapAction("Companies"), WriteCompanies()));
}

}  // namespace Dynamics::NAV::SystemService
