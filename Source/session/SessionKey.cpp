/*
 * Keeps the session key in memory and seals and opens text with libsodium's secretbox.
 * LoadOrCreate reads the key file through ReadKeyFile; when there is none it makes a random key
 * and publishes it through CreateKeyFile, and if another process got there first it reads that
 * process's key instead. Every constructor initialises libsodium first, and the destructor wipes
 * the key. Seal and Open are inverse: Base64 of nonce, then MAC and ciphertext.
 */
#include "session/SessionKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "host/Logger.h"
#include "host/Platform.h"
#include "host/FileAccess.h"

// The key array is handed straight to the secretbox calls, so its length must be the library's key
// length.
static_assert(TSessionKey::KeySize == crypto_secretbox_KEYBYTES);

namespace {

// sodium_init returns 1 when it has already run, so only a negative result is a failure, and each
// constructor may call it again.
void InitSodium() {
  if (sodium_init() < 0) throw std::runtime_error("The cryptography library cannot be initialised");
}

// Reads exactly the key; false when the file does not exist.
bool ReadKeyFile(const std::string& aFileName, unsigned char* aKey) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps open from hanging on a FIFO
  // put under the name, which the S_ISREG test then rejects.
  TFileDescriptor file(::open(aFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP)
      throw std::runtime_error(fmt::format("Session key file \"{}\" is a link; replace it by the key file itself", aFileName));
    ThrowFileError("Cannot open session key file", aFileName, errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowFileError("Cannot read session key file", aFileName, errno);
  // A file of the wrong size throws instead of being replaced, since a new key would make every
  // password sealed with the old one open to empty.
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(TSessionKey::KeySize))
    throw std::runtime_error(fmt::format("Session key file \"{}\" is damaged (expected {} bytes); move it away to make a new key",
                                         aFileName, TSessionKey::KeySize));
  // Another user's file is not ours to change.
  if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
    Log().Warning("Session key file \"{}\" was readable by others; restricted to its owner", "webserver", aFileName);
    if (::fchmod(file.Get(), 0600) != 0) ThrowFileError("Cannot restrict session key file", aFileName, errno);
  }
  size_t done = 0;
  // read may deliver fewer bytes than asked, so this loops until KeySize bytes are in; EINTR is
  // retried, and an early end of file throws.
  while (done < TSessionKey::KeySize) {
    ssize_t count = ::read(file.Get(), aKey + done, TSessionKey::KeySize - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error(fmt::format("Cannot read session key file \"{}\"", aFileName));
    done += static_cast<size_t>(count);
  }
  return true;
}

// Writes the key under a unique temporary name and links it into place, so that the key file
// appears complete or not at all, and a key made meanwhile by someone else wins (false).
bool CreateKeyFile(const std::string& aFileName, const unsigned char* aKey) {
  const std::filesystem::path folder = std::filesystem::path(aFileName).parent_path();
  if (!folder.empty()) ForceFolders(folder.string());
  // mkostemp replaces the six X with unique characters in place. The temporary file sits in the
  // key file's own folder, where link can reach it.
  std::string tempName = aFileName + ".XXXXXX";
  TFileDescriptor file(::mkostemp(tempName.data(), O_CLOEXEC));  // owner-only rights
  if (file.Get() < 0) ThrowFileError("Cannot create session key file", aFileName, errno);
  bool created = false;
  try {
    // fsync runs before the link, so the key file's name is only given to data already on disk.
    if (::fchmod(file.Get(), 0600) != 0 ||
        ::write(file.Get(), aKey, TSessionKey::KeySize) != static_cast<ssize_t>(TSessionKey::KeySize) ||
        ::fsync(file.Get()) != 0)
      ThrowFileError("Cannot write session key file", aFileName, errno);
    // Unlike a rename, link fails with EEXIST rather than replacing an existing file, so the first
    // creator wins and a later one returns false.
    if (::link(tempName.c_str(), aFileName.c_str()) == 0) created = true;
    else if (errno != EEXIST) ThrowFileError("Cannot create session key file", aFileName, errno);
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  ::unlink(tempName.c_str());
  return created;
}

}  // namespace

TSessionKey::TSessionKey() { InitSodium(); }

TSessionKey::~TSessionKey() { sodium_memzero(fKey.data(), fKey.size()); }

std::shared_ptr<const TSessionKey> TSessionKey::CreateRandom() {
  std::shared_ptr<TSessionKey> key(new TSessionKey());
  crypto_secretbox_keygen(key->fKey.data());
  return key;
}

std::shared_ptr<const TSessionKey> TSessionKey::LoadOrCreate(const std::string& aFileName) {
  std::shared_ptr<TSessionKey> key(new TSessionKey());
  if (ReadKeyFile(aFileName, key->fKey.data())) return key;
  crypto_secretbox_keygen(key->fKey.data());
  if (CreateKeyFile(aFileName, key->fKey.data())) {
    Log().Info("Session key file \"{}\" created", "webserver", aFileName);
    return key;
  }
  // The loser overwrites its own random key with the winner's, so every process uses the same key.
  if (!ReadKeyFile(aFileName, key->fKey.data()))
    throw std::runtime_error(fmt::format("Session key file \"{}\" vanished while it was created", aFileName));
  return key;
}

std::string TSessionKey::Seal(std::string_view aPlain) const {
  // Layout is nonce, MAC, ciphertext, and the ciphertext is as long as the plain text. For
  // example, an 8-byte password gives 24 + 16 + 8 = 48 bytes, which is 64 Base64 characters.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + aPlain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(aPlain.data()),
                        aPlain.size(), nonce, fKey.data());

  // For 48 bytes the encoded length is 65, the 64 characters plus the NUL removed below.
  std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the encoded length counts the terminating NUL
  return text;
}

std::string TSessionKey::Open(std::string_view aStored) const {
  // Every 4 characters give at most 3 bytes, and 3 more cover a trailing partial group; 64
  // characters get room for 51 bytes.
  std::vector<unsigned char> box(aStored.size() / 4 * 3 + 3);
  size_t boxSize = 0;
  const char* end = nullptr;
  // end must reach the end of the input, so trailing blanks or any other character outside the
  // alphabet reject the whole text instead of decoding a prefix.
  if (sodium_base642bin(box.data(), box.size(), aStored.data(), aStored.size(), nullptr, &boxSize, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != aStored.data() + aStored.size())
    return {};
  // Anything shorter than nonce plus MAC cannot be a box. This also keeps the plain size below
  // from going negative.
  if (boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return {};

  const unsigned char* nonce = box.data();
  const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
  const size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
  std::vector<unsigned char> plain(cipherSize - crypto_secretbox_MACBYTES);
  // Fails when the MAC does not match, which happens for changed bytes or another key.
  if (crypto_secretbox_open_easy(plain.data(), cipher, cipherSize, nonce, fKey.data()) != 0) return {};
  std::string result(plain.begin(), plain.end());
  // The clear text now lives only in result, so the working copy is wiped.
  sodium_memzero(plain.data(), plain.size());
  return result;
}
