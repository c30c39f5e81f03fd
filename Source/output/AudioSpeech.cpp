#include "output/AudioSpeech.h"

#include <espeak-ng/espeak_ng.h>
#include <sodium.h>
#include <soxr.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "host/FileAccess.h"
#include "host/Platform.h"
#include "output/TempFileJanitor.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kWaveRate = 8000;

// The one espeak-ng engine of the process. Every call into espeak-ng happens inside Speak, under fLock.
class TSpeechEngine {
 public:
  static TSpeechEngine& Instance() {
    static TSpeechEngine engine;
    return engine;
  }

  // aText spoken by aVoice as 16-bit mono samples at SampleRate().
  std::vector<int16_t> Speak(const std::string& aText, const std::string& aVoice, int& aSampleRate) {
    std::lock_guard lock(fLock);
    Initialize();
    SelectVoice(aVoice);
    std::vector<int16_t> samples;
    fTarget = &samples;
    espeak_ng_STATUS status = espeak_ng_Synthesize(aText.c_str(), aText.size() + 1, 0, POS_CHARACTER, 0,
                                                   espeakCHARS_UTF8, nullptr, nullptr);
    fTarget = nullptr;
    if (status != ENS_OK) throw std::runtime_error("Speech synthesis failed: " + StatusText(status));
    aSampleRate = fSampleRate;
    return samples;
  }

 private:
  void Initialize() {
    if (fSampleRate > 0) return;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) throw std::runtime_error("Speech engine not available: " + StatusText(status));
    espeak_SetSynthCallback(&TSpeechEngine::Collect);
    fSampleRate = espeak_ng_GetSampleRate();
  }

  // Loading a voice reads its files, so it happens only when the voice changes.
  void SelectVoice(const std::string& aVoice) {
    if (aVoice.empty()) throw std::runtime_error("No speech voice configured");
    if (aVoice == fVoice) return;
    fVoice.clear();
    espeak_ng_STATUS status = espeak_ng_SetVoiceByName(aVoice.c_str());
    if (status != ENS_OK) throw std::runtime_error("Speech voice \"" + aVoice + "\": " + StatusText(status));
    fVoice = aVoice;
  }

  static int Collect(short* aSamples, int aCount, espeak_EVENT*) {
    std::vector<int16_t>* target = Instance().fTarget;
    if (target && aSamples && aCount > 0) target->insert(target->end(), aSamples, aSamples + aCount);
    return 0;  // go on
  }

  static std::string StatusText(espeak_ng_STATUS aStatus) {
    char text[256] = {};
    espeak_ng_GetStatusCodeMessage(aStatus, text, sizeof(text));
    return text;
  }

  std::mutex fLock;
  int fSampleRate = 0;  // 0 until the engine is initialised
  std::string fVoice;   // the voice loaded last
  std::vector<int16_t>* fTarget = nullptr;
};

// 16-bit samples at aRate -> unsigned 8-bit samples at 8000 Hz.
std::vector<uint8_t> To8BitAt8kHz(const std::vector<int16_t>& aSamples, int aRate) {
  if (aSamples.empty()) return {};
  std::vector<int16_t> resampled(aSamples.size() * kWaveRate / aRate + 64);
  size_t written = 0;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);  // the one-call default is low quality
  soxr_error_t error = soxr_oneshot(aRate, kWaveRate, 1, aSamples.data(), aSamples.size(), nullptr, resampled.data(),
                                    resampled.size(), &written, &io, &quality, nullptr);
  if (error) throw std::runtime_error(std::string("Resampling speech failed: ") + error);
  std::vector<uint8_t> result(written);
  for (size_t i = 0; i < written; ++i) result[i] = static_cast<uint8_t>((resampled[i] >> 8) + 128);
  return result;
}

void PutLE(std::string& aOut, uint32_t aValue, int aBytes) {
  for (int i = 0; i < aBytes; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

// RIFF WAVE: "fmt " chunk for PCM mono 8 bit at 8000 Hz, then the "data" chunk padded to an even size.
std::string WaveFile(const std::vector<uint8_t>& aData) {
  // The RIFF size field (36 + data + padding) is 32 bits wide.
  if (aData.size() > std::numeric_limits<uint32_t>::max() - 37)
    throw std::runtime_error("Speech too long for a WAV file");
  const uint32_t dataSize = static_cast<uint32_t>(aData.size());
  const uint32_t padding = dataSize % 2;
  std::string out;
  out.reserve(44 + dataSize + padding);
  out += "RIFF";
  PutLE(out, 36 + dataSize + padding, 4);
  out += "WAVEfmt ";
  PutLE(out, 16, 4);         // format chunk size
  PutLE(out, 1, 2);          // PCM
  PutLE(out, 1, 2);          // channels
  PutLE(out, kWaveRate, 4);  // samples per second
  PutLE(out, kWaveRate, 4);  // bytes per second
  PutLE(out, 1, 2);          // bytes per sample frame
  PutLE(out, 8, 2);          // bits per sample
  out += "data";
  PutLE(out, dataSize, 4);
  out.append(aData.begin(), aData.end());
  if (padding) out += '\0';
  return out;
}

// A file written under a temporary name beside its final one; removed unless committed.
class TPendingFile {
 public:
  explicit TPendingFile(const fs::path& aFinal)
      // A hidden ".wav" name: a leftover of a crash is removed by the clean-up of old temporary files.
      : fFinal(aFinal), fTemp(aFinal.parent_path() / ("." + aFinal.stem().string() + "-" + NewGuidHex() + ".wav")) {}
  ~TPendingFile() {
    std::error_code ignored;
    if (!fCommitted) fs::remove(fTemp, ignored);
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  void Write(const std::string& aContent) {
    try {
      WriteNewFile(fTemp.string(), aContent);
    } catch (const std::exception& error) {
      throw std::runtime_error("Cannot write the speech file " + fFinal.string() + ": " + error.what());
    }
  }

  void Commit() {
    std::error_code error;
    fs::rename(fTemp, fFinal, error);
    if (error) throw std::runtime_error("Cannot replace the speech file " + fFinal.string() + ": " + error.message());
    fCommitted = true;
  }

 private:
  fs::path fFinal;
  fs::path fTemp;
  bool fCommitted = false;
};

}  // namespace

void SpeakToWaveFile(const std::string& aText, const std::string& aFileName, const std::string& aVoice) {
  fs::path target(aFileName);
  std::error_code error;
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error))
    throw std::runtime_error("Cannot create the speech file " + aFileName + ": the folder does not exist");
  int sampleRate = 0;
  std::vector<int16_t> samples = TSpeechEngine::Instance().Speak(aText, aVoice, sampleRate);
  TPendingFile file(target);
  file.Write(WaveFile(To8BitAt8kHz(samples, sampleRate)));
  file.Commit();
}

std::string SpeechFileName(const std::string& aText, const std::string& aVoice) {
  // The format is part of the key, so that a change of it never serves files of the old one.
  std::string key = "wav-8000-u8-mono\n" + aVoice + '\0' + aText;
  unsigned char hash[16];
  crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char byte : hash) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0x0F];
  }
  return name + ".wav";
}

std::string SpeakToTempFile(const std::string& aText, const std::string& aVoice, const std::string& aFolder) {
  std::string name = SpeechFileName(aText, aVoice);
  fs::path file = fs::path(aFolder) / name;
  // A file removed by the clean-up a moment ago, or anything but a regular file, is simply spoken again.
  if (TTempFileJanitor::RefreshFile(file.string())) return name;
  ForceFolders(aFolder);
  SpeakToWaveFile(aText, file.string(), aVoice);
  return name;
}
