// Primary keys of a bulk append into an empty in-memory table, held back
// and written as a whole tree at the end instead of one descent and insert
// per row.
//
// While the keys arrive in ascending order none can repeat an earlier one,
// so the unique check needs no look into the tree: each key is compared with
// the last one. The first key out of order writes what is held and the
// append goes on row by row, so a repeated key is refused at its own row
// exactly as without the bulk append. Anything that reads the primary index
// meanwhile finds it complete: asking for its root writes the held keys
// first (TDataCursor::GetRootPage).
//
// Keys written inside a transaction are kept until the table says how it
// ended: a rollback takes the index back to what it was before, without
// them, while their records stay, so they are written again at the next
// read of the index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/os/os_memory.h"
#include "engine/core/transaction_watcher.h"

namespace quarix {

class TDataCursor;
class TDataTable;

class TBulkPrimaryKeys final : public TTransactionWatcher {
 public:
  explicit TBulkPrimaryKeys(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  ~TBulkPrimaryKeys();
  TBulkPrimaryKeys(const TBulkPrimaryKeys&) = delete;
  TBulkPrimaryKeys& operator=(const TBulkPrimaryKeys&) = delete;

  // Starts holding back keys when the table allows it: a local in-memory
  // table held exclusively by this cursor, outside a transaction, whose
  // primary index has no page yet. Otherwise the append stays row by row.
  void Begin();
  // Writes what is held into the primary index and stops holding.
  void End();
  bool Holding() const noexcept { return holding_; }
  // Between Begin and End (or Close), whether or not keys are held: a load
  // whose rows' record hashes may wait to be computed several at once.
  bool Appending() const noexcept { return appending_; }

  // The append path, with the primary index selected and the record's key
  // built. True when the key follows every key held, so no record can
  // repeat it; otherwise the held keys are written (and holding ends), and
  // the caller checks and inserts as usual.
  bool Follows(std::span<const std::uint8_t> key);
  // Holds the key of the record stored in slot; false (and the held keys
  // written) when it does not follow them.
  bool Hold(std::span<const std::uint8_t> key, std::uint32_t slot);
  // Hold for a key Follows accepted during the same append, with nothing
  // read or written in between: not compared again.
  bool HoldFollowing(std::span<const std::uint8_t> key, std::uint32_t slot);
  // The append that held the key of slot failed: the key goes. False when
  // it was written into the index meanwhile, where the caller deletes it.
  bool DropLast(std::uint32_t slot) noexcept;

  // Called before the primary index is read: writes what is held (after a
  // small start, holding goes on and the index is written again whole
  // later), or what a rollback took out of the index.
  void BeforeRead();
  // The cursor closes: what is held is written and nothing is kept.
  void Close();

  void TransactionEnded(bool rolledBack) noexcept override;

 private:
  void Write();
  // Whether key orders after last, both keys of the primary index, which
  // the cursor has selected.
  bool After(const std::uint8_t* last, const std::uint8_t* key) const;
  // Writes what is held and goes on row by row.
  void Stop();
  void Forget() noexcept;
  bool CanHold() const;
  // Writes the keys again after a rollback took them out of the index.
  void Restore();
  void Unwatch() noexcept;

  TDataCursor& cursor_;
  bool holding_ = false;
  bool appending_ = false;
  // Written inside a transaction: kept until it is over.
  bool writtenInTransaction_ = false;
  // That transaction was rolled back: the index lacks the keys after the
  // first writtenBefore_.
  bool rolledBack_ = false;
  // The table told of the end of that transaction.
  TDataTable* watched_ = nullptr;
  bool writing_ = false;
  std::uint32_t keySize_ = 0;
  // Every key of the index while holding, in order; the first written_ of
  // them are in its pages.
  TScratchVector<std::uint8_t> keys_;
  TScratchVector<std::uint32_t> slots_;
  std::size_t written_ = 0;
  // How many of them the index held before the last write, which is what
  // it holds again after a rollback of it.
  std::size_t writtenBefore_ = 0;
};

}  // namespace quarix
