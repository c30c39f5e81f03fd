// NAV's SOAP answers: every operation's reader, then the conversion of screens and audios into the model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nav/DynamicsNAV.h"
#include "nav/DynamicsNAVErrors.h"
#include "nav/DynamicsNAVSystemService.h"

using namespace Dynamics::NAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string answer(reinterpret_cast<const char*>(aData), aSize);
  // Each reader gets the same input inside its own try, so a TNAVError from one does not stop the
  // others from running. Any other exception escapes and is reported by the fuzzer.
  try {
    Handheld::Controls screens;
    Handheld::Audios audios;
    Handheld::ReadAppRequest(answer, screens, audios);
    TDynamicsNAVAppResult result;
    // Reached only when ReadAppRequest accepted the answer, so the conversion works on screens and
    // audios that were parsed.
    FillNAVAppResult(result, screens, audios);
  } catch (const TNAVError&) {
  }
  try {
    Handheld::Apps apps;
    std::string desc, group, standard;
    Handheld::ReadAppsGet(answer, apps, desc, group, standard);
  } catch (const TNAVError&) {
  }
  try {
    Handheld::ReadSessionInit(answer);
  } catch (const TNAVError&) {
  }
  try {
    SystemService::ReadCompanies(answer);
  } catch (const TNAVError&) {
  }
  return 0;
}
