// One table password of a session: its text, the MD5 digest of the text and
// a cipher keyed by that digest. Tables recognise their password by the
// digest stored (enciphered) in their header, never by the text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/engine_hooks.h"
#include "engine/core/crypto/md5.h"

namespace quarix {

class TDataSession;

// Longest password that an encrypted table accepts, counted after trimming.
inline constexpr std::size_t kMaxTablePasswordLength = 128;

// The rule for the password of an encrypted table: 1 to 128 characters once
// the blanks around it are gone.
bool IsValidTablePassword(std::string_view text) noexcept;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession& session) noexcept;
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  TDataSession& Session() const noexcept { return *session_; }
  const std::string& Text() const noexcept { return text_; }
  const TMD5Digest& Digest() const noexcept { return digest_; }
  // Null until a password is set. Copies made with Assign share it, so an
  // open table keeps deciphering with it after the session dropped its own
  // object.
  TCipherContext* CipherContext() const noexcept { return context_.get(); }

  // Stores the text (at most 255 characters), its digest and a new cipher
  // keyed by the digest. Nothing changes when keying fails.
  void SetPassword(std::string_view text);
  // True when `encrypted` is this password's digest enciphered with this
  // password's own cipher: the check an encrypted table header carries.
  bool MatchesDigest(const TMD5Digest& encrypted) const;
  // The 16 bytes that a table header stores for this password.
  TMD5Digest EncryptedDigest() const;
  // Text, digest and the shared cipher.
  void Assign(const TDataPassword& other);

 private:
  TDataSession* session_;
  std::string text_;
  TMD5Digest digest_{};
  std::shared_ptr<TCipherContext> context_;
};

}  // namespace quarix
