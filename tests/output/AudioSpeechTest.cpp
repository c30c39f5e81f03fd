#include "output/AudioSpeech.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrompt = "Bitte Anwendung wählen.";

uint32_t LE(const std::string& aBytes, size_t aOffset, int aSize) {
  uint32_t value = 0;
  for (int i = aSize - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(aBytes.at(aOffset + i));
  return value;
}

// What a player reads from a WAV file, found by walking its chunks.
struct TWave {
  uint32_t Format = 0, Channels = 0, Rate = 0, ByteRate = 0, BlockAlign = 0, Bits = 0;
  std::string Data;
};

TWave ParseWave(const fs::path& aPath) {
  const std::string bytes = ReadFile(aPath);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("not a RIFF WAVE file");
  if (LE(bytes, 4, 4) != bytes.size() - 8) throw std::runtime_error("RIFF size does not match the file size");
  TWave wave;
  bool haveFormat = false, haveData = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = LE(bytes, at + 4, 4);
    if (at + 8 + size > bytes.size()) throw std::runtime_error("chunk " + id + " runs past the end");
    if (id == "fmt ") {
      wave.Format = LE(bytes, at + 8, 2);
      wave.Channels = LE(bytes, at + 10, 2);
      wave.Rate = LE(bytes, at + 12, 4);
      wave.ByteRate = LE(bytes, at + 16, 4);
      wave.BlockAlign = LE(bytes, at + 20, 2);
      wave.Bits = LE(bytes, at + 22, 2);
      haveFormat = true;
    } else if (id == "data") {
      wave.Data = bytes.substr(at + 8, size);
      haveData = true;
    }
    at += 8 + size + size % 2;  // chunks are padded to an even size
    if (at > bytes.size()) throw std::runtime_error("chunk " + id + " lacks its padding byte");
  }
  if (!haveFormat || !haveData) throw std::runtime_error("format or data chunk missing");
  return wave;
}

double Seconds(const TWave& aWave) { return static_cast<double>(aWave.Data.size()) / 8000.0; }

// Speech, not silence: unsigned 8-bit samples swing well away from the middle value 128.
bool HasSound(const TWave& aWave) {
  int loudest = 0;
  for (unsigned char sample : aWave.Data) loudest = std::max(loudest, std::abs(static_cast<int>(sample) - 128));
  return loudest > 20;
}

class SpeechTest : public ::testing::Test {
 protected:
  std::vector<fs::path> FolderContent() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(fFolder)) names.push_back(entry.path().filename());
    return names;
  }

  TTempDir fDir;
  fs::path fFolder = fDir.Path();
};

TEST_F(SpeechTest, WritesPcmMono8kHz8BitAtEightThousandBytesPerSecond) {
  const fs::path shortFile = fFolder / "short.wav";
  const fs::path longFile = fFolder / "long.wav";
  SpeakToWaveFile(kPrompt, shortFile.string(), "de");
  SpeakToWaveFile(kPrompt + " " + kPrompt + " " + kPrompt, longFile.string(), "de");

  const TWave wave = ParseWave(shortFile);
  EXPECT_EQ(wave.Format, 1u);  // PCM
  EXPECT_EQ(wave.Channels, 1u);
  EXPECT_EQ(wave.Rate, 8000u);
  EXPECT_EQ(wave.ByteRate, 8000u);
  EXPECT_EQ(wave.BlockAlign, 1u);
  EXPECT_EQ(wave.Bits, 8u);
  EXPECT_TRUE(HasSound(wave));
  EXPECT_EQ(fs::file_size(shortFile) % 2, 0u);
  // A short prompt takes one to four seconds to say; three times the text takes about three times as long.
  EXPECT_GT(Seconds(wave), 1.0);
  EXPECT_LT(Seconds(wave), 4.0);
  const double ratio = Seconds(ParseWave(longFile)) / Seconds(wave);
  EXPECT_GT(ratio, 2.4);
  EXPECT_LT(ratio, 3.6);
  EXPECT_EQ(FolderContent().size(), 2u) << "no temporary files remain";
}

TEST_F(SpeechTest, EmptyTextGivesAValidSilentFile) {
  const fs::path file = fFolder / "empty.wav";
  SpeakToWaveFile("", file.string(), "de");
  EXPECT_FALSE(HasSound(ParseWave(file)));
}

TEST_F(SpeechTest, ReplacesAnExistingFile) {
  const fs::path file = fFolder / "prompt.wav";
  WriteFile(file, std::string(200000, 'x'));
  SpeakToWaveFile("Ja", file.string(), "de");
  const TWave wave = ParseWave(file);
  EXPECT_EQ(fs::file_size(file), 44 + wave.Data.size() + wave.Data.size() % 2);
  EXPECT_TRUE(HasSound(wave));
}

TEST_F(SpeechTest, FailuresRaiseAndLeaveNoFile) {
  const fs::path missingFolder = fFolder / "missing";
  EXPECT_THROW(SpeakToWaveFile(kPrompt, (missingFolder / "a.wav").string(), "de"), std::runtime_error);
  EXPECT_FALSE(fs::exists(missingFolder));

  for (const std::string voice : {"", "no-such-voice"}) {
    EXPECT_THROW(SpeakToWaveFile(kPrompt, (fFolder / "a.wav").string(), voice), std::runtime_error) << voice;
    EXPECT_THROW(SpeakToTempFile(kPrompt, voice, fFolder.string()), std::runtime_error) << voice;
  }
  EXPECT_TRUE(FolderContent().empty());

  // A failed voice change must not leave the engine unusable.
  SpeakToWaveFile(kPrompt, (fFolder / "after.wav").string(), "de");
  EXPECT_TRUE(HasSound(ParseWave(fFolder / "after.wav")));
}

TEST_F(SpeechTest, TempFileIsNamedByVoiceAndText) {
  const fs::path folder = fFolder / "created" / "below";
  const std::string name = SpeakToTempFile(kPrompt, "de", folder.string());
  EXPECT_EQ(name.size(), 36u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 32u) << name;
  EXPECT_TRUE(name.ends_with(".wav")) << name;
  EXPECT_EQ(name, SpeechFileName(kPrompt, "de"));
  EXPECT_TRUE(HasSound(ParseWave(folder / name)));

  EXPECT_NE(SpeechFileName(kPrompt, "en"), name);
  EXPECT_NE(SpeechFileName(kPrompt + " ", "de"), name);
  // Voice and text are kept apart in the key: moving characters between them changes the name.
  EXPECT_NE(SpeechFileName("ab", "c"), SpeechFileName("b", "ca"));
}

TEST_F(SpeechTest, CachedPromptIsUsedWithoutSpeakingAndKeptFresh) {
  const std::string name = SpeakToTempFile(kPrompt, "de", fFolder.string());
  const fs::path file = fFolder / name;
  // Mark the cached file: a new synthesis would overwrite the mark.
  WriteFile(file, "cached");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(100);
  fs::last_write_time(file, old);

  EXPECT_EQ(SpeakToTempFile(kPrompt, "de", fFolder.string()), name);
  EXPECT_EQ(ReadFile(file), "cached");
  EXPECT_GT(fs::last_write_time(file), old + std::chrono::hours(99));
  EXPECT_EQ(FolderContent().size(), 1u);
}

// A link planted under the prompt's name is neither served nor touched: the prompt is spoken anew in its place.
TEST_F(SpeechTest, LinkUnderThePromptsNameIsReplacedNotFollowed) {
  const std::string name = SpeechFileName(kPrompt, "de");
  const fs::path secret = fFolder / "secret";
  WriteFile(secret, "key");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(100);
  fs::last_write_time(secret, old);
  fs::create_symlink(secret, fFolder / name);

  EXPECT_EQ(SpeakToTempFile(kPrompt, "de", fFolder.string()), name);
  EXPECT_FALSE(fs::is_symlink(fFolder / name));
  EXPECT_EQ(ReadFile((fFolder / name).string()).substr(0, 4), "RIFF");
  EXPECT_EQ(ReadFile(secret.string()), "key");
  EXPECT_EQ(fs::last_write_time(secret), old);
}

// The engine adds random noise to unvoiced sounds and carries some state from one text to the next, so the same
// prompt differs a little from call to call; two prompts mixed into one file, or a cut one, differ a lot.
bool SameSpeech(const TWave& aWave, size_t aExpectedBytes) {
  const double difference = std::abs(static_cast<double>(aWave.Data.size()) - static_cast<double>(aExpectedBytes));
  return HasSound(aWave) && difference <= 0.25 * static_cast<double>(aExpectedBytes);
}

TEST_F(SpeechTest, ConcurrentCallsProduceWhatSerialCallsDo) {
  // Two voices and several texts at once: engine state shared between calls shows up as a file that is broken
  // or of another length than the prompt spoken alone.
  const std::vector<std::pair<std::string, std::string>> prompts = {
      {"de", kPrompt}, {"en", "Please choose an application."}, {"de", "Menge eingeben."}, {"en", "Done."}};
  std::vector<size_t> expected;
  for (size_t i = 0; i < prompts.size(); ++i) {
    const fs::path file = fFolder / ("serial" + std::to_string(i) + ".wav");
    SpeakToWaveFile(prompts[i].second, file.string(), prompts[i].first);
    expected.push_back(ParseWave(file).Data.size());
  }

  const fs::path cache = fFolder / "cache";
  std::vector<std::thread> threads;
  std::vector<std::string> failures(8);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < 3; ++round) {
          const size_t i = (t + round) % prompts.size();
          const fs::path file = fFolder / ("thread" + std::to_string(t) + ".wav");
          SpeakToWaveFile(prompts[i].second, file.string(), prompts[i].first);
          if (!SameSpeech(ParseWave(file), expected[i])) failures[t] = "own file wrong for prompt " + std::to_string(i);
          // The same text from several threads at once into one cache folder.
          const std::string name = SpeakToTempFile(prompts[i].second, prompts[i].first, cache.string());
          if (!SameSpeech(ParseWave(cache / name), expected[i]))
            failures[t] = "cached file wrong for prompt " + std::to_string(i);
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(prompts.size()));
}

}  // namespace
