/*
 * Reads back the number the user typed in the "input" field, and draws the numbered list of the
 * app entries. Entries are numbered from 1, and "0" means log-off at the top level or back inside
 * a group. Error and empty-list notices are both shown and added to the spoken text.
 */
#include "app/SiteApplications.h"

TSiteApplicationsOutputData SiteApplicationsGetOutput(const TEnvironmentRequest& aRequest) {
  return {aRequest.Param("input")};
}

void SiteApplicationsShow(const TSiteApplicationsInputData& aData, const TEnvironmentRequest& aRequest,
                          TResponseInfo& aResponseInfo) {
  const TEnvironment& environment = *aRequest.Environment;
  // AppList must be set; it is dereferenced without a check.
  const TDynamicsNAVApps& apps = *aData.AppList;
  auto page = environment.CreateTemplate(aRequest, environment.Logo.Sites.Contains(elsApps), false);
  // An empty owner group description marks the top level. It decides both the header and what "0"
  // does.
  bool topLevel = apps.OwnerGroupDesc().empty();
  page->Header(topLevel ? "Anwendungen" : apps.OwnerGroupDesc());
  std::string spoken;
  if (aData.InputWrong) {
    page->Error("Fehler bei der Eingabe.");
    spoken += "Fehler bei der Eingabe.";
  }
  // Numbering starts at i + 1 so that 0 stays free for back or log-off. For example, three apps
  // are listed as 1, 2 and 3.
  for (size_t i = 0; i < apps.Count(); ++i)
    page->Text(std::to_string(i + 1) + " - " + apps[i].Description());
  if (apps.Count() == 0) {
    page->Info("Keine Anwendungen in Dynamics NAV eingerichtet.");
    spoken += "Keine Anwendungen in Dynamics NAV eingerichtet.";
  }
  page->Text(std::string("0 - ") + (topLevel ? "Abmelden" : "Zur\u00FCck"));
  page->Input("Auswahl", "input", "", tbitNumber);
  page->Title = environment.Code;
  page->Focus = "input";
  // The spoken text collects any error and empty-list notices first and ends with the prompt.
  spoken += "Bitte Anwendung w\u00E4hlen.";
  page->Speech(spoken);
  aResponseInfo.ContentText = page->Render();
}
