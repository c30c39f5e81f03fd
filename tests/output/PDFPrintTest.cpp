// Runs against the CUPS scheduler that tests/output/cups-server.sh starts for the test run.
#include "output/PDFPrint.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "host/ProjectDef.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kPdfQueue = "kestrel-test-pdf";    // through the cups-pdf driver
const std::string kNullQueue = "kestrel-test-null";  // raw queue that discards

// A valid one-page A4 PDF with one line of text.
std::string SmallPdf() {
  const std::string content = "BT /F1 24 Tf 72 750 Td (Lieferschein 4711) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct TJob {
  int Id = 0;
  ipp_jstate_t State = IPP_JSTATE_PENDING;
  std::string Title;
  std::string Queue;
};

std::vector<TJob> AllJobs() {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  std::vector<TJob> result;
  for (int i = 0; i < count; ++i) result.push_back({jobs[i].id, jobs[i].state, jobs[i].title, jobs[i].dest});
  cupsFreeJobs(count, jobs);
  return result;
}

int LastJobId() {
  int last = 0;
  for (const TJob& job : AllJobs()) last = std::max(last, job.Id);
  return last;
}

// The job's printing options as the scheduler keeps them, in their text form; "" for options not given.
std::map<std::string, std::string> JobOptions(int aId) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(aId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::map<std::string, std::string> options;
  for (const char* name : {"page-ranges", "fit-to-page", "print-scaling"}) {
    char text[256] = {};
    if (ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO))
      ippAttributeString(attribute, text, sizeof(text));
    options[name] = text;
  }
  ippDelete(response);
  return options;
}

// The job once it has left the queue (completed, or stopped, cancelled or aborted); Id 0 when it never did.
TJob FinishedJob(int aId) {
  for (int i = 0; i < 600; ++i) {
    for (const TJob& job : AllJobs())
      if (job.Id == aId && job.State >= IPP_JSTATE_STOPPED) return job;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

class PrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TPrinters printers = ListPrinters();
    fServerReady = std::count(printers.Names.begin(), printers.Names.end(), kNullQueue) == 1 &&
                   std::count(printers.Names.begin(), printers.Names.end(), kPdfQueue) == 1;
  }

  void SetUp() override {
    if (!fServerReady)
      GTEST_SKIP() << "The CUPS test server with the queues " << kPdfQueue << " and " << kNullQueue
                   << " is not running; it needs root: run the tests through ctest, or tests/output/cups-server.sh start";
    WriteFile(fPdf, SmallPdf());
  }

  static inline bool fServerReady = false;
  TTempDir fDir;
  fs::path fFolder = fDir.Path();
  fs::path fPdf = fFolder / "Lieferschein.pdf";
};

TEST_F(PrintTest, JobIsAcceptedAndCompletedUnderTheProductName) {
  struct TCase {
    std::string Queue;
    bool FitToPage;
  };
  for (const TCase& c : {TCase{kPdfQueue, true}, TCase{kPdfQueue, false}, TCase{kNullQueue, true}}) {
    SCOPED_TRACE(c.Queue + (c.FitToPage ? " fit to page" : " own size"));
    const int id = PDFPrintJob(fPdf.string(), c.Queue, c.FitToPage);
    ASSERT_GT(id, 0) << cupsLastErrorString();
    const TJob job = FinishedJob(id);
    EXPECT_EQ(job.State, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(job.Title, Project().Product->Name);
    EXPECT_EQ(job.Queue, c.Queue);
    const auto options = JobOptions(id);
    EXPECT_EQ(options.at("page-ranges"), "1-999");
    EXPECT_EQ(options.at("fit-to-page"), c.FitToPage ? "true" : "");
    EXPECT_EQ(options.at("print-scaling"), c.FitToPage ? "" : "none");
  }
  EXPECT_TRUE(PDFPrint(fPdf.string(), kNullQueue, false));
}

TEST_F(PrintTest, RefusesWithoutCreatingAJob) {
  const fs::path text = fFolder / "note.pdf";
  std::ofstream(text) << "not a PDF at all";
  const fs::path empty = fFolder / "empty.pdf";
  std::ofstream{empty};
  struct TCase {
    std::string What, File, Queue;
  };
  const std::vector<TCase> cases = {
      {"unknown printer", fPdf.string(), "kestrel-no-such-queue"},
      {"empty printer name (the default printer is not used)", fPdf.string(), ""},
      {"name leaving the printers' address", fPdf.string(), kNullQueue + "/../../jobs"},
      {"name with a blank", fPdf.string(), kNullQueue + " x"},
      {"missing file", (fFolder / "missing.pdf").string(), kNullQueue},
      {"file that is not a PDF", text.string(), kNullQueue},
      {"empty file", empty.string(), kNullQueue},
      {"folder", fFolder.string(), kNullQueue},
  };
  const int lastJob = LastJobId();
  for (const TCase& c : cases) EXPECT_FALSE(PDFPrint(c.File, c.Queue, true)) << c.What;
  EXPECT_EQ(LastJobId(), lastJob);
}

TEST_F(PrintTest, ListsPrintersAndTheDefault) {
  const TPrinters printers = ListPrinters();
  ASSERT_FALSE(printers.Default.empty()) << "the test server always has a default printer";
  EXPECT_EQ(std::count(printers.Names.begin(), printers.Names.end(), printers.Default), 1);
}

TEST_F(PrintTest, ConcurrentPrintsAndListingsAllSucceed) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(6);
  std::vector<std::vector<int>> jobs(failures.size());
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        if (t % 2 == 0) {
          const int id = PDFPrintJob(fPdf.string(), kNullQueue, round % 2 == 0);
          if (id <= 0) failures[t] = "print refused";
          jobs[t].push_back(id);
        } else {
          const TPrinters printers = ListPrinters();
          if (std::count(printers.Names.begin(), printers.Names.end(), kNullQueue) != 1) failures[t] = "queue not listed";
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  for (const auto& ids : jobs)
    for (int id : ids) EXPECT_EQ(FinishedJob(id).State, IPP_JSTATE_COMPLETED) << "job " << id;
}

}  // namespace
