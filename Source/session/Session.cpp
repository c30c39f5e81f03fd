#include "session/Session.h"

#include <algorithm>
#include <optional>

#include "host/Logger.h"
#include "host/FileAccess.h"

namespace {

const char* const CommonSection = "Common";

std::string SectionName(size_t aIndex) { return "Session" + std::to_string(aIndex); }

}  // namespace

std::string TSession::ID() const {
  std::lock_guard lock(fLock);
  return fID;
}

void TSession::SetID(const std::string& aID) {
  std::lock_guard lock(fLock);
  fID = aID;
}

TDateTime TSession::CreatedAt() const { return fCreatedAt.load(); }

void TSession::SetCreatedAt(TDateTime aCreatedAt) { fCreatedAt.store(aCreatedAt); }

void TSession::Load(const TSessionIniFile& aIniFile, const std::string& aSection) {
  fID = aIniFile.ReadString(aSection, "ID", "");
  // A missing or unreadable date gives the session another 24 hours from now.
  fCreatedAt = aIniFile.ReadDateTime(aSection, "CreatedAt", std::chrono::system_clock::now());
}

void TSession::Save(TSessionIniFile& aIniFile, const std::string& aSection) const {
  aIniFile.WriteString(aSection, "ID", fID);
  aIniFile.WriteDateTime(aSection, "CreatedAt", fCreatedAt.load());
}

TSessions::~TSessions() { Clear(); }

TSessionPtr TSessions::CreateSession() const { return std::make_shared<TSession>(); }

void TSessions::Add(TSessionPtr aSession) {
  std::lock_guard lock(fLock);
  MakeRoom(1);
  fItems.push_back(std::move(aSession));
}

TSessionPtr TSessions::Find(const std::string& aID) const {
  if (aID.empty()) return nullptr;  // an empty cookie never names a session
  std::lock_guard lock(fLock);
  for (const TSessionPtr& session : fItems) {
    std::lock_guard sessionLock(session->fLock);
    if (session->fID == aID) return session;
  }
  return nullptr;
}

void TSessions::DeleteOldSessions() {
  const TDateTime limit = std::chrono::system_clock::now() - MaxAge;
  std::lock_guard lock(fLock);
  std::erase_if(fItems, [limit](const TSessionPtr& session) { return session->CreatedAt() < limit; });
}

void TSessions::Clear() {
  std::lock_guard lock(fLock);
  fItems.clear();
}

size_t TSessions::Count() const {
  std::lock_guard lock(fLock);
  return fItems.size();
}

std::vector<TSessionPtr> TSessions::Items() const {
  std::lock_guard lock(fLock);
  return fItems;
}

void TSessions::SetMaxSessions(size_t aMaxSessions) {
  std::lock_guard lock(fLock);
  fMaxSessions = std::max<size_t>(aMaxSessions, 1);
  MakeRoom(0);
}

size_t TSessions::MaxSessions() const {
  std::lock_guard lock(fLock);
  return fMaxSessions;
}

void TSessions::MakeRoom(size_t aFree) {
  if (fItems.size() + aFree <= fMaxSessions) return;
  if (!fLimitReported) {
    fLimitReported = true;
    Log().Warning("Session limit of {} reached: the oldest sessions are dropped", "webserver", fMaxSessions);
  }
  const size_t dropCount = fItems.size() + aFree - fMaxSessions;
  if (dropCount == 1) DropOne();
  else DropMany(dropCount);
}

// The common case, once per new client in a full list, in one pass: the oldest session that is not
// logged in, else the oldest one. Sessions no older than the best candidate so far are not asked
// whether they are logged in.
void TSessions::DropOne() {
  std::optional<size_t> guest, login;
  TDateTime guestTime{}, loginTime{};
  for (size_t i = 0; i < fItems.size(); ++i) {
    const TDateTime createdAt = fItems[i]->CreatedAt();
    if (guest && createdAt >= guestTime) continue;
    if (!fItems[i]->IsLoggedIn()) {
      guest = i;
      guestTime = createdAt;
    } else if (!guest && (!login || createdAt < loginTime)) {
      login = i;
      loginTime = createdAt;
    }
  }
  if (auto victim = guest ? guest : login) fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(*victim));
}

// Ranks every session: not logged in before logged in, then oldest first; drops the first ranks.
void TSessions::DropMany(size_t aCount) {
  struct TRank {
    bool LoggedIn;
    TDateTime CreatedAt;
    size_t Index;
    bool operator<(const TRank& aOther) const {
      if (LoggedIn != aOther.LoggedIn) return !LoggedIn;
      if (CreatedAt != aOther.CreatedAt) return CreatedAt < aOther.CreatedAt;
      return Index < aOther.Index;
    }
  };
  std::vector<TRank> ranks;
  ranks.reserve(fItems.size());
  for (size_t i = 0; i < fItems.size(); ++i) ranks.push_back({fItems[i]->IsLoggedIn(), fItems[i]->CreatedAt(), i});
  auto cut = ranks.begin() + static_cast<std::ptrdiff_t>(std::min(aCount, ranks.size()));
  if (cut != ranks.end()) std::nth_element(ranks.begin(), cut, ranks.end());

  std::vector<bool> drop(fItems.size(), false);
  for (auto rank = ranks.begin(); rank != cut; ++rank) drop[rank->Index] = true;
  size_t index = 0;
  std::erase_if(fItems, [&](const TSessionPtr&) { return drop[index++]; });
}

void TSessions::Load(const std::string& aFileName) {
  std::optional<std::string> text = ReadFileText(aFileName);
  if (!text) return;
  const TSessionIniFile ini = TSessionIniFile::FromText(*text);

  // A "Count" beyond the sections yields empty sessions; it is bounded so that a damaged number
  // cannot make millions of them.
  const int count = ini.ReadInteger(CommonSection, "Count", 0);
  const size_t limit = std::max(MaxSessions(), ini.SectionCount());
  const size_t loadCount = count > 0 ? std::min(static_cast<size_t>(count), limit) : 0;

  std::vector<TSessionPtr> loaded;
  loaded.reserve(loadCount);
  for (size_t i = 0; i < loadCount; ++i) {
    TSessionPtr session = CreateSession();
    {
      std::lock_guard sessionLock(session->fLock);
      session->Load(ini, SectionName(i));
    }
    loaded.push_back(std::move(session));
  }

  std::lock_guard lock(fLock);
  fItems.insert(fItems.end(), loaded.begin(), loaded.end());
  MakeRoom(0);
}

std::string TSessions::ToText() const {
  // The list's lock is held only for copying the pointers; each session is written under its own lock.
  const std::vector<TSessionPtr> items = Items();
  TSessionIniFile ini;
  ini.WriteInteger(CommonSection, "Count", static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    std::lock_guard sessionLock(items[i]->fLock);
    items[i]->Save(ini, SectionName(i));
  }
  return ini.ToText();
}

void TSessions::Save(const std::string& aFileName) const {
  // Taking the snapshot under the save lock too keeps a later snapshot from being overwritten by an earlier one.
  std::lock_guard saveLock(fSaveLock);
  ReplaceFileText(aFileName, ToText());
}
