// The remote road of the shared table object: what the server sent of the
// table's headers and descriptors stands in for the files.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/format/data_header.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/format/index_format.h"
#include "engine/core/remote/remote_client.h"

namespace quarix {

namespace {

// The array's own size sets how many bytes are asked for, so a header arrives whole or the call
// raises; a short read never leaves a half-filled image in use.
template <std::size_t N>
void ReadImage(TRemoteClient& client, std::array<std::uint8_t, N>& image) {
  if (client.ReadArgument(image.data(), N) != N) RaiseError(QUARIX_UNCOMPRESS);
}

}  // namespace

// Reads the reply strictly in the order it is laid out, so withPassword must match what the server
// sent or every later item is read from the wrong place. With apply false the same items are
// consumed and checked, but the table stays as it was.
void TDataTable::ReadRemoteInfo(TRemoteClient& client, bool withPassword, bool apply) {
  const bool readOnly = client.ReadNumber<std::uint8_t>() != 0;
  const bool readOnlyAttribute = client.ReadNumber<std::uint8_t>() != 0;
  std::array<std::uint8_t, kDataHeaderSize> dataHeader{};
  ReadImage(client, dataHeader);
  const std::string password = withPassword ? client.ReadText() : std::string();
  TDataFileImage image;
  image.LoadHeader(dataHeader);
  // Counts from the wire are checked before anything is sized by them.
  if (image.Header.FieldCount > kMaxFieldCount) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> descs(std::size_t{image.Header.FieldCount} * kFieldDescSize);
  for (std::size_t at = 0; at < descs.size(); at += kFieldDescSize)
    if (client.ReadArgument(descs.data() + at, kFieldDescSize) != kFieldDescSize)
      RaiseError(QUARIX_UNCOMPRESS);
  std::array<std::uint8_t, kIndexHeaderSize> indexHeader{};
  ReadImage(client, indexHeader);
  // This catalog serves only to learn how many descriptors follow; the one the table keeps is
  // built further down.
  TIndexCatalog catalog;
  catalog.LoadHeaderImage(indexHeader);
  const std::uint32_t secondary = catalog.GetSecondaryCount();
  if (secondary > kMaxSecondaryIndexes) RaiseError(QUARIX_UNCOMPRESS);
  // Sized for all slots and zeroed, because only the slots in use are sent and the rest must read
  // as zero.
  std::vector<std::uint8_t> block(kIndexDescBlockSize, 0);
  // Slot 0 comes on top of the secondary ones, hence the <=: with secondary at 2, slots 0, 1 and 2
  // are read.
  for (std::uint32_t slot = 0; slot <= secondary; ++slot)
    if (client.ReadArgument(block.data() + slot * kIndexDescSize, kIndexDescSize) != kIndexDescSize)
      RaiseError(QUARIX_UNCOMPRESS);
  // The block's last slot follows separately, whatever the count.
  if (client.ReadArgument(block.data() + (kIndexSlotCount - 1) * kIndexDescSize, kIndexDescSize) !=
      kIndexDescSize)
    RaiseError(QUARIX_UNCOMPRESS);
  // Read to move the stream past it; nothing below uses its contents.
  std::array<std::uint8_t, kBlobHeaderSize> blobHeader{};
  ReadImage(client, blobHeader);
  if (!apply) return;

  // What the record code trusts (offsets and sizes inside the record) is
  // checked as on opening the file.
  image.LoadFieldDescs(descs);
  image.CheckFieldDescsOnOpen();
  // A negative page size becomes 0 here; cast directly, -1 would turn into 4294967295.
  auto indexFile = std::make_unique<TIndexFile>(
      *this, static_cast<std::uint32_t>(std::max(image.Header.IndexPageSize, 0)), IndexFileName(),
      directory_->IsMemory());
  indexFile->Catalog().LoadHeaderImage(indexHeader);
  indexFile->Catalog().LoadDescBlock(
      std::span<const std::uint8_t, kIndexDescBlockSize>(block.data(), kIndexDescBlockSize));
  // The table's own image changes only from here on, so a descriptor check that raises above
  // leaves the previous one in place.
  dataFile_->Image().Header = image.Header;
  dataFile_->Image().FieldDescs = std::move(image.FieldDescs);
  dataFile_->Image().RestampDescs();
  indexFile_ = std::move(indexFile);
  readOnlyAttribute_ = readOnlyAttribute;
  readOnly_ = readOnly || readOnlyAttribute;
  // An empty password, also the case when none was asked for, leaves the current one standing.
  if (!password.empty()) password_.SetPassword(password);
  remoteInfo_ = true;
}

void TDataTable::ReadRemoteHeaderInfo(std::int32_t physicalRecordCount, std::int32_t lastAutoInc,
                                      TDateTime lastUpdated, std::int32_t recordCount) {
  TDataHeader& header = dataFile_->Image().Header;
  // One past the last physical record: 10 records give 11. The record count is set separately
  // below.
  header.NextRecordNo = physicalRecordCount + 1;
  header.LastAutoInc = lastAutoInc;
  SetHeaderLastUpdate(header, lastUpdated);
  header.RecordCount = recordCount;
}

}  // namespace quarix
