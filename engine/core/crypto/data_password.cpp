/*
 * Turns a password text into an MD5 digest and a cipher keyed by that digest, then uses the cipher
 * on the digest itself to produce or check the stored form. SetPassword or an Assign from a set
 * password comes first: until then MatchesDigest answers false and EncryptedDigest throws.
 */
#include "engine/core/crypto/data_password.h"

#include <stdexcept>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/text/number_text.h"
#include "engine/core/text/string_routines.h"

namespace quarix {

bool IsValidTablePassword(std::string_view text) noexcept {
  const std::size_t length = TrimBlanks(text).size();
  return length >= 1 && length <= kMaxTablePasswordLength;
}

TDataPassword::TDataPassword(TDataSession& session) noexcept : session_(&session) {}

void TDataPassword::SetPassword(std::string_view text) {
  std::string newText = ToShortString(text);
  TMD5Digest newDigest{};
  MD5String(newText, newDigest);
  // A new context rather than the old one rekeyed, since objects filled by Assign may still share
  // the old one.
  auto newContext = std::make_shared<TCipherContext>();
  session_->Engine().InitCipher(newDigest.bytes, sizeof newDigest.bytes, *newContext);
  // The members change only from here on, after the steps that can fail.
  text_ = std::move(newText);
  digest_ = newDigest;
  context_ = std::move(newContext);
}

bool TDataPassword::MatchesDigest(const TMD5Digest& encrypted) const {
  if (context_ == nullptr) return false;
  // Deciphering works in place, so it gets a copy.
  TMD5Digest plain = encrypted;
  session_->Engine().DecryptBuffer(*context_, plain.bytes, sizeof plain.bytes);
  return MD5DigestsEqual(plain, digest_);
}

TMD5Digest TDataPassword::EncryptedDigest() const {
  // A header written without a keyed cipher could never be opened again.
  if (context_ == nullptr) throw std::logic_error("The password has not been set");
  TMD5Digest result = digest_;
  session_->Engine().EncryptBuffer(*context_, result.bytes, sizeof result.bytes);
  return result;
}

void TDataPassword::Assign(const TDataPassword& other) {
  if (&other == this) return;
  text_ = other.text_;
  digest_ = other.digest_;
  context_ = other.context_;
}

}  // namespace quarix
