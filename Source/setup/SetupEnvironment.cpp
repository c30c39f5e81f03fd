/*
 * Serves the setup pages by choosing a page function from the request's document name; each page
 * builds its HTML through a TSetupPage around a TTemplateBuilder and hands the result to the
 * response. The QR code pages write a JPEG and a PDF under fresh random names into the temporary
 * folder and link them under "/t/". The startup file page builds a registry file naming the
 * environments and the setup environment in a temporary file, sends it as an attachment, answering
 * 304 when If-Modified-Since matches, and deletes it again. Nothing is kept between requests apart
 * from the QR files left in the temporary folder.
 */
#include "setup/SetupEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/Platform.h"
#include "render/TemplateBuilder.h"
#include "setup/ClientRegistryFile.h"
#include "setup/ClientSimulationFile.h"
#include "setup/InfoEnvironment.h"
#include "setup/QRCode.h"
#include "web/ResourceEnvironment.h"

namespace {

// One entry of the downloads page: the caption of the link and the file it points to under "/r/".
struct TDownload {
  const char* Label;
  const char* File;
};

// Several captions share one file; the page lists them in this order.
const TDownload kDownloads[] = {
    {"KESTREL+ Objekte für Dynamics NAV 2009", "KESTREL-RUDE-2009.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2009 SP1", "KESTREL-RUDE-2009.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2009 R2", "KESTREL-RUDE-2009.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2013", "KESTREL-RUDE-2009.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2013 R2", "KESTREL-RUDE-2018.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2015", "KESTREL-RUDE-2018.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2016", "KESTREL-RUDE-2018.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2017", "KESTREL-RUDE-2018.fob"},
    {"KESTREL+ Objekte für Dynamics NAV 2018", "KESTREL-RUDE-2018.fob"},
};

// A page of the setup environment: the builder's defaults (no logo, style sheet, sounds or footer).
class TSetupPage {
 public:
  // The title is used both as the page's Title and as its header.
  explicit TSetupPage(const std::string& aTitle) {
    fBuilder.Title = aTitle;
    fBuilder.Header(aTitle);
  }
  TTemplateBuilder& Builder() { return fBuilder; }
  void Link(const std::string& aHref, const std::string& aCaption) {
    fBuilder.Text("<a href=\"" + aHref + "\">" + aCaption + "</a>", "", false);
  }
  // Sets only ContentText; every other field of the response stays as the caller left it.
  void Send(TResponseInfo& aResponseInfo) { aResponseInfo.ContentText = fBuilder.Render(); }

  // The picture of the code and a link to the same code as a PDF to print.
  void AddQRCode(const std::string& aTitle, const std::string& aData, const std::string& aSubject) {
    // Empty data adds neither picture nor link. This is the case on a first visit, before any
    // parameter is sent.
    if (aData.empty()) return;
    const std::string folder = TempFolder();
    ForceFolders(folder);
    // A new GUID for each call keeps concurrent requests from overwriting each other's files.
    const std::string picture = NewGuidHex() + ".jpg";
    const std::string document = NewGuidHex() + ".pdf";
    // Data too long for a version 40 symbol writes no JPEG; the PDF call then raises
    // std::runtime_error, and the page is never sent.
    QRCodeToJPEGFile(aData, folder + picture, 200, 200);
    QRCodeToPDFFile(aTitle, aData, aSubject, folder + document);
    fBuilder.Image("/t/" + picture);
    fBuilder.Text("<center><a href=\"/t/" + document + "\">Drucken per PDF</a></center>", "", false);
  }

 private:
  TTemplateBuilder fBuilder;
};

// The links are relative, so they resolve within the setup environment's path.
void PageIndex(TResponseInfo& aResponseInfo) {
  TSetupPage page("Einrichtung");
  page.Builder().Text("",
                      "<a href=\"qrcode.html\">QR-Code anzeigen</a><br /><a href=\"startupdatei.html\">Startupdatei "
                      "erzeugen</a><br /><a href=\"client-simulator.html\">Client Simulator</a><br /><a "
                      "href=\"downloads.html\">Downloads</a>",
                      false);
  page.Send(aResponseInfo);
}

void PageDownloads(TResponseInfo& aResponseInfo) {
  TSetupPage page("Downloads");
  for (const auto& download : kDownloads) page.Link(std::string("/r/") + download.File, download.Label);
  page.Send(aResponseInfo);
}

void PageQRCode(TResponseInfo& aResponseInfo) {
  TSetupPage page("QR-Code anzeigen");
  page.Link("qrcode-zugangspunkt.html", "QR-Code für Zugangspunkt");
  page.Link("qrcode-login.html", "QR-Code für Anmeldung");
  page.Link("qrcode-text.html", "QR-Code für individuellen Text");
  page.Send(aResponseInfo);
}

// The first pass lists the external environments and the second lists the internal ones, each
// followed by an empty line as a separator. Choosing a link reloads this page with ?url=, and that
// URI becomes the code.
void PageQRCodeAccessPoint(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const std::string title = "QR-Code für Zugangspunkt";
  TSetupPage page(title);
  for (bool internal : {false, true}) {
    for (const auto& entry : aRequest.Environments->Entries())
      if (entry.Environment->IsInternal() == internal)
        page.Link("?url=" + entry.Environment->URI, entry.Environment->URI);
    page.Builder().Text("");
  }
  const std::string url = aRequest.Param("url");
  page.AddQRCode(title, url, url);
  page.Send(aResponseInfo);
}

void PageQRCodeLogin(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const std::string title = "QR-Code für Anmeldung";
  TSetupPage page(title);
  // Posted, so that the password stays out of the address bar, the history and proxy logs.
  page.Builder().FormMethod = tbfmPost;
  const std::string user = aRequest.Param("username");
  const std::string password = aRequest.Param("password");
  page.Builder().Input("Beutzername", "username", user, tbitText);
  page.Builder().Input("Kennwort (wird angezeigt)", "password", password, tbitText);
  page.Builder().Button("QR-Code erzeugen", "submit", "");
  // The code carries the user name and the password separated by a tab. Only the user name is
  // passed on as the PDF's subject.
  if (!user.empty() && !password.empty()) page.AddQRCode(title, user + "\t" + password, user);
  page.Send(aResponseInfo);
}

void PageQRCodeText(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const std::string title = "QR-Code für individuellen Text";
  TSetupPage page(title);
  const std::string text = aRequest.Param("text");
  page.Builder().Input("Text", "text", text, tbitText);
  page.Builder().Button("QR-Code erzeugen", "submit", "");
  page.AddQRCode(title, text, text);
  page.Send(aResponseInfo);
}

// Only non-internal environments go into the simulator's list, with their code and URI.
void PageClientSimulator(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  TClientSimulationFile simulator;
  simulator.StartPage = "/";
  for (const auto& entry : aRequest.Environments->Entries())
    if (!entry.Environment->IsInternal())
      simulator.Environments.push_back({entry.Environment->Code, entry.Environment->URI});
  aResponseInfo.ContentText = simulator.Render();
}

// Only the input stream's state is tested. A file that cannot be opened raises an error, while an
// empty file yields an empty string.
std::string ReadBytes(const std::string& aFileName) {
  std::ifstream file(aFileName, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) throw std::runtime_error("Cannot read file \"" + aFileName + "\"");
  return bytes.str();
}

// Removes the file it names when it goes out of scope.
struct TScopedFile {
  std::string Name;
  // Removal errors are swallowed, so the destructor never throws. It also runs on the 304 return
  // and when ReadBytes raises.
  ~TScopedFile() {
    std::error_code ignored;
    std::filesystem::remove(Name, ignored);
  }
};

// Each download builds its own file, so parallel downloads for different environments never mix.
void SendStartupFile(const TEnvironmentRequest& aRequest, const TEnvironment& aTarget, const TEnvironment& aSetup,
                     TResponseInfo& aResponseInfo) {
  // The handheld starts at the chosen environment's URI. Its favourites are the external
  // environments in registration order, followed by "Setup".
  TClientRegistryFile file;
  file.StartPage = aTarget.URI;
  for (const auto& entry : aRequest.Environments->Entries())
    if (!entry.Environment->IsInternal()) file.AddFavorite(entry.Environment->Code, entry.Environment->URI);
  file.AddFavorite("Setup", aSetup.URI);
  const std::string folder = TempFolder();
  ForceFolders(folder);
  TScopedFile built{folder + "startup-" + NewGuidHex() + ".reg"};
  file.SaveToFile(built.Name);
  struct stat info {};
  // When stat fails, the current time stands in as the modification time.
  std::time_t modified = stat(built.Name.c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
  std::time_t since = 0;
  const std::string ifModifiedSince = aRequest.HttpRequest ? aRequest.HttpRequest->Header("If-Modified-Since") : "";
  // Within two seconds counts as unchanged. If the header gives 100 and the file's time is 101,
  // then |−1| < 2 and the answer is 304; at 102 the answer is 200 with the file.
  if (!ifModifiedSince.empty() && ParseHttpDate(ifModifiedSince, since) && std::labs(since - modified) < 2) {
    aResponseInfo.StatusCode = 304;
    return;
  }
  aResponseInfo.StatusCode = 200;
  aResponseInfo.SetHeader("Date", HttpDate(std::time(nullptr)));
  aResponseInfo.SetHeader("Last-Modified", HttpDate(modified));
  aResponseInfo.ContentType = MediaTypeOf(TSetupEnvironment::kStartupFileName);
  aResponseInfo.SetHeader("Content-Disposition",
                          std::string("attachment; filename=\"") + TSetupEnvironment::kStartupFileName + "\";");
  // The file is read last, after the headers are set; if the read raises, the exception leaves
  // this function with those headers already in place.
  aResponseInfo.ContentText = ReadBytes(built.Name);
}

// With a key, Find normalises it first, and an unknown key leaves aResponseInfo untouched. Without
// a key, every entry with a non-empty Code is listed, internal or not, and each link carries that
// entry's registry key.
void PageStartupFile(const TEnvironmentRequest& aRequest, const TEnvironment& aSetup, TResponseInfo& aResponseInfo) {
  const std::string key = aRequest.Param("key");
  if (!key.empty()) {
    if (const TEnvironment* target = aRequest.Environments->Find(key))
      SendStartupFile(aRequest, *target, aSetup, aResponseInfo);
    return;
  }
  TSetupPage page("Startupdatei erzeugen");
  for (const auto& entry : aRequest.Environments->Entries())
    if (!entry.Environment->Code.empty()) page.Link("?key=" + entry.Key, entry.Environment->URI);
  page.Send(aResponseInfo);
}

}  // namespace

// Names are compared exactly, with letter case. An unknown document leaves the response as it is,
// and no 404 is set.
void TSetupEnvironment::ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  const std::string& document = aRequest.Document;
  if (document.empty())
    PageIndex(aResponseInfo);
  else if (document == "downloads.html")
    PageDownloads(aResponseInfo);
  else if (document == "qrcode.html")
    PageQRCode(aResponseInfo);
  else if (document == "qrcode-zugangspunkt.html")
    PageQRCodeAccessPoint(aRequest, aResponseInfo);
  else if (document == "qrcode-login.html")
    PageQRCodeLogin(aRequest, aResponseInfo);
  else if (document == "qrcode-text.html")
    PageQRCodeText(aRequest, aResponseInfo);
  else if (document == "client-simulator.html")
    PageClientSimulator(aRequest, aResponseInfo);
  else if (document == "startupdatei.html")
    PageStartupFile(aRequest, *this, aResponseInfo);
}

// Any key other than "setup" or "info" yields nullptr.
TInternalEnvironmentFactory CreateSetupEnvironmentFactory() {
  return [](const std::string& aKey) -> std::unique_ptr<TEnvironment> {
    if (aKey == "setup") return std::make_unique<TSetupEnvironment>();
    if (aKey == "info") return std::make_unique<TInfoEnvironment>();
    return nullptr;
  };
}
