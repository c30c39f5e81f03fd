#include "session/Session.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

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
  for (;;) {
    // A listed session changes its ID through the list, which takes the index lock before this one.
    if (TSessions* owner = fOwner.load()) {
      if (owner->ChangeID(*this, aID)) return;
      continue;  // dropped meanwhile
    }
    std::lock_guard lock(fLock);
    if (fOwner.load()) continue;  // added meanwhile
    fID = aID;
    return;
  }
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
  if (!aSession) throw std::invalid_argument("No session to add");
  if (aSession->fOwner.load()) throw std::invalid_argument("The session already belongs to a list");
  std::lock_guard lock(fLock);
  MakeRoom(1);
  Link({std::move(aSession)});
}

TSessionPtr TSessions::Find(const std::string& aID) const {
  if (aID.empty()) return nullptr;  // an empty cookie never names a session
  std::lock_guard indexLock(fIndexLock);
  auto entry = fIndex.find(aID);
  return entry == fIndex.end() ? nullptr : entry->second.front();
}

bool TSessions::ChangeID(TSession& aSession, const std::string& aID) {
  std::lock_guard indexLock(fIndexLock);
  std::lock_guard sessionLock(aSession.fLock);
  if (aSession.fOwner.load() != this) return false;
  IndexErase(aSession);
  aSession.fID = aID;
  IndexInsert(aSession.shared_from_this());
  return true;
}

void TSessions::Link(const std::vector<TSessionPtr>& aSessions) {
  fItems.insert(fItems.end(), aSessions.begin(), aSessions.end());
  std::lock_guard indexLock(fIndexLock);
  for (const TSessionPtr& session : aSessions) {
    std::lock_guard sessionLock(session->fLock);
    session->fSequence = fNextSequence++;
    session->fOwner = this;
    IndexInsert(session);
  }
}

void TSessions::Unlink(const std::vector<TSessionPtr>& aSessions) {
  std::lock_guard indexLock(fIndexLock);
  for (const TSessionPtr& session : aSessions) {
    std::lock_guard sessionLock(session->fLock);
    IndexErase(*session);
    session->fOwner = nullptr;
  }
}

void TSessions::IndexInsert(const TSessionPtr& aSession) {
  if (aSession->fID.empty()) return;
  std::vector<TSessionPtr>& sessions = fIndex[aSession->fID];
  auto place = std::upper_bound(sessions.begin(), sessions.end(), aSession->fSequence,
                                [](uint64_t aSequence, const TSessionPtr& aOther) { return aSequence < aOther->fSequence; });
  sessions.insert(place, aSession);
}

void TSessions::IndexErase(const TSession& aSession) {
  auto entry = fIndex.find(aSession.fID);
  if (entry == fIndex.end()) return;
  std::erase_if(entry->second, [&](const TSessionPtr& aOther) { return aOther.get() == &aSession; });
  if (entry->second.empty()) fIndex.erase(entry);
}

void TSessions::DeleteOldSessions() {
  const TDateTime limit = std::chrono::system_clock::now() - MaxAge;
  std::lock_guard lock(fLock);
  std::vector<TSessionPtr> dropped;
  std::erase_if(fItems, [&](const TSessionPtr& session) {
    if (session->CreatedAt() >= limit) return false;
    dropped.push_back(session);
    return true;
  });
  Unlink(dropped);
}

void TSessions::Clear() {
  std::lock_guard lock(fLock);
  Unlink(fItems);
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
  if (auto victim = guest ? guest : login) {
    auto place = fItems.begin() + static_cast<std::ptrdiff_t>(*victim);
    Unlink({*place});
    fItems.erase(place);
  }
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
  std::vector<TSessionPtr> dropped;
  for (auto rank = ranks.begin(); rank != cut; ++rank) {
    drop[rank->Index] = true;
    dropped.push_back(fItems[rank->Index]);
  }
  Unlink(dropped);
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
  Link(loaded);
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
