// The lines a verify, repair or upgrade logs. Each line is what was found
// (one of the messages below), the facts it names (table, field, record
// numbers) and what was done about it. The English text is what travels
// through the log callbacks and the server, as it always has; a reader that
// wants the line in another language reads the text back into its message
// and facts with ReadLogLine, by the same table that wrote it, so that no
// line can be reworded on one side only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarix {

// In the English text, {0}, {1}... stand for the facts in order, and {d}
// for a detail line of its own.
enum class TLogMessage : std::uint16_t {
  // Start and end of a run.
  VerificationStarted,
  VerificationCompleted,
  RepairStarted,
  RepairCompleted,
  UpgradeStarted,
  UpgradeCompleted,
  // Table header.
  TableSignature,
  TableVersion,
  PasswordCheck,
  EncryptionFlag,
  FieldCount,
  Locale,
  IndexPageSize,
  BlobBlockSize,
  BlobFieldCount,
  RecordLength,
  RecordsNotAligned,
  RecordCount,
  NextFreeRecord,
  LayoutDisagrees,
  FieldNameBlank,
  FieldNameFirstCharacter,
  FieldNameTooLong,
  FieldNameDuplicate,
  FieldTypeUnknown,
  FieldType,
  FieldTypeBytes,
  FieldComputedFlag,
  FieldLength,
  FieldLengthOf,
  FieldDefault,
  FieldMinimum,
  FieldMaximum,
  FieldCompression,
  FieldCompressionByte,
  FieldDecimals,
  FieldOffset,
  FieldNumber,
  // Index file header and definitions.
  IndexFileSignature,
  IndexFileVersion,
  SecondaryIndexCount,
  IndexFileShort,
  IndexPagesNotAligned,
  IndexPageCount,
  FreeIndexPage,
  IndexKeyFieldCount,
  IndexFieldNumber,
  IndexRootPage,
  IndexDataRootPage,
  PrimaryIndexDefinition,
  IndexName,
  IndexNameTooLong,
  IndexNameDuplicate,
  IndexDefinition,
  IndexKeySize,
  UnusedIndexSlot,
  IndexFileEmptyNeedsRepair,
  IndexFileMadeAnew,
  IndexFileCut,
  // The detail of the two lines above: what the index file took with it.
  LostAnyIndexDefs,
  LostOneIndexDef,
  LostIndexDefs,
  LostNamedIndexDefs,
  LostNamedIndexDefsAndMore,
  LostNamedIndexDefsByBackup,
  LostNamedIndexDefsAndMoreByBackup,
  // BLOB file header.
  BlobFileShort,
  BlobFileSignature,
  BlobFileVersion,
  BlobBlocksNotAligned,
  BlobBlockCount,
  FreeBlobBlock,
  // Records.
  TextIndexParams,
  FreeRecordList,
  RecordID,
  RecordAllZeros,
  RecordZerosFrom,
  RecordZerosUpTo,
  RecordChecksum,
  RecordChecksumField,
  RecordChecksumFields,
  RecordChecksumRenewed,
  RecordFieldNulled,
  RecordFieldsNulled,
  RecordPrimaryKey,
  RecordIndexKeys,
  UnexpectedInVerification,
  UnexpectedInRepair,
  UnexpectedInRebuild,
  // BLOB chains.
  BlobOffsetInto,
  BlobOffsetIn,
  BlobSizeMismatch,
  BlobBlockSizeOfChain,
  BlobIntraBlockPointer,
  BlobRecursivePointer,
  FreeBlobList,
  BlobBlocksUnowned,
  // Indexes and counters.
  IndexesInvalid,
  IndexesFixed,
  RebuildKeys,
  PrimaryIndexDuplicates,
  UniqueIndexDuplicates,
  NextRecordID,
  NextAutoInc,
  TotalRecordCount,
  // Upgrade.
  UpgradeAtHighest,
  UpgradeAtHigher,
  ReservedFieldName,
  FieldDefinitionsUpgraded,
  IndexDefinitionsUpgraded,
  BlobHeaderUpgraded,
  RecordsUpgraded,
  BlobBlocksUpgraded,
  Count
};

// What the run did about what it found, said at the end of the line.
enum class TLogOutcome : std::uint8_t {
  None,
  Fixed,
  FixedFieldRemovedFromIndex,
  FixedIndexRemoved,
  FixedRecordDeleted,
  CannotBeFixed,
  RecordRemoved,
  CheckIt,
  StartingToFixIndexes,
  ContinuingWithRepair,
  ContinuingWithVerification,
  Count
};

struct TLogLine {
  TLogMessage Message = TLogMessage::Count;
  std::vector<std::string> Args;
  TLogOutcome Outcome = TLogOutcome::None;
  // The line {d} stands for; shared so that lines copy cheaply.
  std::shared_ptr<const TLogLine> Detail;

  TLogLine() = default;
  TLogLine(TLogMessage message, std::vector<std::string> args = {},
           TLogOutcome outcome = TLogOutcome::None)
      : Message(message), Args(std::move(args)), Outcome(outcome) {}

  TLogLine& WithDetail(TLogLine detail) {
    Detail = std::make_shared<const TLogLine>(std::move(detail));
    return *this;
  }
  // A run that only verifies fixes nothing.
  TLogLine& FixedUnless(bool verifyOnly) {
    if (!verifyOnly) Outcome = TLogOutcome::Fixed;
    return *this;
  }
  std::string Text() const;
  bool operator==(const TLogLine& other) const;
};

// The English text of a message, with its {n} and {d} marks, and of an
// outcome, with the separator it starts with.
std::string_view LogMessageText(TLogMessage message) noexcept;
std::string_view LogOutcomeText(TLogOutcome outcome) noexcept;
// How many facts a message names, and whether it takes a detail line.
std::size_t LogMessageArgCount(TLogMessage message) noexcept;
bool LogMessageHasDetail(TLogMessage message) noexcept;

// Reads a logged text back into its line: the message whose words match
// the most of the text wins. Nothing when no message has these words.
std::optional<TLogLine> ReadLogLine(std::string_view text);

// Receives the lines of a header check or repair.
using TRepairLog = std::function<void(const TLogLine&)>;

// "physical record # n (logical record ID of id)" as two facts.
inline std::vector<std::string> RecordArgs(std::int64_t physical, std::int64_t logical) {
  return {std::to_string(physical), std::to_string(logical)};
}

}  // namespace quarix
