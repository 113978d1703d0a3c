// A cursor's hold on its table's read lock across many operations.
#pragma once

namespace quarix {

class TDataCursor;
class TDataTable;

// Keeps the table's read lock over a run of operations (a query's rows):
// Take locks and resynchronises as ReadLockTable does, and the
// operations in between leave the lock in place until Release, or the
// scope's end, drops the hold. Holds of cursors on one table count
// together. Nothing is held on remote, exclusive or unlocked tables.
class TCursorReadHold {
 public:
  explicit TCursorReadHold(TDataCursor& cursor) : cursor_(cursor) {}
  ~TCursorReadHold();
  TCursorReadHold(const TCursorReadHold&) = delete;
  TCursorReadHold& operator=(const TCursorReadHold&) = delete;
  void Take();
  void Release();
  // While held: whether a writer waits for the table to be let go; asked
  // at most once a millisecond (false when asked already).
  bool WriterWaiting() const;
  // Between Release and Take: see TDataTable::LetWaitingWritersIn.
  void LetWritersIn();
  bool Held() const noexcept { return table_ != nullptr; }

 private:
  // Whether the cursor's table takes holds: open, shared, locked, local.
  bool Holdable() const noexcept;
  TDataCursor& cursor_;
  TDataTable* table_ = nullptr;
};

}  // namespace quarix
