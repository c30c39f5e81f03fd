// Printing PDF documents on the server's printers (CUPS queues) and listing those printers.
// Every call opens its own connection to the scheduler, so concurrent prints and listings share nothing.
#pragma once

#include <string>
#include <vector>

// Prints pages 1 to 999 of the PDF file aFileName on the queue aPrinterName, scaled to the paper when
// aFitToPage is true and at the pages' own size otherwise; the job is titled with the product name.
// True when the scheduler accepted the job. False, without printing anything, for an empty or unknown
// printer name (the default printer is never used in its place), a file that can't be read or is not a
// PDF, and any refusal of the scheduler. Nothing is logged.
bool PDFPrint(const std::string& aFileName, const std::string& aPrinterName, bool aFitToPage);

// PDFPrint that returns the scheduler's job id, 0 when nothing was printed.
int PDFPrintJob(const std::string& aFileName, const std::string& aPrinterName, bool aFitToPage);

// The printers the server can print to, as the scheduler lists them.
struct TPrinters {
  std::vector<std::string> Names;
  std::string Default;  // empty when there is no default printer
};

// The current list; empty when the scheduler can't be reached or has no printers.
TPrinters ListPrinters();
