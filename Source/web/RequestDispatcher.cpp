/*
 * Turns one complete request into an answer. HandleRequest calls CommandGet, which redirects paths
 * missing their trailing slash, splits the path, gathers device, parameters and cookies into a
 * TEnvironmentRequest and hands it to the environment named by the first path item, or else
 * renders the default page. CommandGet passes the chosen environment back through a reference, so
 * HandleRequest can still write that environment's page log after an exception.
 */
#include "web/RequestDispatcher.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "host/FileAccess.h"
#include "host/Logger.h"
#include "host/Platform.h"
#include "host/ProjectDef.h"
#include "render/Template.h"
#include "web/RequestParsing.h"

namespace {

// Local time as year-month-day, a blank, then hours, minutes, seconds and three millisecond
// digits, ending in .html; two pages logged in the same millisecond get the same name.
std::string PageLogFileName() {
  TLocalTime local = ToLocalTime(std::chrono::system_clock::now());
  const std::tm& t = local.Time;
  char text[80];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d%02d%02d%03d.html", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, local.Milliseconds);
  return text;
}

void WritePageLog(const std::string& aFileName, const std::string& aContent) {
  std::string text;
  std::istringstream lines(aContent);
  // Every line ending, LF or CRLF, becomes CRLF, even after a last line that had none: "a\nb"
  // gives "a\r\nb\r\n".
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line + "\r\n";
  }
  ReplaceFileText(aFileName, text);  // never through a link planted in the temporary folder
}

// Query parameters come first, then those of a form body. The body counts only when Content-Type
// begins with the form media type, compared case-sensitively, so a charset suffix is still
// accepted.
std::vector<std::string> RequestParams(const THttpRequest& aRequest) {
  std::vector<std::string> params;
  size_t question = aRequest.Target.find('?');
  if (question != std::string::npos) AppendUrlEncodedParams(std::string_view(aRequest.Target).substr(question + 1), params);
  std::string contentType = aRequest.Header("Content-Type");
  if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) AppendUrlEncodedParams(aRequest.Body, params);
  for (auto& entry : params) entry = RewriteBracketParam(entry);
  return params;
}

TCookies RequestCookies(const THttpRequest& aRequest) {
  TCookies cookies;
  // Cookie headers are matched regardless of case, and their cookies are appended in header order,
  // so duplicates are kept.
  for (const auto& [name, value] : aRequest.Headers)
    if (SameText(name, "Cookie")) {
      TCookies more = ParseCookieHeader(value);
      cookies.insert(cookies.end(), more.begin(), more.end());
    }
  return cookies;
}

TUserAgent ClassifyDevice(const THttpRequest& aRequest) {
  TUserAgent agent = ParseUserAgent(aRequest.Header("User-Agent"));
  // An agent the parser cannot place counts as a Windows desktop.
  if (agent.Device.Typ == dtNone) agent.Device.Typ = dtDesktop;
  if (agent.OS.Typ == osNone) agent.OS.Typ = osWindows;
  return agent;
}

}  // namespace

TRequestDispatcher::TRequestDispatcher(const TEnvironments& aEnvironments, TRequestDispatcherSettings aSettings)
    : fEnvironments(aEnvironments), fSettings(std::move(aSettings)) {}

void TRequestDispatcher::HandleRequest(const THttpRequest& aRequest, TResponseInfo& aResponseInfo) const {
  TEnvironment* environment = nullptr;
  // environment stays null unless CommandGet reached an environment, so only routed pages are
  // logged, including those whose environment threw.
  try {
    CommandGet(aRequest, aResponseInfo, environment);
  } catch (const std::exception& error) {
    // The encoded error text replaces any content written so far; the status code stays as the
    // environment left it.
    aResponseInfo.ContentText = "<p><font color=\"red\">" + TTemplate::HTMLEncode(error.what()) + "</font></p>";
  } catch (...) {
    aResponseInfo.ContentText = "<p><font color=\"red\">Unknown error</font></p>";
  }
  try {
    if (environment && environment->LogHTMLToFile && !aResponseInfo.ContentText.empty())
      WritePageLog(fSettings.TempFolder + PageLogFileName(), aResponseInfo.ContentText);
  } catch (const std::exception& error) {
    aResponseInfo.StatusCode = 200;  // the page log failed after the page was made: answer with the message
    aResponseInfo.ContentType = "text/plain; charset=utf-8";
    aResponseInfo.ContentText = error.what();
  }
}

void TRequestDispatcher::CommandGet(const THttpRequest& aRequest, TResponseInfo& aResponseInfo,
                                    TEnvironment*& aEnvironment) const {
  std::string path = RequestPath(aRequest.Target);
  Log().Info("Command: URI = {}", "webserver", path);
  std::string canonical = CanonicalPath(path);
  // "/env/doc" has no dot in its last item, so it is redirected to the base URL plus "env/doc/";
  // substr(1) drops the path's leading slash.
  if (canonical != path) {
    aResponseInfo.Redirect(EncodeControlCharacters(fSettings.BaseURL + canonical.substr(1)));
    return;
  }
  // "/env/sub/page.html" gives env, sub and page.html: the first picks the environment, the last
  // becomes Document, and the ones between become Path. "/env/" gives an empty Document.
  std::vector<std::string> items = SplitPath(path);
  TEnvironmentRequest request;
  request.HttpRequest = &aRequest;
  request.Environments = &fEnvironments;
  request.UserAgent = ClassifyDevice(aRequest);
  request.Params = RequestParams(aRequest);
  std::string code = items.empty() ? "" : items.front();
  // "/favicon.ico" is not redirected, because its last item has a dot, so it reaches this check.
  if (code == "favicon.ico") {
    aResponseInfo.Redirect("/r/favicon.ico");
    return;
  }
  TEnvironment* environment = fEnvironments.Find(code);
  if (!environment) {
    DefaultPage(aResponseInfo);
    return;
  }
  Log().Info("Environment: Code = {}", "webserver", environment->Code);
  // This is set before anything below can throw, so the page log still applies when the
  // environment fails.
  aEnvironment = environment;
  request.Environment = environment;
  if (items.size() >= 2) {
    request.Document = items.back();
    request.Path.assign(items.begin() + 1, items.end() - 1);
  }
  request.Cookies = RequestCookies(aRequest);
  Log().Info("Environment execute", "webserver");
  environment->ExecuteRequest(request, aResponseInfo);
}

void TRequestDispatcher::DefaultPage(TResponseInfo& aResponseInfo) const {
  const std::string& product = Project().Product->Name;
  TTemplateBuilder page;
  page.Title = product;
  page.Text("This is the default page for the " + product + ".");
  page.Text("You are viewing this page because the URL that you entered in the browser address bar is in a "
            "format that is no longer valid.");
  // Without listing, only the address pattern is shown. With listing, each environment that is not
  // internal is linked by its URI, which is HTML-encoded for both the href and the text.
  if (!fSettings.EnvironmentListing) {
    page.Text("You must include the environment name for the " + product +
              " site in the URL, as shown in the following example:");
    page.Text(fSettings.BaseURL + "<instance>/");
    page.Text("Contact your system administrator to get the environment name, and then enter the correct URL in "
              "the browser address bar.");
  } else {
    page.Text("You must include the environment name for the " + product + " site in the URL:");
    for (const auto& entry : fEnvironments.Entries()) {
      if (entry.Environment->IsInternal()) continue;
      std::string uri = TTemplate::HTMLEncode(entry.Environment->URI);
      page.Text("<a href=\"" + uri + "\">" + uri + "</a>", "", false);
    }
  }
  aResponseInfo.StatusCode = 200;
  aResponseInfo.ContentText = page.Render();
}
