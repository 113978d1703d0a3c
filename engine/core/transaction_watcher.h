// Something that keeps changes of a table outside the table's own pages
// (keys held back by a bulk append, say) and must learn how the
// transaction that saw them written ended: kept by a commit, or taken back
// by a rollback, which leaves the table's pages as they were before it.
#pragma once

namespace quarix {

class TTransactionWatcher {
 public:
  // Called once, at the end of the transaction it was registered in; the
  // table has forgotten the watcher by then. Must not throw: a rollback
  // cannot be stopped half way.
  virtual void TransactionEnded(bool rolledBack) noexcept = 0;

 protected:
  ~TTransactionWatcher() = default;
};

// Keys an append holds outside an index's pages (see
// TDataTable::HoldPendingKeys), to be written into them on demand.
class TPendingIndexKeys {
 public:
  virtual void WritePendingKeys() = 0;

 protected:
  ~TPendingIndexKeys() = default;
};

}  // namespace quarix
