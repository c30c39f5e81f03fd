// "/info/": one plain-text page for diagnosing a handheld's connection: the service, what it sees of the
// client, the configured environments and the server's printers. No login, no cookie.
#pragma once

#include <functional>

#include "output/PDFPrint.h"
#include "web/InternalEnvironment.h"

class TInfoEnvironment : public TInternalEnvironment {
 public:
  using TPrinterSource = std::function<TPrinters()>;

  // aPrinters lists the printers on every request; the scheduler's list by default.
  explicit TInfoEnvironment(TPrinterSource aPrinters = ListPrinters) : fPrinters(std::move(aPrinters)) {}

  void ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) override;

 private:
  TPrinterSource fPrinters;
};
