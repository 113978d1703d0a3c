// The header values, counts, sizes and header copies of a cursor's table.
#include "engine/cursor/cursor_table_facts.h"

#include "engine/core/data_table.h"
#include "engine/core/format/field_types.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// Goes through the backend and not through table_, which is why the getters below can fall back on
// it while the cursor is closed.
TDataHeader TCursorTableFacts::GetDataHeader() const { return cursor_.backend_->GetDataHeader(); }

std::int32_t TCursorTableFacts::GetBlobBlockSize() {
  // While the cursor is closed, this getter and those like it fetch the whole header for one
  // value; a caller that needs several does better to call GetDataHeader once.
  return cursor_.open_ ? cursor_.table_->GetBlobBlockSize() : GetDataHeader().BlobBlockSize;
}

std::int32_t TCursorTableFacts::GetBlobBlockDataSize() {
  // The bytes of a block left for content. The header size is cast first so that the subtraction
  // stays signed; an unsigned one would wrap for a block size of 0.
  return GetBlobBlockSize() - static_cast<std::int32_t>(kBlockHeaderSize);
}

std::int32_t TCursorTableFacts::GetIndexPageSize() {
  return cursor_.open_ ? cursor_.table_->GetIndexPageSize() : GetDataHeader().IndexPageSize;
}

std::int32_t TCursorTableFacts::GetIndexPageDataSize() {
  return GetIndexPageSize() - static_cast<std::int32_t>(kPageHeaderSize);
}

TLocaleId TCursorTableFacts::GetLocaleID() {
  // An open cursor answers with its own locale_, not with a value asked of the table.
  return cursor_.open_ ? cursor_.locale_ : GetDataHeader().LocaleID;
}

std::uint16_t TCursorTableFacts::GetUserMajorVersion() {
  return cursor_.open_ ? cursor_.table_->GetUserMajorVersion() : GetDataHeader().UserMajorVersion;
}

std::uint16_t TCursorTableFacts::GetUserMinorVersion() {
  return cursor_.open_ ? cursor_.table_->GetUserMinorVersion() : GetDataHeader().UserMinorVersion;
}

std::string TCursorTableFacts::GetTableVersion() {
  return GetTableVersionText(cursor_.open_ ? cursor_.table_->GetTableVersion()
                                           : GetDataHeader().Version);
}

std::uint16_t TCursorTableFacts::GetBlobFieldCount() const {
  // From here on the getters have no closed branch: they go through Table() and need an open
  // cursor.
  return cursor_.Table().GetBlobFieldCount();
}
std::uint32_t TCursorTableFacts::GetIndexPageCount() const {
  return cursor_.Table().GetIndexPageCount();
}
std::uint32_t TCursorTableFacts::GetBlobBlockCount() const {
  return cursor_.Table().GetBlobBlockCount();
}
std::string TCursorTableFacts::GetDescription() const { return cursor_.Table().GetDescription(); }
TDateTime TCursorTableFacts::GetLastUpdated() const { return cursor_.Table().GetLastUpdated(); }
bool TCursorTableFacts::IsEncrypted() const { return cursor_.Table().IsEncrypted(); }
std::string TCursorTableFacts::GetPassword() const { return cursor_.Table().GetPassword(); }

void TCursorTableFacts::GetIndexHeader(std::array<std::uint8_t, kIndexHeaderSize>& header) const {
  // A closed cursor leaves the caller's array as it was and reports nothing, so the caller should
  // fill it beforehand if it must tell the two cases apart.
  if (!cursor_.open_) return;
  header = cursor_.Table().GetIndexHeaderImage();
}

void TCursorTableFacts::GetBlobHeader(std::array<std::uint8_t, kBlobHeaderSize>& header) const {
  // The open test comes first, because asking for the BLOB file already needs the table.
  if (!cursor_.open_ || !cursor_.Table().HasBlobFile()) return;
  header = cursor_.Table().GetBlobHeaderImage();
}

std::int64_t TCursorTableFacts::GetDataFileSize() const {
  // The three file sizes test table_ itself, while TableSize tests open_.
  return cursor_.table_ == nullptr ? 0
                                   : static_cast<std::int64_t>(cursor_.table_->GetDataFileSize());
}

std::int64_t TCursorTableFacts::GetIndexFileSize() const {
  return cursor_.table_ == nullptr ? 0
                                   : static_cast<std::int64_t>(cursor_.table_->GetIndexFileSize());
}

std::int64_t TCursorTableFacts::GetBlobFileSize() const {
  return cursor_.table_ == nullptr ? 0
                                   : static_cast<std::int64_t>(cursor_.table_->GetBlobFileSize());
}

std::int64_t TCursorTableFacts::TableSize() const {
  if (!cursor_.open_) return 0;
  // The local backend adds up the data, index and BLOB file sizes from the getters above.
  return cursor_.backend_->TableSize();
}

// ---- Index descriptors ----

const TIndexDesc& TCursorTableFacts::GetIndexDesc(std::uint32_t indexNo) const {
  return cursor_.Table().GetIndexDesc(indexNo);
}

bool TCursorTableFacts::HasDefaultPrimaryIndex() const {
  return cursor_.Table().HasDefaultPrimaryIndex();
}

std::uint32_t TCursorTableFacts::GetIndexCount() const { return cursor_.Table().GetIndexCount(); }

// Changes the count alone; unlike the two descriptor setters below, it does not reload the
// cursor's index state.
void TCursorTableFacts::SetIndexCount(std::uint32_t count) { cursor_.Table().SetIndexCount(count); }

bool TCursorTableFacts::IsIndexUnique(std::uint32_t indexNo) const {
  return cursor_.Table().GetIndexDesc(indexNo).Unique;
}

void TCursorTableFacts::SetIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc) {
  cursor_.Table().SetIndexDesc(indexNo, desc);
  // The cursor keeps state derived from the current index's descriptor, so it is loaded again, and
  // only after the new descriptor is stored; the other way round it would pick up the old one.
  // Other indexes need nothing here, as SelectIndex is what makes them current.
  if (indexNo == cursor_.indexNo_) cursor_.LoadIndexState(cursor_.indexNo_);
}

void TCursorTableFacts::UpdateIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc) {
  cursor_.Table().UpdateIndexDesc(indexNo, desc);
  // The same reload, in the same order, as in SetIndexDesc; it reaches this cursor only.
  if (indexNo == cursor_.indexNo_) cursor_.LoadIndexState(cursor_.indexNo_);
}

}  // namespace quarix
