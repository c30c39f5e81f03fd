// Spoken texts as WAV files that the handhelds play: RIFF WAVE, PCM, one channel, 8000 Hz, 8 bit.
// The speech engine (espeak-ng) keeps process-wide state, so all synthesis runs one call at a time;
// file writing and resampling happen outside that lock.
#pragma once

#include <string>

// Speaks the UTF-8 text aText with the espeak-ng voice aVoice (such as "de") at the default rate and volume
// into the file aFileName, replacing a file of that name. The file is written under a temporary name in the
// same folder and renamed into place, so nobody ever sees it half-written.
// Raises std::runtime_error for a folder that doesn't exist or can't be written, an empty or unknown voice, or a
// failure of the engine; no file is left behind then.
void SpeakToWaveFile(const std::string& aText, const std::string& aFileName, const std::string& aVoice);

// The name of the file that holds aText spoken by aVoice: 32 upper-case hexadecimal digits (a hash of voice
// and text) + ".wav".
std::string SpeechFileName(const std::string& aText, const std::string& aVoice);

// Makes sure the folder aFolder holds aText spoken by aVoice and returns the file's name, without folder
// (SpeechFileName). A file of that name already there is used as it is, without calling the engine; its time
// is refreshed so that the clean-up of old temporary files keeps prompts in use. Otherwise the folder and its
// parents are created if missing and the file is written by SpeakToWaveFile. Errors as SpeakToWaveFile.
std::string SpeakToTempFile(const std::string& aText, const std::string& aVoice, const std::string& aFolder);
