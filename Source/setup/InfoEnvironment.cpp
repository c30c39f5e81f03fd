#include "setup/InfoEnvironment.h"

#include "host/ProjectDef.h"

namespace {

const char* const kNoPrinters = "No access to printers or no printers installed.";

std::string EnvironmentList(const TEnvironments& aEnvironments) {
  std::string text = "\n\nEnvironments:\n";
  for (const auto& entry : aEnvironments.Entries())
    if (!entry.Environment->IsInternal()) text += "\n  " + entry.Environment->URI;
  return text;
}

// Printing never selects a printer for the process here, so the selected one is the scheduler's default.
std::string PrinterList(const TPrinters& aPrinters) {
  // With no printers at all, the whole printer part is one indented line with no headings.
  if (aPrinters.Names.empty()) return std::string("\n  ") + kNoPrinters;
  // Printers exist but none is the default: the no-printers message stands under the default
  // heading.
  std::string text = "\n\nStandard Printer:\n\n  " + (aPrinters.Default.empty() ? kNoPrinters : aPrinters.Default);
  text += "\n\nPrinters:\n";
  for (const auto& name : aPrinters.Names) text += "\n  " + name;
  return text;
}

}  // namespace

void TInfoEnvironment::ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const THttpRequest* http = aRequest.HttpRequest;
  std::string text = Project().Product->NameAndVersion() + "\n" + Project().Company->Copyright() + "\n\n";
  // A request without an HTTP part shows empty address and user agent fields.
  text += "Remote IP:\t" + (http ? http->RemoteAddress : "") + "\n";
  text += "User Agent:\t" + (http ? http->Header("User-Agent") : "") + "\n";
  text += "Device:\t\t" + std::string(aRequest.UserAgent.Device) + "\n";
  text += "OS:\t\t" + std::string(aRequest.UserAgent.OS);
  if (aRequest.Environments) text += EnvironmentList(*aRequest.Environments);
  TPrinters printers;
  try {
    // On an exception printers keeps its default value, and the page shows what PrinterList makes
    // of it.
    printers = fPrinters();
  } catch (const std::exception&) {  // the page is for diagnosis: a failing scheduler is one of its findings
  }
  text += PrinterList(printers);
  aResponseInfo.ContentType = "text/plain; charset=utf-8";
  aResponseInfo.ContentText = text;
}
