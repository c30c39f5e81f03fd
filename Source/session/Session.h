// A client's session and the list of the sessions of one environment. The list finds a session by
// its ID through an index, ages sessions out after 24 hours, holds at most a set number of them, and
// keeps them in an INI file so that clients keep their sessions across a restart:
//   [Common]            Count=<number of sessions>
//   [Session0] ...      ID=<id>, CreatedAt=YYYY-MM-DD HH:MM:SS, then the keys of descendants
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/SessionIniFile.h"

// One client's state between requests. Request threads, the list and the background saver may
// touch a session at the same time, so its fields are guarded by the session's own lock (the
// creation time is atomic): use the accessors from outside, and fLock in descendants.
class TSessions;
class TSession : public std::enable_shared_from_this<TSession> {
 public:
  TSession() = default;
  virtual ~TSession() = default;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // What the client presents in its cookie. A new ID is taken into the index of the list that
  // holds the session at once.
  std::string ID() const;
  void SetID(const std::string& aID);
  // Local time; the session ages out 24 hours after it.
  TDateTime CreatedAt() const;
  void SetCreatedAt(TDateTime aCreatedAt);
  // When the list is full, sessions that are not logged in are dropped first.
  virtual bool IsLoggedIn() const { return false; }

 protected:
  friend class TSessions;
  // Read or write this session in aSection. Called with fLock held: use the fields directly.
  // Descendants call the inherited operation first, so that their keys follow "ID" and "CreatedAt".
  virtual void Load(const TSessionIniFile& aIniFile, const std::string& aSection);
  virtual void Save(TSessionIniFile& aIniFile, const std::string& aSection) const;

  mutable std::mutex fLock;
  std::string fID;  // set it through SetID once the session is listed: the list's index follows it
  std::atomic<TDateTime> fCreatedAt{};  // atomic: ageing and making room read it for every session without a lock

 private:
  // The list whose index holds this session; written under the list's index lock and fLock.
  std::atomic<TSessions*> fOwner{nullptr};
  uint64_t fSequence = 0;  // place in the owner's list order; guarded by the owner's index lock
};

using TSessionPtr = std::shared_ptr<TSession>;

// The sessions of one environment, in the order they were added, and an index from ID to session.
// Sessions handed out stay alive while a request holds them, even when they are dropped meanwhile.
// Locks, always taken in this order: fLock guards the list and is held for whole scans (ageing,
// making room, loading); fIndexLock guards the index and is held only for one lookup or change, or
// for unlinking the sessions a scan drops, so lookups and ID changes never wait for a scan; last a
// session's own lock.
class TSessions {
 public:
  static constexpr size_t DefaultMaxSessions = 10000;
  static constexpr std::chrono::hours MaxAge{24};

  TSessions() = default;
  virtual ~TSessions();
  TSessions(const TSessions&) = delete;
  TSessions& operator=(const TSessions&) = delete;

  // Makes an empty session of the kind this list holds, for loading and for new clients.
  virtual TSessionPtr CreateSession() const;

  // Appends a session; when the list is full, the oldest sessions that are not logged in make room
  // first, then the oldest logged-in ones.
  void Add(TSessionPtr aSession);
  // The first session in list order whose ID equals aID exactly (letter case counts); none for an
  // empty ID. Takes only the index lock.
  TSessionPtr Find(const std::string& aID) const;
  // Drops every session created more than 24 hours ago.
  void DeleteOldSessions();
  void Clear();
  size_t Count() const;
  // The sessions in list order.
  std::vector<TSessionPtr> Items() const;

  // At least 1; a smaller list is cut down at once.
  void SetMaxSessions(size_t aMaxSessions);
  size_t MaxSessions() const;

  // Adds the sessions stored in the file (nothing when it is missing). Read errors throw.
  void Load(const std::string& aFileName);
  // Replaces the file with the current sessions; saves of one list never overlap, and a failed
  // save leaves the previous file in place. Write errors throw.
  void Save(const std::string& aFileName) const;
  // The file content Save writes.
  std::string ToText() const;

 private:
  friend class TSession;
  // Gives a session of this list a new ID and moves it in the index; false when the session is not
  // (or no longer) in this list.
  bool ChangeID(TSession& aSession, const std::string& aID);

  // With fLock held.
  void MakeRoom(size_t aFree);
  void DropOne();
  void DropMany(size_t aCount);
  // Appends and indexes sessions that belong to no list.
  void Link(const std::vector<TSessionPtr>& aSessions);
  // Takes dropped sessions out of the index.
  void Unlink(const std::vector<TSessionPtr>& aSessions);

  // With fIndexLock and the session's lock held. Sessions with an empty ID are not indexed.
  void IndexInsert(const TSessionPtr& aSession);
  void IndexErase(const TSession& aSession);

  mutable std::mutex fLock;
  std::vector<TSessionPtr> fItems;
  uint64_t fNextSequence = 0;
  size_t fMaxSessions = DefaultMaxSessions;
  bool fLimitReported = false;
  mutable std::mutex fSaveLock;  // taken before fLock, never after it

  mutable std::mutex fIndexLock;
  // Sessions of each non-empty ID in list order (more than one only when a file was loaded twice or
  // an ID was taken again).
  std::unordered_map<std::string, std::vector<TSessionPtr>> fIndex;
};
