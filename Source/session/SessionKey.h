// The secret key that protects the passwords kept in sessions files (authenticated encryption).
// The key is made at random on first use and kept in a key file readable by the service's user only.
// One key serves every environment, so a stored password can be copied from one to another.
// Neither the key nor a password, clear or stored, is ever logged.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

class TSessionKey {
 public:
  static constexpr size_t KeySize = 32;

  // Reads the key file, or creates it with a new random key when it is missing; the file is
  // created atomically (one winner when several start at once) with owner-only rights.
  // A key file of the wrong size throws rather than being replaced.
  static std::shared_ptr<const TSessionKey> LoadOrCreate(const std::string& aFileName);
  // A new random key held in memory only.
  static std::shared_ptr<const TSessionKey> CreateRandom();

  ~TSessionKey();  // wipes the key
  TSessionKey(const TSessionKey&) = delete;
  TSessionKey& operator=(const TSessionKey&) = delete;

  // The stored form of a clear text: Base64 of a fresh random nonce followed by the ciphertext,
  // so two stored forms of the same text differ.
  std::string Seal(std::string_view aPlain) const;
  // The clear text of a stored form; empty when it is not valid Base64 or fails to authenticate
  // (tampered, or made with another key).
  std::string Open(std::string_view aStored) const;

 private:
  TSessionKey();
  std::array<unsigned char, KeySize> fKey{};
};
