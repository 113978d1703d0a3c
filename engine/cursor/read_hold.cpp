// A cursor's hold on its table's read lock across many operations.

#include "engine/cursor/read_hold.h"

#include "engine/core/data_table.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

TCursorReadHold::~TCursorReadHold() {
  Quietly([&] { Release(); });
}

bool TCursorReadHold::Holdable() const noexcept {
  const TDataCursor& c = cursor_;
  return c.open_ && !c.exclusive_ && !c.noLocking_ && c.backend_->Local() && c.table_ != nullptr;
}

void TCursorReadHold::Take() {
  if (table_ != nullptr || !Holdable()) return;
  TDataCursor& c = cursor_;
  c.table_->BeforeFirstReadHold();
  c.ReadLockTable();
  table_ = c.table_;
  table_->AddReadHold();
}

bool TCursorReadHold::WriterWaiting() const {
  return table_ != nullptr && table_->WriterWaitingThisTick();
}

void TCursorReadHold::LetWritersIn() {
  if (table_ != nullptr || !Holdable()) return;
  cursor_.table_->LetWaitingWritersIn();
}

void TCursorReadHold::Release() {
  TDataTable* table = table_;
  if (table == nullptr) return;
  table_ = nullptr;
  // A cursor closed under the hold gave its table's locks back already.
  if (cursor_.table_ == table) table->DropReadHold();
}

}  // namespace quarix
