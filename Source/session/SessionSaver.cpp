/*
 * A background thread, started in the constructor, waits until Changed sets fPending or the
 * destructor sets fStopping. It clears the flag, calls fSave outside the lock, then waits fPause
 * before waiting again. fLock guards fPending, fStopping and fLastError. The destructor stops and
 * joins the thread before it writes anything left over on its own thread.
 */
#include "session/SessionSaver.h"

#include <exception>

#include "host/Logger.h"

TSessionSaver::TSessionSaver(TSaveFunction aSave, std::chrono::milliseconds aPause)
    : fSave(std::move(aSave)), fPause(aPause), fThread([this] { Run(); }) {}

TSessionSaver::~TSessionSaver() {
  {
    std::lock_guard lock(fLock);
    fStopping = true;
  }
  fWake.notify_all();
  fThread.join();
  // After the join no other thread uses the saver, so a change still pending is written here.
  if (!Pending()) return;
  try {
    SaveNow();
  } catch (const std::exception& e) {
    Log().Error("Sessions not saved: {}", "webserver", e.what());
  }
}

void TSessionSaver::Changed() {
  {
    std::lock_guard lock(fLock);
    fPending = true;
  }
  fWake.notify_all();
}

bool TSessionSaver::Pending() const {
  std::lock_guard lock(fLock);
  return fPending;
}

void TSessionSaver::SaveNow() {
  {
    std::lock_guard lock(fLock);
    // The flag is cleared before writing, so a Changed call made while fSave runs sets it again
    // and is not lost.
    fPending = false;
  }
  try {
    fSave();
  } catch (...) {
    std::lock_guard lock(fLock);
    fPending = true;
    throw;
  }
}

void TSessionSaver::Run() {
  std::unique_lock lock(fLock);
  for (;;) {
    fWake.wait(lock, [this] { return fPending || fStopping; });
    if (fStopping) return;  // the destructor writes what is pending
    fPending = false;
    lock.unlock();
    std::string error;
    try {
      fSave();
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    if (!error.empty()) {
      fPending = true;  // try again after the pause, and at the latest at shutdown
      if (error != fLastError) Log().Error("Sessions not saved: {}", "webserver", error);
    } else if (!fLastError.empty()) {
      Log().Info("Sessions saved again", "webserver");
    }
    fLastError = error;
    // Changes made during the pause only set fPending, and the wait at the loop's top then returns
    // at once.
    fWake.wait_for(lock, fPause, [this] { return fStopping; });
  }
}
