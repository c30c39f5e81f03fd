#include "output/PDFPrint.h"

#include <cups/cups.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "host/ProjectDef.h"

namespace {

struct THttpClose {
  void operator()(http_t* aHttp) const { httpClose(aHttp); }
};
using THttp = std::unique_ptr<http_t, THttpClose>;

// A connection of this call's own to the scheduler (a local socket or the host that CUPS is set up for).
THttp ConnectScheduler() {
  return THttp(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr));
}

// The queue name rules of lpadmin: 1 to 127 bytes, no blanks or control characters, none of / \ ? ' " #.
// Anything else can't name a queue and must not end up in the job's address.
bool IsQueueName(const std::string& aName) {
  if (aName.empty() || aName.size() > 127) return false;
  for (unsigned char c : aName)
    if (c <= ' ' || c == 127 || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#')
      return false;
  return true;
}

bool IsPDFFile(const std::string& aFileName) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(aFileName, error)) return false;
  std::ifstream file(aFileName, std::ios::binary);
  char head[5] = {};
  return file.read(head, sizeof(head)) && std::string_view(head, sizeof(head)) == "%PDF-";
}

}  // namespace

int PDFPrintJob(const std::string& aFileName, const std::string& aPrinterName, bool aFitToPage) {
  if (!IsQueueName(aPrinterName) || !IsPDFFile(aFileName)) return 0;
  THttp http = ConnectScheduler();
  if (!http) return 0;

  int optionCount = 0;
  cups_option_t* options = nullptr;
  optionCount = cupsAddOption("page-ranges", "1-999", optionCount, &options);
  // Without an explicit choice the filters shrink pages larger than the paper.
  if (aFitToPage)
    optionCount = cupsAddOption("fit-to-page", "true", optionCount, &options);
  else
    optionCount = cupsAddOption("print-scaling", "none", optionCount, &options);

  int jobId = cupsPrintFile2(http.get(), aPrinterName.c_str(), aFileName.c_str(), Project().Product->Name.c_str(),
                             optionCount, options);
  cupsFreeOptions(optionCount, options);
  return jobId;
}

bool PDFPrint(const std::string& aFileName, const std::string& aPrinterName, bool aFitToPage) {
  return PDFPrintJob(aFileName, aPrinterName, aFitToPage) != 0;
}

TPrinters ListPrinters() {
  TPrinters result;
  THttp http = ConnectScheduler();
  if (!http) return result;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(http.get(), &dests);
  for (int i = 0; i < count; ++i) {
    if (dests[i].is_default) result.Default = dests[i].name;
    if (dests[i].instance) continue;  // a saved option set of a printer, not a printer of its own
    result.Names.emplace_back(dests[i].name);
  }
  cupsFreeDests(count, dests);
  return result;
}
