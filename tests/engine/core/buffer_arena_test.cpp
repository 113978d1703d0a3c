#include "engine/core/storage/buffer_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/os/os_memory.h"
#include "engine/core/storage/buffer.h"
#include "tests/engine/core/cache_test_doubles.h"

namespace quarix {
namespace {

// Fills a chunk with a pattern of its own index, so that two chunks that
// overlap show as a pattern overwritten.
void Stamp(void* chunk, std::size_t size, std::uint32_t index) {
  auto* bytes = static_cast<std::uint8_t*>(chunk);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(index * 31 + i);
}

bool HasStamp(const void* chunk, std::size_t size, std::uint32_t index) {
  const auto* bytes = static_cast<const std::uint8_t*>(chunk);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<std::uint8_t>(index * 31 + i)) return false;
  return true;
}

TEST(BufferArenaTest, ChunksFillWholeBlocksWithoutOverlapAndEveryBlockGoesBackWhenEmptied) {
  TBufferArena arena;
  // An odd size, so the rounding to the alignment is exercised too.
  constexpr std::size_t kSize = 1001;
  const std::size_t perBlock = kLargeBlockSize / 1008;
  const std::size_t count = perBlock * 2 + perBlock / 2;
  std::vector<void*> chunks;
  for (std::size_t i = 0; i < count; ++i) {
    chunks.push_back(arena.Allocate(kSize));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(chunks.back()) % alignof(std::max_align_t), 0u);
    Stamp(chunks.back(), kSize, static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_TRUE(HasStamp(chunks[i], kSize, static_cast<std::uint32_t>(i))) << i;
  // Near full blocks: no more than one block beyond what the chunks fill.
  EXPECT_EQ(arena.ChunkCount(), count);
  EXPECT_EQ(arena.BlockCount(), 3u);

  // Freed in an order unlike the one they were handed out in.
  for (std::size_t i = 0; i < count; i += 2) arena.Free(chunks[i]);
  EXPECT_EQ(arena.BlockCount(), 3u);
  for (std::size_t i = count; i-- > 0;)
    if (i % 2 == 1) arena.Free(chunks[i]);
  EXPECT_EQ(arena.ChunkCount(), 0u);
  EXPECT_EQ(arena.BlockCount(), 0u);
}

TEST(BufferArenaTest, FreedChunkIsHandedOutAgainBeforeAnyNewMemoryAndSizesKeepApart) {
  TBufferArena arena;
  const std::size_t perBlock = kLargeBlockSize / 512;
  std::vector<void*> chunks;
  // One block filled to its last chunk: the next one needs a second block.
  while (arena.BlockCount() < 2) chunks.push_back(arena.Allocate(512));
  EXPECT_GE(chunks.size(), perBlock - 1);
  void* last = chunks.back();
  chunks.pop_back();
  arena.Free(last);
  EXPECT_EQ(arena.BlockCount(), 1u);

  // A chunk freed in the full block comes back for the same size and no
  // block is taken for it.
  void* middle = chunks[chunks.size() / 2];
  arena.Free(middle);
  void* again = arena.Allocate(500);
  EXPECT_EQ(again, middle);
  EXPECT_EQ(arena.BlockCount(), 1u);

  // Another size never shares that block's room.
  void* other = arena.Allocate(2000);
  EXPECT_EQ(arena.BlockCount(), 2u);
  std::memset(other, 0xA5, 2000);
  for (void* chunk : chunks) {
    const auto at = reinterpret_cast<std::uintptr_t>(chunk);
    const auto start = reinterpret_cast<std::uintptr_t>(other);
    EXPECT_TRUE(at + 512 <= start || start + 2000 <= at);
  }
  arena.Free(other);
  for (void* chunk : chunks) arena.Free(chunk);
  EXPECT_EQ(arena.BlockCount(), 0u);
  EXPECT_EQ(arena.ChunkCount(), 0u);
}

TEST(BufferArenaTest, LargeCacheMakesItsBuffersInTheArenaAndGivesThemBackWhenDropped) {
  TTestTable table;
  constexpr std::uint32_t kBufferSize = 1000;
  TTestFile file(table, kBufferSize, 4);
  file.followingBytes = true;
  const std::size_t before = TBufferArena::Shared().ChunkCount();
  file.ResetCache();
  ASSERT_FALSE(file.MakesArenaBuffers());
  std::unique_ptr<TBuffer> small = file.NewBuffer();
  EXPECT_EQ(TBufferArena::Shared().ChunkCount(), before);

  // A cache of a few megabytes takes its buffers from the arena; they keep
  // their bytes and are freed back into it.
  file.SetMaxBuffers(static_cast<std::uint32_t>((std::size_t{4} << 20) / kBufferSize));
  file.ResetCache();
  ASSERT_TRUE(file.MakesArenaBuffers());
  std::vector<std::unique_ptr<TBuffer>> large;
  for (std::uint32_t i = 0; i < 100; ++i) {
    large.push_back(file.NewBuffer());
    std::memset(large.back()->Data().data(), static_cast<int>(i), large.back()->Size());
  }
  EXPECT_EQ(TBufferArena::Shared().ChunkCount(), before + 100);
  for (std::uint32_t i = 0; i < 100; ++i) {
    const auto data = large[i]->Data();
    EXPECT_TRUE(std::all_of(data.begin(), data.end(),
                            [i](std::uint8_t b) { return b == static_cast<std::uint8_t>(i); }));
  }
  large.clear();
  small.reset();
  EXPECT_EQ(TBufferArena::Shared().ChunkCount(), before);
}

}  // namespace
}  // namespace quarix
