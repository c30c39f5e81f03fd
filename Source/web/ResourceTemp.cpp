/*
 * Serves temporary-folder files, but only those whose lower-cased extension is .wav, .jpg or .pdf.
 */
#include "web/ResourceTemp.h"

#include "host/Platform.h"
#include "web/ResourceEnvironment.h"

void TResourceTemp::ExecuteRequest(const TEnvironmentRequest& aRequest, TResponseInfo& aResponseInfo) {
  ServeFile(*this, TempFolder(), aRequest, aResponseInfo, {".wav", ".jpg", ".pdf"});
}
