// The buffer cache shared by the data, index and BLOB files of a table:
// fixed-size buffers kept in a most-recently-used list and in a list sorted by
// buffer number, read ahead in the cursor's direction and written back in
// runs of consecutive buffers.
//
// The kinds differ only in their parameters and header operations, supplied
// through the virtual operations below.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/os/positional_io.h"
#include "engine/core/storage/buffer.h"
#include "engine/core/storage/cache_callbacks.h"
#include "engine/core/storage/spill_file.h"
#include "engine/core/storage/write_journal.h"

namespace quarix {

// The fixed parameters of one kind of table file.
struct TBufferKind {
  TErrorCode CorruptCode;
  // List entries walked from the most recently used end before the binary
  // search; a hit costs no more than this.
  std::uint32_t MruSearchDepth;
  // Growth of the cache limit when every buffer is dirty or pinned inside a
  // transaction.
  std::uint32_t CapacityStep;
  // Whether an exclusive table keeps the changed buffers of this kind until
  // it flushes, growing the cache as a transaction does, rather than write
  // them to make room.
  bool KeepsDirtyWhenExclusive = false;
};

inline constexpr TBufferKind kDataBufferKind{QUARIX_FILECORRUPT, 4, 64};
inline constexpr TBufferKind kIndexBufferKind{QUARIX_INDEXCORRUPT, 2, 4, true};
inline constexpr TBufferKind kBlobBufferKind{QUARIX_MEMOCORRUPT, 4, 32};

// Cache limit from the engine's memory and count settings: the memory setting
// divided by the bytes one buffer takes (data plus object), when the buffer
// size is known, never above the count setting and never below 1.
std::uint32_t ComputeMaxBufferCount(std::int32_t memorySetting, std::int32_t countSetting,
                                    std::uint32_t bufferSize, std::uint32_t bufferOverhead);

struct TGetBufferResult {
  // False only when the table was changed by someone else; the caches have
  // then been dropped and the caller restarts its operation.
  bool Success = false;
  TBuffer* Buffer = nullptr;
};

class TBufferedFile {
 public:
  TBufferedFile(const TBufferKind& kind, TCacheTable& table);
  virtual ~TBufferedFile();
  TBufferedFile(const TBufferedFile&) = delete;
  TBufferedFile& operator=(const TBufferedFile&) = delete;

  // The file the buffers are read from and written to; none until opened.
  void SetIO(TPositionalIO* io) noexcept { io_ = io; }
  TPositionalIO* IO() const noexcept { return io_; }
  TCacheTable& Table() const noexcept { return *table_; }

  // Name used in the errors of this file: the table's display name.
  virtual std::string GetName() const;

  // --- kind operations ---
  virtual std::unique_ptr<TBuffer> NewBuffer();
  [[noreturn]] virtual void RaiseCorrupt() const;
  // Raises 9479 when one more buffer would pass the engine's limits.
  virtual void CheckCanGrow() = 0;
  virtual void IncBufferCount() = 0;
  virtual std::uint32_t GetMaxBufferCount() const = 0;
  virtual std::uint32_t GetReadAheadLimit() const = 0;
  virtual std::uint32_t GetDiskBufferSize() const = 0;
  virtual std::uint32_t GetBufferSize() const = 0;
  virtual std::uint64_t GetFirstBufferOffset() const = 0;
  virtual std::uint32_t GetBufferCount() const = 0;
  virtual std::uint32_t GetChangeCount() const = 0;
  virtual std::uint32_t GetMruSearchDepth() const { return kind_.MruSearchDepth; }
  virtual std::uint32_t GetCapacityStep() const { return kind_.CapacityStep; }
  // How many buffers to read in one go for the cursor; 1 unless the kind
  // reads ahead.
  virtual std::uint32_t GetReadAheadCount(TCacheCursor& cursor, TReadDirection direction);
  // The window to read for the cursor: how many buffers, and which way from
  // the one asked for. By default the read-ahead count in the direction
  // asked; a kind may turn it where the cursor's next buffers lie the other
  // way.
  virtual std::uint32_t GetReadWindow(TCacheCursor& cursor, TReadDirection& direction);
  // The buffers among first .. first + count - 1 of the window just counted
  // for the cursor that it will use, ascending; only those become cached
  // buffers. False when every one does, as for a kind whose cursor passes
  // over none.
  virtual bool GetReadAheadWanted(TCacheCursor& cursor, std::uint32_t first, std::uint32_t count,
                                  std::vector<std::uint32_t>& wanted);
  // Whether a miss whose window brings next to nothing reads the records
  // the cursor's walk takes next wherever they lie (ReadScattered); and
  // the longest run of slots passed over inside one read of them.
  virtual bool ReadsScattered() const { return false; }
  // Whether the buffers a transaction changed may wait for its commit in a
  // spill file once they pass the spill bound, rather than all in memory.
  virtual bool SpillsInTransaction() const { return false; }
  virtual std::uint32_t GetScatterGap() const { return 0; }
  virtual void ReadHeader() = 0;
  virtual void WriteHeader(bool force) = 0;
  virtual void IncChangeCount() = 0;
  // The change counter as it stands in the header on disk now.
  virtual std::uint32_t ReadDiskChangeCount() = 0;

  // --- cache ---
  // The buffer of that number, pinned once. Number = buffer count + 1
  // appends a cleared buffer without reading.
  TGetBufferResult GetBuffer(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number,
                             bool readAheadAllowed, TReadDirection direction);
  // As GetBuffer without read-ahead, but a miss reads up to count buffers
  // from number on the direction's way in one go and keeps every stride-th
  // one from number on (every one by default): for a caller that knows
  // which buffers it asks for next, where the cursor's read-ahead knows
  // nothing of them.
  TGetBufferResult GetBufferWindow(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number,
                                   TReadDirection direction, std::uint32_t count,
                                   std::uint32_t stride = 1);
  // As GetBuffer without read-ahead, for a walk stepping along linked
  // buffers (an index's leaves) one at a time: a buffer it reads from the
  // disk is the walk's own until the walk passes it (PassedByWalk), while
  // one the cache already held stays ordinary.
  TGetBufferResult GetWalkBuffer(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number);
  // The walk has stepped off the buffer of that number. When the walk read
  // it, it goes where a window's passed buffers go, to be taken before the
  // least recently used one: a long walk through a large cache then keeps
  // reusing the few buffers it has just left, which are still in the
  // processor's caches, instead of loading each step into cold memory.
  void PassedByWalk(std::uint32_t number) noexcept;
  // The cached buffer of that number, made the most recently used as a hit
  // of GetBuffer makes it, yet not pinned; none when it is not cached. For
  // a caller that copies its bytes in or out at once, with nothing between
  // that could take it out of the cache: it saves the pin and its release.
  TBuffer* TouchCached(std::uint32_t number) noexcept;
  void ReleaseBuffer(TBuffer* buffer) noexcept;
  // Writes dirty buffers in runs of consecutive numbers; true when anything
  // was written. Evicting skips pinned buffers; a full flush refuses them.
  bool FlushDirty(bool evicting);
  // Shrinks the cache back to its limit, writing dirty buffers only outside
  // a transaction.
  void Trim();
  // While a write undo is open, the disk bytes that any write of this file
  // overwrites are kept, with the file's length at the start, so that an
  // operation (or a commit) that fails afterwards, whatever the disk's
  // fault, can put them back and leave the file as it was. Kept apart from
  // the cache's own lists. Undos nest: each keeps what stood when it began.
  // A table-wide one spans all the writes of an exclusive table between
  // the points where all it holds is on disk.
  void BeginWriteUndo(bool tableWide = false) noexcept;
  // Closes the innermost undo, keeping what it wrote.
  void EndWriteUndo() noexcept;
  // Closes every undo, as a file does once all it holds is on disk.
  void EndAllWriteUndos() noexcept;
  std::size_t WriteUndoDepth() const noexcept { return undoLevels_.size(); }
  // Writes the kept bytes of the innermost undo back, cuts what the file
  // grew by, and marks changed again the cached buffers whose writes were
  // undone; false when something would not go back, or the old bytes were
  // more than could be held. The undo stays open.
  bool UndoWrites() noexcept;
  // A cached buffer that holds what the disk holds is about to change (see
  // TBuffer::WillChange): its disk image is kept until that buffer's bytes
  // on disk change, for a write undo to take instead of reading the file.
  void KeepDiskImage(TBuffer& buffer) noexcept;
  // Buffers whose disk image is kept; for tests.
  std::size_t KeptDiskImages() const noexcept { return diskImages_.size(); }
  // The changed cached buffer holds bytes nobody reads again soon, such as
  // a record just deleted: once written it goes to the least recently used
  // end, where the next read takes its place before one of the buffers
  // still in use. Those were left by earlier work and have long left the
  // processor's caches in a large cache, while this one was touched a
  // moment ago. A large cache lets such buffers go to its spares as soon as
  // a flush has written them, unless they are pinned. A use of the buffer
  // before then cancels it.
  void CoolWhenClean(TBuffer& buffer) noexcept;
  // Drops every cached buffer without writing it. Buffers still pinned by a
  // caller stay alive, out of the cache, until they are released.
  void DiscardAll();
  // For a file being closed: drops every cached buffer as DiscardAll does
  // and frees the spares and the scratch lists too, which keep what the
  // largest work since the open made them, and the cache limit goes back
  // to the settings'. Returns the bytes the buffers and spares held.
  std::uint64_t ReleaseMemory() noexcept;
  // Takes the clean, unpinned cached buffers numbered first .. last out of
  // the cache and keeps them as spares: for buffers whose bytes are on disk
  // and that their user will not look at again soon, so that the next new
  // buffers are these, still in the processor's caches, rather than fresh
  // or long unused memory. Nothing is counted as discarded.
  void ReleaseClean(std::uint32_t first, std::uint32_t last);
  // Drops the cached buffers that share a byte with any of the runs, as
  // DiscardAll drops them all; bytes before the first buffer are the
  // header's, which its own read refreshes. A clean buffer that one of the
  // images (sorted by offset) stands for takes its page instead.
  void DiscardRuns(const std::vector<TWriteJournal::TRun>& runs,
                   const std::vector<TWriteJournal::TImage>* images = nullptr);
  // Sets the cache limit and the read-ahead limit; each kind calls it at the
  // end of its open.
  void ResetCache();
  // Drops the cache and cuts the file after its fixed part; the kind then
  // resets its header counters.
  void EmptyBuffers();
  // When the header's change counter on disk differs from the one held,
  // drops the cache, re-reads the header and answers true.
  bool ReloadIfChanged();
  std::uint64_t GetFileEnd() const;

  std::uint32_t GetCacheCount() const noexcept { return cachedCount_; }
  // Off while the changed buffers are written once and not changed again
  // (keys merged in order at an index's right edge): an exclusive table
  // then writes them to make room as any table does, rather than keep
  // them.
  void SetKeepsDirty(bool keep) noexcept { keepsDirty_ = keep; }
  // Whether the cache is full and an exclusive table keeps no more of its
  // changed buffers: the next one to come writes some to make room.
  bool KeepsNoMoreDirty() const noexcept {
    return cachedCount_ >= capacity_ && !GrowsInsteadOfWriting();
  }
  std::uint32_t GetCacheLimit() const noexcept { return capacity_; }
  std::uint32_t GetReadAheadLimitValue() const noexcept { return readAheadLimit_; }
  // Whether the cache is too large to stay in the processor's own caches,
  // outside a transaction; its buffers are then worth fetching ahead of
  // their use.
  bool ExceedsProcessorCaches() const noexcept;
  // Whether a buffer made now belongs to a large cache, or to one a
  // transaction grew large; its memory then comes from pieces of large blocks.
  bool MakesPieceBuffers() const noexcept;
  // Buffers one read may span: the cache limit, or more where the buffers
  // are small, since the unwanted ones of a window are not kept.
  std::uint32_t GetReadWindowSpan() const;
  // Buffer numbers from the most recently used end, and in ascending order;
  // for consistency checks.
  std::vector<std::uint32_t> MruNumbers() const;
  std::vector<std::uint32_t> ListNumbers() const;
  // Numbers of the clean buffers from the head of their list, the next
  // victims last; for consistency checks.
  std::vector<std::uint32_t> CleanNumbers() const;
  // Buffers freed by DiscardAll that a caller still holds.
  std::size_t DetachedCount() const noexcept { return detached_.size(); }
  // Buffers that left the cache and wait, out of both lists, to be used
  // again for other numbers; with the cached ones never more than the cache
  // limit.
  std::size_t SpareCount() const noexcept { return spares_.size(); }
  // Counts the times the cache was dropped; bytes read around the cache
  // before a change of it are stale.
  std::uint64_t GetDiscardCount() const noexcept { return discardCount_; }
  // The cached buffer of that number, or none; neither pinned nor moved in
  // the most-recently-used order.
  const TBuffer* PeekCached(std::uint32_t number) const noexcept { return FindCached(number); }
  // Whether any cached buffer holds changes the disk does not have yet.
  bool HasDirtyBuffers() const noexcept { return dirtyHead_ != nullptr; }
  // Buffers of the running transaction that wait in its spill file.
  std::uint64_t SpilledCount() const noexcept { return spill_ == nullptr ? 0 : spill_->Count(); }
  // The bytes of changed buffers a transaction keeps in memory before it
  // puts them in a spill file, for every file of the process that spills;
  // answers the bound it replaces. Tests lower it to spill small tables.
  static std::uint64_t SetTransactionSpillBytes(std::uint64_t bytes) noexcept;

 protected:
  const TBufferKind& Kind() const noexcept { return kind_; }
  // Whole-buffer transfers that raise 9217 and 9218 on a shortfall.
  std::uint32_t ReadExact(std::uint64_t offset, void* data, std::uint32_t count, bool shortAllowed);
  void WriteExact(std::uint64_t offset, const void* data, std::uint32_t count);
  // While a write undo is open: the bytes a write at offset is about to
  // replace, kept for the undo; nothing otherwise.
  void KeepForUndo(std::uint64_t offset, std::uint32_t count);
  // The disk bytes at offset .. offset + count are no longer those of the
  // images kept for the buffers there (written, cut off, or changed by
  // someone else).
  void ForgetDiskImages(std::uint64_t offset, std::uint64_t count) noexcept;
  [[noreturn]] void RaiseFileError(TErrorCode code) const;
  // Where the pages this file writes are noted for the process's other
  // sessions of it; null when none could take them.
  virtual TWriteJournal* PageJournal() { return nullptr; }

 private:
  friend class TBuffer;

  // One slot of the number table. The number is kept beside the pointer so
  // that a search does not visit the buffers, and in the table the slot it
  // hashes to, so that a removal moving later entries back does not hash
  // each of them again.
  struct TSlot {
    std::uint32_t Number;
    std::uint32_t Home = 0;
    TBuffer* Buffer;
  };
  enum : std::uint8_t { kNoSide = 0, kCleanSide = 1, kDirtySide = 2 };

  // Called by a cached buffer whose dirty flag changed.
  void DirtyChanged(TBuffer& buffer) noexcept;
  TBuffer* FindCached(std::uint32_t number) const noexcept;
  std::size_t SlotOf(std::uint32_t number) const noexcept;
  // Room for count buffers in the number table; may throw, so it runs
  // before anything is placed.
  void ReserveTable(std::size_t count);
  void TableInsert(TBuffer* buffer) noexcept;
  void TableErase(TBuffer* buffer) noexcept;
  void MruUnlink(TBuffer* buffer) noexcept;
  void MruPushHead(TBuffer* buffer) noexcept;
  void MruTouch(TBuffer* buffer) noexcept;
  void SideUnlink(TBuffer* buffer) noexcept;
  void SidePushHead(TBuffer*& head, TBuffer*& tail, TBuffer* buffer) noexcept;
  // Puts a buffer at the head of the dirty list, and in the dirty order.
  void DirtyPushHead(TBuffer* buffer) noexcept;
  // The dirty order after a buffer left the dirty list.
  void DirtyLeft() noexcept;
  // Puts a clean buffer into the clean list at its place in MRU order.
  void CleanInsert(TBuffer* buffer) noexcept;
  // Links a buffer that is in no side list into the clean list between two
  // neighbours (null at either end).
  void CleanLinkBetween(TBuffer* buffer, TBuffer* after, TBuffer* before) noexcept;
  // Links a buffer the flush just made clean into the clean list at the
  // place the merge would give it, while the flush has it at hand; false
  // when it is left to the merge.
  bool LinkCleanedInOrder(TBuffer* buffer) noexcept;
  // Sorts the buffers a flush made clean and did not link into the clean
  // list.
  void MergeCleaned() noexcept;
  // Puts a clean buffer that was to cool on top of the cold ones at the
  // least recently used end of both lists.
  void CleanInsertCold(TBuffer* buffer) noexcept;
  TBuffer* FindVictim() const noexcept;
  // Whether a cache full of changed buffers grows rather than writes them.
  bool GrowsInsteadOfWriting() const noexcept;
  // Before a read of one buffer from the disk: in a large cache the buffer
  // it will replace has long left the processor's caches. Its memory is
  // asked for now and arrives while the system call runs.
  void PrefetchVictim() const noexcept;
  // Asks for the lines of the number table that taking that number's
  // buffer out reads and writes.
  void PrefetchErase(std::uint32_t number) const noexcept;
  // Whether a full cache's victims are likely out of the processor's
  // caches: a large cache, inside a transaction too, whose clean buffers
  // were mostly left by earlier work.
  bool VictimsCold() const noexcept;
  // After a victim is taken, asks for the memory of the ones the next few
  // takes will find, a step further for each: the number slot of a far one,
  // the object of a nearer one, its bytes and list neighbours for the next.
  // Each step reads only what an earlier call asked for, so a window that
  // replaces many cold buffers waits for their memory together rather than
  // one miss after another.
  void PrefetchNextVictims() const noexcept;
  // A buffer of a window that its cursor has already passed, taken before
  // the least recently used one: the one passed last, else the oldest;
  // none when those may still be ahead of the cursor or are in use.
  TBuffer* TakeStreamedVictim() noexcept;
  // A buffer cleared with the kind and numbered, in neither list yet: a
  // spare or new one while the cache is below its limit, else the least
  // recently used clean one, else a spare or new one after the limit grows.
  // For a buffer that an image is loaded into next (forLoad), the clearing
  // leaves out the zeroing of bytes that the load replaces; a new buffer
  // that nothing is loaded into starts as zeros, as on disk. A caller that
  // obtains many buffers in a row passes the cache's limit from the
  // engine's settings (GetMaxBufferCount), which costs a lock of the
  // engine to read; 0 has it read here.
  std::unique_ptr<TBuffer> ObtainBuffer(std::uint32_t kind, std::uint32_t number,
                                        bool forLoad = false, std::uint32_t maxCount = 0);
  std::unique_ptr<TBuffer> MakeBuffer(std::uint32_t kind, std::uint32_t number, bool forLoad);
  // Puts a buffer into the cache's lists. A caller whose own lookup has
  // just found the number absent says so (knownAbsent), sparing a second
  // lookup of it.
  TBuffer* Place(std::unique_ptr<TBuffer> buffer, bool knownAbsent = false);
  std::unique_ptr<TBuffer> Remove(TBuffer* buffer) noexcept;
  // Keeps a buffer that left the cache, unpinned, as a spare while the
  // spares and the cached buffers stay within the limit; frees it else.
  void Recycle(std::unique_ptr<TBuffer> buffer);
  // Out of the cache, and freed unless a caller still holds it.
  void Drop(TBuffer* buffer);
  TBuffer* ReadBuffers(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number,
                       TReadDirection direction, std::uint32_t count, std::uint32_t stride = 1);
  // The buffer asked for, with those of the records the cursor's walk
  // takes next that the cache lacks, read in slot order, neighbours in one
  // transfer; none, with nothing read, when the walk offers none.
  TBuffer* ReadScattered(TCacheCursor& cursor, std::uint32_t kind, std::uint32_t number,
                         TReadDirection direction);
  // The staging area sized for a read of length bytes.
  std::uint8_t* ReadStage(std::uint64_t length);
  std::uint64_t BufferOffset(std::uint32_t number) const;
  void WriteRun(std::size_t first, std::size_t last, std::uint8_t* stage);
  // FlushDirty's own work: the dirty buffers to the file, or to the spill
  // file while spilling_ is set.
  bool WriteDirty(bool evicting);
  // Inside a transaction, with the changed buffers past the spill bound:
  // writes them to the spill file, after which they are clean victims. A
  // spill file that cannot be made or written leaves them in memory, as
  // without one.
  void SpillDirty();
  // The commit's first step: the spilled buffers the file still counts,
  // copied into it in runs; true when any was.
  bool CopySpilled();
  // After a read of count bytes at offset that got that many from the
  // file: the spilled buffers inside it put over what the file gave, the
  // gaps before them past the file's end as zeros. Answers the bytes now
  // read, or -1 when the spill file failed.
  std::int64_t ReadSpilled(std::uint64_t offset, void* data, std::uint32_t count, std::int64_t got);

  const TBufferKind kind_;
  bool keepsDirty_ = true;
  TCacheTable* table_;
  TPositionalIO* io_ = nullptr;
  std::uint64_t readWindowOffset_ = 0;
  std::uint64_t readWindowLength_ = 0;
  TBuffer* mruHead_ = nullptr;
  TBuffer* mruTail_ = nullptr;
  // The cached buffers, which the cache owns, found by number in an open
  // addressing table of a power-of-two size kept at most half full: a lookup,
  // an insertion and a removal cost the same whatever the cache holds.
  std::vector<TSlot> slots_;
  // Clean buffers in MRU order, so that the victim is found at the tail
  // without walking past dirty ones; dirty buffers in no particular order,
  // sorted by number only when they are written.
  TBuffer* cleanHead_ = nullptr;
  TBuffer* cleanTail_ = nullptr;
  TBuffer* dirtyHead_ = nullptr;
  TBuffer* dirtyTail_ = nullptr;
  // The dirty buffers in the order they turned dirty, kept while none has
  // left the dirty list since it was last empty (as in a transaction,
  // whose buffers stay dirty until its commit). A flush reads them from
  // here and asks for each one's object a few ahead; following the list's
  // links through a large cache waited on every one in turn.
  std::vector<TBuffer*> dirtyOrder_;
  bool dirtyOrderExact_ = true;
  std::uint64_t clock_ = 0;
  // While a flush runs, the buffers it made clean and could not link in at
  // once wait here to be sorted into the clean list together. Each one's
  // stamp is kept beside it, taken while the flush has the buffer at hand:
  // sorting by the buffers' own stamps would visit thousands of them again,
  // long out of the processor's caches after a large commit.
  bool deferClean_ = false;
  struct TCleaned {
    std::uint64_t Stamp;
    TBuffer* Buffer;
  };
  std::vector<TCleaned> cleaned_;
  // The last buffer the flush linked in as it made it clean, none before
  // the first.
  TBuffer* linkedLast_ = nullptr;
  std::uint32_t linkSteps_ = 0;
  std::uint32_t linkBudget_ = 0;
  // The ones the flush made clean that were to cool: they go to the cold
  // end in the order they were last used, after the others.
  std::vector<TCleaned> cooled_;
  // The cooled buffers lie together at the tail of the clean list; this is
  // the one of them nearest its head, none when there are none.
  TBuffer* coldTop_ = nullptr;
  std::uint32_t cachedCount_ = 0;
  // Cached buffers on the dirty list.
  std::uint32_t dirtyCount_ = 0;
  std::uint32_t capacity_ = 1;
  // The window span's bounds for a disk buffer size.
  mutable std::uint32_t spanDisk_ = 0;
  mutable std::uint32_t spanMinimum_ = 1;
  mutable std::uint32_t spanMaximum_ = 1;
  // The buffers a flush writes, with their numbers: sorted and split into
  // runs without visiting the buffers.
  std::vector<TSlot> writeList_;
  // Scratch list of the buffers a read window keeps.
  std::vector<std::uint32_t> wanted_;
  // Scratch list of the numbers a scattered read takes.
  std::vector<std::uint32_t> scattered_;
  // The staging area of read windows, kept between them up to a bound.
  std::unique_ptr<std::uint8_t[]> readStage_;
  std::uint64_t readStageSize_ = 0;
  // The staging area of flushes, kept between them up to the same bound.
  std::unique_ptr<std::uint8_t[]> writeStage_;
  std::uint64_t writeStageSize_ = 0;
  std::uint32_t readAheadLimit_ = 1;
  // Numbers of buffers read in windows, oldest first. A scan passes each of
  // them once; reusing them for its next windows keeps it to a few buffers
  // that are still in the processor's caches, where taking the least
  // recently used buffer of a large cache would touch cold memory at every
  // record and push out everything else the cache holds. An entry whose
  // buffer has since left the cache or been used again is skipped.
  struct TStreamed {
    std::uint32_t Number;
    // Windows are counted as they are read.
    std::uint64_t Window;
  };
  std::deque<TStreamed> streamed_;
  std::uint64_t windowCount_ = 0;
  std::uint64_t discardCount_ = 0;
  std::vector<std::unique_ptr<TBuffer>> detached_;
  // Buffers of this file kept for reuse instead of being freed and made
  // again, of the buffer size they were made for: dropping the cache when
  // another session commits, and filling it again, then costs no memory
  // of its own.
  std::vector<std::unique_ptr<TBuffer>> spares_;
  std::uint32_t spareSize_ = 0;
  struct TWriteUndo {
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
  };
  // One open write undo. Each holds the bytes its writes replaced as they
  // stood when it began: a buffer's image is kept at its first write only,
  // so a buffer written again and again (an index page an exclusive load
  // evicts many times) is held once.
  struct TUndoLevel {
    std::vector<TWriteUndo> Images;
    // The buffers whose images are kept; the header region, apart.
    std::unordered_set<std::uint32_t> Kept;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> KeptHeaders;
    // The bytes Images holds.
    std::uint64_t Bytes = 0;
    // The file's length when the undo began; none when it could not be told.
    std::uint64_t Size = 0;
    // Past what may be held, or the file was cut meanwhile: the old state
    // can no longer be put back.
    bool Lost = false;
    // The buffers whose images the undo's writes put on disk, for an undo
    // whose file keeps its buffers afterwards.
    std::vector<std::uint32_t> Written;
    bool MarksWritten = true;
  };
  bool writeUndoOpen_ = false;
  bool evictingWrite_ = false;
  // Innermost last; an exclusive table holds one for all its writes since
  // the table was last whole on disk, and an operation one of its own.
  std::vector<TUndoLevel> undoLevels_;
  // By buffer number, what the file holds there, taken from the buffer as
  // it was before its first change (TBuffer::WillChange) or put back by an
  // undo; for the buffers that hold changes only, each dropped once the
  // file's bytes there change. A buffer changed without one is read from
  // the file when an undo needs its old bytes.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> diskImages_;
  // The running transaction's spill file, none until it spills; it goes
  // when the commit has copied it or the cache is dropped.
  std::unique_ptr<TSpillFile> spill_;
  bool spilling_ = false;
  // The spill file could not be made or written: the transaction keeps the
  // rest of its changes in memory.
  bool spillRefused_ = false;
};

}  // namespace quarix
