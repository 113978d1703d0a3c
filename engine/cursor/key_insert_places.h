// Where an append's unique check found each unique key's place in its
// index, so that the insert goes straight there instead of descending the
// tree a second time.
//
// The check and the insert run under the same write lock (or inside the
// same transaction), and nothing between them changes an index: the pages
// and entries found stay right. The insert still checks that the path leads
// from the root to a leaf before it changes anything, and descends afresh
// where it does not.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/cursor/cursor_types.h"

namespace quarix {

// The page and the entry the insert's descent takes at each level, the
// root being level 1: at a node the entry whose subtree takes the key, at
// the leaf the entry the key goes after (0: before the first).
struct TKeyInsertPlace {
  std::uint8_t IndexNo = 0;
  // 0 when the index had no page yet.
  std::uint32_t Levels = 0;
  std::array<std::uint32_t, kMaxIndexLevels + 1> Pages;
  std::array<std::uint32_t, kMaxIndexLevels + 1> Entries;
  // The key the place was found for: the record's key may have changed
  // since (a hash or a BLOB reference written meanwhile).
  TKeyBuffer Key;
};

// The places of one append, kept on its stack. Tables have one or two
// unique indexes; a key past the room is inserted by a descent of its own.
class TKeyInsertPlaces {
 public:
  void Clear() noexcept {
    count_ = 0;
    following_ = false;
  }
  // Room for the place of the index's key, or null when none is left.
  TKeyInsertPlace* Add(std::uint8_t indexNo) noexcept {
    if (count_ == places_.size()) return nullptr;
    TKeyInsertPlace& place = places_[count_++];
    place.IndexNo = indexNo;
    place.Levels = 0;
    return &place;
  }
  // The primary key of an append that follows every key a bulk append
  // holds, as the unique check built it: the insert holds it without
  // building it again or comparing it a second time. Forgotten where the
  // record may change before the insert (a hash or a BLOB reference).
  void KeepFollowingKey(std::span<const std::uint8_t> key, std::uint32_t keySize) noexcept {
    following_ = key.size() >= keySize && keySize <= kKeyBufferSize;
    if (following_) std::copy_n(key.begin(), keySize, followingKey_.begin());
  }
  void ForgetFollowingKey() noexcept { following_ = false; }
  const TKeyBuffer* FollowingKey() const noexcept { return following_ ? &followingKey_ : nullptr; }
  // The place found for exactly this key of the index, or null.
  const TKeyInsertPlace* Find(std::uint8_t indexNo, std::span<const std::uint8_t> key,
                              std::uint32_t keySize) const noexcept {
    if (key.size() < keySize || keySize > kKeyBufferSize) return nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
      const TKeyInsertPlace& place = places_[i];
      if (place.IndexNo == indexNo && place.Levels != 0 &&
          std::equal(key.begin(), key.begin() + keySize, place.Key.begin()))
        return &place;
    }
    return nullptr;
  }

 private:
  std::array<TKeyInsertPlace, 2> places_;
  std::size_t count_ = 0;
  bool following_ = false;
  TKeyBuffer followingKey_;
};

}  // namespace quarix
