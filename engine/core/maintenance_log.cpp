/*
 * Writes the log lines of a verify, repair or upgrade as English text and reads such text back
 * into message, facts, outcome and detail. Both directions share one table: each message's text is
 * cut once at its marks into pieces, which TLogLine::Text fills in order and MatchPieces compares
 * with a logged text. Reading tries outcome endings against messages and scores a match by the
 * characters of fixed wording it accounts for, so the most specific reading wins. A detail is a
 * line within a line, so writing and reading both recurse. The pieces are built on first use, so
 * calls need no set order.
 */
#include "engine/core/maintenance_log.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quarix {

namespace {

using M = TLogMessage;

constexpr std::string_view kRecord = "physical record # {0} (logical record ID of {1})";

// Lookups index the table by the enumeration's value; the message is stored beside its text so
// that InOrder can prove the two agree.
struct TMessageText {
  TLogMessage Message;
  std::string_view Text;
};

// One entry per message, in the order of the enumeration.
constexpr std::array<TMessageText, static_cast<std::size_t>(M::Count)> kMessages = {{
    {M::VerificationStarted, "Verification of table {0} started at {1}"},
    {M::VerificationCompleted, "Verification of table {0} completed at {1}"},
    {M::RepairStarted, "Repair of table {0} started at {1}"},
    {M::RepairCompleted, "Repair of table {0} completed at {1}"},
    {M::UpgradeStarted, "Upgrade of table {0} to version {1} started at {2}"},
    {M::UpgradeCompleted, "Upgrade of table {0} to version {1} completed at {2}"},
    {M::TableSignature, "Invalid table signature in table header"},
    {M::TableVersion, "Invalid table version in table header"},
    {M::PasswordCheck, "Invalid password check in table header"},
    {M::EncryptionFlag, "Invalid encryption flag in table header"},
    {M::FieldCount, "Invalid field count in table header"},
    {M::Locale, "Invalid locale in table header"},
    {M::IndexPageSize, "Invalid index page size in table header"},
    {M::BlobBlockSize, "Invalid BLOB block size in table header"},
    {M::BlobFieldCount, "Invalid BLOB field count in table header"},
    {M::RecordLength, "Invalid physical record length in table header"},
    {M::RecordsNotAligned, "Physical records not aligned on even record size boundaries"},
    {M::RecordCount, "Physical record count not correct"},
    {M::NextFreeRecord, "Invalid next free record pointer"},
    {M::LayoutDisagrees, "Field descriptors disagree with the record layout in table header"},
    {M::FieldNameBlank, "Invalid field name (blank) for field # {0} in table header"},
    {M::FieldNameFirstCharacter,
     "Invalid field name (first character) for field {0} in table header"},
    {M::FieldNameTooLong, "Invalid field name (too long) for field {0} in table header"},
    {M::FieldNameDuplicate, "Invalid field name (duplicate) for field {0} in table header"},
    {M::FieldTypeUnknown, "Invalid field data type (Unknown) for field {0} in table header"},
    {M::FieldType, "Invalid field data type for field {0} in table header"},
    {M::FieldTypeBytes,
     "Invalid field data type for field {0} in table header (type and size at bytes {1} to {2} "
     "of the data file)"},
    {M::FieldComputedFlag, "Invalid computed flag for field {0} in table header"},
    {M::FieldLength, "Invalid field length for field {0} in table header"},
    {M::FieldLengthOf, "Invalid field length for field {0} in table header ({1})"},
    {M::FieldDefault, "Invalid default value for field {0} in table header"},
    {M::FieldMinimum, "Invalid minimum value for field {0} in table header"},
    {M::FieldMaximum, "Invalid maximum value for field {0} in table header"},
    {M::FieldCompression, "Invalid compression level for field {0} in table header"},
    {M::FieldCompressionByte,
     "Invalid compression level for field {0} in table header (byte {1} of the data file)"},
    {M::FieldDecimals, "Invalid field decimals for field {0} in table header"},
    {M::FieldOffset, "Invalid field offset for field {0} in table header"},
    {M::FieldNumber, "Invalid field number for field {0} in table header"},
    {M::IndexFileSignature, "Invalid index file signature"},
    {M::IndexFileVersion, "Invalid index file version"},
    {M::SecondaryIndexCount, "Invalid secondary index count of {0}"},
    {M::IndexFileShort, "Index file shorter than its index definitions"},
    {M::IndexPagesNotAligned, "Index pages not aligned on even page size boundaries"},
    {M::IndexPageCount, "Physical index page count not correct"},
    {M::FreeIndexPage, "Invalid free index page pointer"},
    {M::IndexKeyFieldCount, "Invalid key field count of {0} for index {1}"},
    {M::IndexFieldNumber, "Invalid field number {0} in index {1}"},
    {M::IndexRootPage, "Invalid root page pointer for index {0}"},
    {M::IndexDataRootPage, "Invalid data root page pointer for index {0}"},
    {M::PrimaryIndexDefinition, "Invalid primary index definition"},
    {M::IndexName, "Invalid index name for index {0}"},
    {M::IndexNameTooLong, "Invalid index name (too long) for index {0}"},
    {M::IndexNameDuplicate, "Duplicate index name for index {0}"},
    {M::IndexDefinition, "Invalid index definition for index {0}"},
    {M::IndexKeySize, "Invalid key size of {0} for index {1}"},
    {M::UnusedIndexSlot, "Invalid page pointer in unused index slot {0}"},
    {M::IndexFileEmptyNeedsRepair,
     "Index file empty or shorter than its header, the table needs a repair"},
    {M::IndexFileMadeAnew, "Index file empty or shorter than its header, made anew; {d}"},
    {M::IndexFileCut, "Index file cut inside its index definitions; {d}"},
    {M::LostAnyIndexDefs, "any secondary index definitions it held were lost with it"},
    {M::LostOneIndexDef, "{0} secondary index definition lost with it, named nowhere"},
    {M::LostIndexDefs, "{0} secondary index definitions lost with it, named nowhere"},
    {M::LostNamedIndexDefs, "secondary index definitions lost with it: {0}"},
    {M::LostNamedIndexDefsAndMore,
     "secondary index definitions lost with it: {0} and {1} more named nowhere"},
    {M::LostNamedIndexDefsByBackup,
     "secondary index definitions lost with it: {0} (named by the index backup)"},
    {M::LostNamedIndexDefsAndMoreByBackup,
     "secondary index definitions lost with it: {0} and {1} more named nowhere (named by the "
     "index backup)"},
    {M::BlobFileShort, "BLOB file shorter than its header"},
    {M::BlobFileSignature, "Invalid BLOB file signature"},
    {M::BlobFileVersion, "Invalid BLOB file version"},
    {M::BlobBlocksNotAligned, "BLOB blocks not aligned on even block size boundaries"},
    {M::BlobBlockCount, "Physical BLOB block count not correct"},
    {M::FreeBlobBlock, "Invalid free BLOB block pointer in header"},
    {M::TextIndexParams, "Invalid or corrupt text indexing parameters in index"},
    {M::FreeRecordList, "Invalid free record list in table"},
    {M::RecordID, "Record ID {0} for physical record # {1} is invalid"},
    {M::RecordAllZeros, "Physical record # {0} holds only zeros and is not a record"},
    {M::RecordZerosFrom,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and its bytes "
     "from byte {2} on are zeros, as a lost page write leaves them"},
    {M::RecordZerosUpTo,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and its bytes up "
     "to byte {2} are zeros, as a lost page write leaves them"},
    {M::RecordChecksum,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and the data is "
     "most likely corrupted"},
    {M::RecordChecksumField,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and the data is "
     "most likely corrupted, field {2} holds an invalid value"},
    {M::RecordChecksumFields,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and the data is "
     "most likely corrupted, fields {2} hold invalid values"},
    {M::RecordChecksumRenewed,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid, every field "
     "holds a valid value: values kept and checksum renewed"},
    {M::RecordFieldNulled,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and the data is "
     "corrupted, field {2} set to null and checksum renewed"},
    {M::RecordFieldsNulled,
     "Checksum for physical record # {0} (logical record ID of {1}) is invalid and the data is "
     "corrupted, fields {2} set to null and checksum renewed"},
    {M::RecordPrimaryKey, "Physical record # {0} has primary key {1}"},
    {M::RecordIndexKeys, "Physical record # {0} has index keys {1}"},
    {M::UnexpectedInVerification,
     "Unexpected error '{0}' during verification for physical record # {1} (logical record ID "
     "of {2})"},
    {M::UnexpectedInRepair,
     "Unexpected error '{0}' during repair for physical record # {1} (logical record ID of {2})"},
    {M::UnexpectedInRebuild,
     "Unexpected error '{0}' during rebuild of index keys for physical record # {1} (logical "
     "record ID of {2})"},
    {M::BlobOffsetInto,
     "Invalid BLOB offset into BLOB file for physical record # {0} (logical record ID of {1})"},
    {M::BlobOffsetIn,
     "Invalid BLOB offset in BLOB file for physical record # {0} (logical record ID of {1})"},
    {M::BlobSizeMismatch,
     "BLOB size mismatch in BLOB file for physical record # {0} (logical record ID of {1})"},
    {M::BlobBlockSizeOfChain,
     "Invalid block size in BLOB file for physical record # {0} (logical record ID of {1})"},
    {M::BlobIntraBlockPointer,
     "Invalid intra-block pointer in BLOB file for physical record # {0} (logical record ID of "
     "{1})"},
    {M::BlobRecursivePointer,
     "Recursive intra-block pointer in BLOB file for physical record # {0} (logical record ID "
     "of {1})"},
    {M::FreeBlobList, "Invalid free block list in BLOB file"},
    {M::BlobBlocksUnowned, "{0} BLOB blocks belong to no value and are not free"},
    {M::IndexesInvalid, "Indexes do not match record data and are invalid"},
    {M::IndexesFixed, "Invalid indexes fixed"},
    {M::RebuildKeys,
     "Error rebuilding index keys for physical record # {0} (logical record ID of {1})"},
    {M::PrimaryIndexDuplicates, "Primary index holds duplicate keys, replaced by the record order"},
    {M::UniqueIndexDuplicates, "Unique index {0} holds duplicate keys, made non-unique"},
    {M::NextRecordID, "Invalid next available record ID of {0}"},
    {M::NextAutoInc, "Invalid next available auto-increment value of {0}"},
    {M::TotalRecordCount, "Invalid total record count of {0}"},
    {M::UpgradeAtHighest, "{0} is already at the highest table version of {1}, upgrade aborted"},
    {M::UpgradeAtHigher,
     "{0} is already at a higher table version than the current engine version, upgrade "
     "aborted"},
    {M::ReservedFieldName,
     "Field name '{0}' is a reserved field name and has been changed to '{1}'"},
    {M::FieldDefinitionsUpgraded, "Field definitions of {0} upgraded to latest table version {1}"},
    {M::IndexDefinitionsUpgraded, "Index definitions of {0} upgraded to latest table version {1}"},
    {M::BlobHeaderUpgraded, "BLOB header of {0} upgraded to latest table version {1}"},
    {M::RecordsUpgraded, "{0} records of {1} upgraded to latest table version {2}"},
    {M::BlobBlocksUpgraded, "{0} BLOB blocks of {1} upgraded to latest table version {2}"},
}};

// Evaluated while compiling. It also catches an entry left out at the end: the array's size comes
// from Count, so the gap is filled with a zero Message, which differs from its index.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kMessages.size(); ++i)
    if (static_cast<std::size_t>(kMessages[i].Message) != i) return false;
  return true;
}
// Without this, a message added to the enumeration but put elsewhere in the table would be written
// with another message's words.
static_assert(InOrder(), "the message texts follow the enumeration");

// Indexed by TLogOutcome, in its order. InOrder covers only the messages, so the order here has to
// be kept by hand when an outcome is added. Each ending brings its own separator, because Text
// appends it directly to the message.
constexpr std::array<std::string_view, static_cast<std::size_t>(TLogOutcome::Count)> kOutcomes = {
    "",
    ", error fixed",
    ", error fixed and field removed from index",
    ", error fixed and index removed",
    ", error fixed but physical record deleted",
    ", error cannot be fixed",
    ", record removed",
    ": check it",
    ", starting to fix indexes",
    ", continuing with repair",
    ", continuing with verification",
};

// A message's text cut at its marks: literal words, fact numbers, or the
// detail (-1).
struct TPiece {
  // Stays empty for a fact or a detail, so those add nothing to WordCount.
  std::string_view Words;
  // The default -2 marks literal words, which lets Pieces build a literal from its text alone; 0
  // and up is an index into TLogLine::Args.
  int Fact = -2;
};

// Scans for braces from left to right. "Invalid field number {0} in index {1}" becomes the words
// "Invalid field number ", fact 0, the words " in index " and fact 1. The texts must close each
// brace they open, and a brace cannot be used as a plain character.
std::vector<TPiece> Pieces(std::string_view text) {
  std::vector<TPiece> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      pieces.push_back({text.substr(at)});
      break;
    }
    // A text that starts with a mark, such as "{0} BLOB blocks belong to no value and are not
    // free", gets no empty literal in front of it.
    if (open > at) pieces.push_back({text.substr(at, open - at)});
    const std::size_t close = text.find('}', open);
    const std::string_view mark = text.substr(open + 1, close - open - 1);
    // Only the first character of a mark is read, so facts are numbered with one digit, 0 to 9.
    pieces.push_back({{}, mark == "d" ? -1 : mark[0] - '0'});
    at = close + 1;
  }
  return pieces;
}

// What one attempt at matching a message has collected. MatchPieces writes into it while it is
// still trying, so the contents mean something only after it has returned true.
struct TMatch {
  std::vector<std::string> Args;
  std::shared_ptr<const TLogLine> Detail;
  // The score of the detail's own reading, which ReadScored adds to the score of the line around
  // it.
  std::size_t DetailWords = 0;
};

// Declared ahead because it and MatchPieces call each other: a message with a detail mark reads
// the rest of its text as a line of its own. The score of the reading is returned in words.
std::optional<TLogLine> ReadScored(std::string_view text, bool detail, std::size_t& words);

// Matches `text` from `at` against the pieces from `k` on. A fact takes
// the shortest text after which the rest still matches.
bool MatchPieces(const std::vector<TPiece>& pieces, std::size_t k, std::string_view text,
                 std::size_t at, TMatch& match) {
  // Text left over after the last piece is a mismatch. This is what sends a fact that was cut too
  // short back for a longer try.
  if (k == pieces.size()) return at == text.size();
  const TPiece& piece = pieces[k];
  if (piece.Fact == -2) {
    // Here at never passes the end of the text, so substr cannot throw; near the end it gives a
    // shorter string, which then compares unequal.
    if (text.substr(at, piece.Words.size()) != piece.Words) return false;
    return MatchPieces(pieces, k + 1, text, at + piece.Words.size(), match);
  }
  if (piece.Fact == -1) {
    // A detail takes all the remaining text, so its mark has to be the last piece of a message.
    // Each nested reading gets a shorter text, since the messages with a detail have words before
    // the mark, and so the recursion ends.
    const std::optional<TLogLine> detail = ReadScored(text.substr(at), true, match.DetailWords);
    if (!detail || k + 1 != pieces.size()) return false;
    match.Detail = std::make_shared<const TLogLine>(*detail);
    return true;
  }
  const auto fact = static_cast<std::size_t>(piece.Fact);
  // Facts may appear in a text in any order, so the list grows to the highest number met so far.
  if (match.Args.size() <= fact) match.Args.resize(fact + 1);
  // With no words after it to stop at, a closing fact takes everything that is left, even nothing.
  if (k + 1 == pieces.size()) {
    match.Args[fact] = std::string(text.substr(at));
    return true;
  }
  const std::string_view next = pieces[k + 1].Words;
  // Tries each place where the following words occur, nearest first. For a field named "x in table
  // header y", the text "Invalid field length for field x in table header y in table header" first
  // gives the fact "x"; text is then left over, so the next occurrence is tried and the fact
  // becomes the full name.
  for (std::size_t end = text.find(next, at); end != std::string_view::npos;
       end = text.find(next, end + 1)) {
    // Overwrites the value of a failed try, so nothing has to be undone when backtracking.
    match.Args[fact] = std::string(text.substr(at, end - at));
    if (MatchPieces(pieces, k + 1, text, end, match)) return true;
  }
  return false;
}

// Counts characters, not words: "Invalid field number {0} in index {1}" gives 21 + 10 = 31.
// ReadScored uses this as the measure of how specific a message is.
std::size_t WordCount(const std::vector<TPiece>& pieces) {
  std::size_t n = 0;
  for (const TPiece& piece : pieces) n += piece.Words.size();
  return n;
}

// A message's text prepared for writing and matching, held at the message's index.
struct TParsed {
  std::vector<TPiece> Pieces;
  std::size_t Words = 0;
  // The highest fact number plus one, not the number of marks, so it is also the size Args needs.
  std::size_t Facts = 0;
  bool Detail = false;
};

// Built on the first call and unchanged afterwards; the initialization of a local static is
// thread-safe, so concurrent callers may share the result without a lock.
const std::array<TParsed, kMessages.size()>& Parsed() {
  static const std::array<TParsed, kMessages.size()> parsed = [] {
    std::array<TParsed, kMessages.size()> all;
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
      TParsed& p = all[i];
      p.Pieces = Pieces(kMessages[i].Text);
      p.Words = WordCount(p.Pieces);
      for (const TPiece& piece : p.Pieces) {
        if (piece.Fact == -1) p.Detail = true;
        if (piece.Fact >= 0) p.Facts = std::max(p.Facts, static_cast<std::size_t>(piece.Fact) + 1);
      }
    }
    return all;
  }();
  return parsed;
}

}  // namespace

// A value outside the table, Count included, gives an empty view. The view points at constant text
// and stays valid for the whole run.
std::string_view LogMessageText(TLogMessage message) noexcept {
  const auto i = static_cast<std::size_t>(message);
  return i < kMessages.size() ? kMessages[i].Text : std::string_view{};
}

// Gives an empty view for a value out of range, so Text then adds nothing to the line.
std::string_view LogOutcomeText(TLogOutcome outcome) noexcept {
  const auto i = static_cast<std::size_t>(outcome);
  return i < kOutcomes.size() ? kOutcomes[i] : std::string_view{};
}

// A detail is not counted as a fact: IndexFileMadeAnew has only the {d} mark and gives 0, while
// RecordPrimaryKey gives 2. Values out of range give 0.
std::size_t LogMessageArgCount(TLogMessage message) noexcept {
  const auto i = static_cast<std::size_t>(message);
  return i < kMessages.size() ? Parsed()[i].Facts : 0;
}

// Checks the range before touching Parsed, so Count gives false.
bool LogMessageHasDetail(TLogMessage message) noexcept {
  const auto i = static_cast<std::size_t>(message);
  return i < kMessages.size() && Parsed()[i].Detail;
}

// Joins the pieces in order and then adds the outcome. A default-made line, whose message is
// Count, gives an empty string even when it has an outcome.
std::string TLogLine::Text() const {
  std::string text;
  const auto i = static_cast<std::size_t>(Message);
  if (i >= kMessages.size()) return text;
  for (const TPiece& piece : Parsed()[i].Pieces) {
    if (piece.Fact == -2) {
      text += piece.Words;
    } else if (piece.Fact == -1) {
      // The detail's own outcome would be written here too, but ReadScored accepts none inside a
      // detail, so a detail has to keep TLogOutcome::None for the line to read back.
      if (Detail) text += Detail->Text();
    } else if (static_cast<std::size_t>(piece.Fact) < Args.size()) {
      // A fact missing from Args leaves a gap in the text instead of failing, and surplus facts
      // are ignored. Reading such a line back gives an empty string for the gap, so it no longer
      // equals the line written.
      text += Args[static_cast<std::size_t>(piece.Fact)];
    }
  }
  text += LogOutcomeText(Outcome);
  return text;
}

// Details are compared by content, not by pointer, so a line read back can equal the one that was
// written. A line with a detail never equals one without.
bool TLogLine::operator==(const TLogLine& other) const {
  if (Message != other.Message || Args != other.Args || Outcome != other.Outcome) return false;
  if (!Detail || !other.Detail) return !Detail && !other.Detail;
  return *Detail == *other.Detail;
}

namespace {

// The words a reading matched count the detail's too, so that a line with
// a detail is never taken for its detail with a long first fact. What was
// done is said once, at the end of the whole line: a detail has no outcome.
std::optional<TLogLine> ReadScored(std::string_view text, bool detail, std::size_t& bestWords) {
  std::optional<TLogLine> best;
  // Reset first, so that the caller gets 0 and not an older score when nothing matches.
  bestWords = 0;
  // A detail is tried with the first outcome alone, which is None.
  for (std::size_t o = 0; o < (detail ? 1 : kOutcomes.size()); ++o) {
    const std::string_view ending = kOutcomes[o];
    // The size is compared first because the subtraction would wrap around on a text shorter than
    // the ending, and substr would throw.
    if (text.size() < ending.size() || text.substr(text.size() - ending.size()) != ending) continue;
    const std::string_view body = text.substr(0, text.size() - ending.size());
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
      const TParsed& p = Parsed()[i];
      TMatch match;
      // Saves matching a message that could not beat the best so far. One with a detail cannot be
      // skipped this way, since its full score is known only after its detail has been read.
      if (!p.Detail && best && p.Words + ending.size() <= bestWords) continue;
      if (!MatchPieces(p.Pieces, 0, body, 0, match)) continue;
      // The ending counts as matched wording. "Invalid secondary index count of 7, error fixed"
      // also matches without an outcome, with the fact "7, error fixed" and a score of 33; with
      // the ending taken off, the fact is "7" and the score 33 + 13 = 46, so the right reading
      // wins.
      const std::size_t words = p.Words + ending.size() + match.DetailWords;
      // On a tie the earlier reading stays: the lower outcome first, then the lower message.
      if (best && words <= bestWords) continue;
      match.Args.resize(p.Facts);
      TLogLine line(kMessages[i].Message, std::move(match.Args), static_cast<TLogOutcome>(o));
      line.Detail = std::move(match.Detail);
      best = std::move(line);
      bestWords = words;
    }
  }
  return best;
}

}  // namespace

// The score matters only to a nested reading, so it is dropped here.
std::optional<TLogLine> ReadLogLine(std::string_view text) {
  std::size_t words = 0;
  return ReadScored(text, false, words);
}

}  // namespace quarix
