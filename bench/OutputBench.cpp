// Speech synthesis cost of a typical prompt: spoken afresh (cold) and served from the speech cache.
// RTF is the real-time factor: CPU time per second of speech produced, shown as a time ("3ms" = 0.003, far
// faster than speaking); speech_s is the length of the prompt in seconds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "output/AudioSpeech.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrompt = "Bitte Anwendung wählen.";
const std::string kVoice = "de";

double SpeechSeconds(const fs::path& aWaveFile) {
  return static_cast<double>(fs::file_size(aWaveFile) - 44) / 8000.0;  // 8000 bytes per second after the header
}

void BM_SpeakCold(benchmark::State& aState) {
  TTempDir folder;
  const fs::path file = fs::path(folder.Path()) / "prompt.wav";
  SpeakToWaveFile(kPrompt, file.string(), kVoice);  // engine start and voice loading are not part of a prompt
  double spoken = 0;
  for (auto _ : aState) {
    SpeakToWaveFile(kPrompt, file.string(), kVoice);
    aState.PauseTiming();
    spoken += SpeechSeconds(file);
    aState.ResumeTiming();
  }
  aState.counters["speech_s"] = benchmark::Counter(spoken, benchmark::Counter::kAvgIterations);
  aState.counters["RTF"] = benchmark::Counter(spoken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeakCold)->Unit(benchmark::kMillisecond);

void BM_SpeakCached(benchmark::State& aState) {
  TTempDir folder;
  SpeakToTempFile(kPrompt, kVoice, folder.Path());
  for (auto _ : aState) benchmark::DoNotOptimize(SpeakToTempFile(kPrompt, kVoice, folder.Path()));
}
BENCHMARK(BM_SpeakCached)->Unit(benchmark::kMicrosecond);

}  // namespace
