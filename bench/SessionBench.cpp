// Cost of the session store of one environment holding 10000 sessions (the default limit):
// a new client (age-out, making room, adding, scheduling the file write), a returning client
// (against one among three), and the whole sessions file written on the background thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "host/Platform.h"
#include "session/SessionEnvironment.h"
#include "session/LoginDataSession.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSessions = TSessions::DefaultMaxSessions;

class TBenchEnvironment : public TSessionEnvironment {
 public:
  explicit TBenchEnvironment(const std::string& aFolder)
      : TSessionEnvironment(std::make_unique<TLoginDataSessions>(TSessionKey::CreateRandom()),
                            TSessionEnvironmentOptions{aFolder + "/", kSessions, std::chrono::milliseconds(1000)}) {
    Code = "Bench";
  }

 protected:
  void CommandGet(TSession&, const TEnvironmentRequest&, TResponseInfo&) override {}
};

// A full list by default: every other session logged in, so making room scans a realistic mix.
void Fill(TBenchEnvironment& aEnvironment, size_t aCount = kSessions) {
  for (size_t i = 0; i < aCount; ++i) {
    auto session = std::static_pointer_cast<TLoginDataSession>(aEnvironment.Sessions().CreateSession());
    session->SetID(NewGuidBraced());
    session->SetCreatedAt(std::chrono::system_clock::now());
    if (i % 2 == 0) {
      session->SetUsername("user" + std::to_string(i));
      session->SetPasswordPlain("password");
    }
    aEnvironment.Sessions().Add(session);
  }
}

void BM_NewClientAt10000(benchmark::State& aState) {
  TTempDir folder;
  TBenchEnvironment environment(folder.Path());
  Fill(environment);
  for (auto _ : aState) {
    TEnvironmentRequest request;
    TResponseInfo response;
    environment.ExecuteRequest(request, response);
    benchmark::DoNotOptimize(response);
  }
  aState.counters["sessions"] = static_cast<double>(environment.Sessions().Count());
}
BENCHMARK(BM_NewClientAt10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A returning client among that many sessions: the same cost with three as with 10000.
void BM_ReturningClient(benchmark::State& aState) {
  TTempDir folder;
  TBenchEnvironment environment(folder.Path());
  const auto count = static_cast<size_t>(aState.range(0));
  Fill(environment, count);
  TEnvironmentRequest request;
  request.Cookies = {{"session", environment.Sessions().Items()[count / 2]->ID()}};
  for (auto _ : aState) {
    TResponseInfo response;
    environment.ExecuteRequest(request, response);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_ReturningClient)->Arg(3)->Arg(kSessions)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the background writer does per write: the file text, then the crash-safe replacement.
void BM_WriteSessionsFile10000(benchmark::State& aState) {
  TTempDir folder;
  TBenchEnvironment environment(folder.Path());
  Fill(environment);
  for (auto _ : aState) environment.Save();
  aState.counters["bytes"] = static_cast<double>(fs::file_size(environment.SessionsFileName()));
}
BENCHMARK(BM_WriteSessionsFile10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSessionsFile10000(benchmark::State& aState) {
  TTempDir folder;
  TBenchEnvironment environment(folder.Path());
  Fill(environment);
  environment.Save();
  for (auto _ : aState) {
    TLoginDataSessions sessions(TSessionKey::CreateRandom());
    sessions.Load(environment.SessionsFileName());
    benchmark::DoNotOptimize(sessions.Count());
  }
}
BENCHMARK(BM_LoadSessionsFile10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
