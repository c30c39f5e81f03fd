// Sessions files: the INI reader, the date format and the loading of login sessions with their sealed passwords.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "session/LoginDataSession.h"
#include "session/SessionIniFile.h"
#include "session/SessionKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  const TSessionIniFile ini = TSessionIniFile::FromText(text);
  ini.ReadInteger("Common", "Count", 0);
  ini.ReadString("Session0", "ID", "");
  ParseSessionDateTime(text);

  static const auto key = TSessionKey::CreateRandom();
  const std::string& fileName = WriteFuzzScratchFile(text);
  TLoginDataSessions sessions(key);
  sessions.SetMaxSessions(64);
  sessions.Load(fileName);
  for (const auto& session : sessions.Items()) {
    auto& login = static_cast<TLoginDataSession&>(*session);
    login.GetPasswordPlain();
  }
  sessions.ToText();
  return 0;
}
