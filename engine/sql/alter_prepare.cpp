// ALTER TABLE prepared: the table's own definition, changed by the column
// and key actions in the order written. Existing columns keep their field
// numbers, so the rows carry over by number; a statement that changes
// nothing leaves RestructureNeeded clear and the files untouched.
#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Works out the complete new definition of the table that an ALTER TABLE names and leaves it in
// the query's own fields for a later step. PrepareAlterTable clears the earlier results, opens the
// table exclusively and hands the cursor to TakeAlterDefinition, which settles the options first,
// then the columns, then the primary key, then the text index. FindField searches the column list
// as earlier actions have left it, ignoring case, so an action sees the adds, drops and renames
// written before it. The keys come after the columns because they are built against the changed
// list.
std::ptrdiff_t FindField(const std::vector<TFieldDesc>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameTextFold(fields[i].Name, name)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

// With IF EXISTS, a missing table sets AlterSkipped and returns before anything is opened.
// Otherwise the cursor is open only while the definition is read, and it is closed again on
// success and on failure.
void TDataQuery::PrepareAlterTable() {
  FieldDescs.clear();
  IndexDescs.clear();
  TextIndexDesc = TIndexDesc();
  AlterSkipped = false;
  ResolveTargetTable();
  if (IfExists && !Executor().TargetExists()) {
    AlterSkipped = true;
    return;
  }
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  try {
    TakeAlterDefinition(cursor);
  } catch (...) {
    cursor.CloseCursor(false);
    throw;
  }
  cursor.CloseCursor(false);
}

void TDataQuery::TakeAlterDefinition(TDataCursor& cursor) {
  const TTableDefinition current = TTableCreate(cursor).GetTableDefinition();
  // Options not written are the table's own.
  const bool optionsWritten = EncryptionGiven || LocaleGiven || IndexPageSizeGiven ||
                              BlobBlockSizeGiven || DescriptionGiven || UserMajorGiven ||
                              UserMinorGiven || StopWordsGiven || SpaceCharsGiven ||
                              IncludeCharsGiven || LastAutoInc >= 0;
  // Writing an option counts as a change even when its value equals the present one. LastAutoInc
  // is negative while it is not written.
  if (optionsWritten) RestructureNeeded = true;
  if (!EncryptionGiven) {
    Encrypted = current.Info.Encrypted;
    Password = current.Password;
  }
  if (!LocaleGiven) LocaleId = current.Info.LocaleID;
  if (!IndexPageSizeGiven) IndexPageSize = current.Info.IndexPageSize;
  if (!BlobBlockSizeGiven) BlobBlockSize = current.Info.BlobBlockSize;
  if (!DescriptionGiven) Description = current.Info.Description;
  if (!UserMajorGiven) UserMajorVersion = current.Info.UserMajorVersion;
  if (!UserMinorGiven) UserMinorVersion = current.Info.UserMinorVersion;

  FieldDescs = current.Fields;
  // New columns are numbered from the highest number in the table as it stands. With columns 1, 2
  // and 5, dropping 5 and adding one gives 6, so the new column does not pick up the dropped
  // column's data.
  std::uint16_t maxNumber = 0;
  for (const TFieldDesc& f : FieldDescs) maxNumber = std::max(maxNumber, f.FieldNo);

  for (const auto& action : CreateFields) {
    TExpToken* name = action->NameExpression.get();
    const std::ptrdiff_t at = FindField(FieldDescs, action->Name);
    if (action->IsAdd) {
      if (at >= 0) {
        if (action->IfNotExists) continue;
        V().RaiseErrorAfter(*name, "Duplicate " + action->Name + " column not allowed");
      }
      RestructureNeeded = true;
      TFieldDesc f = FieldDescOf(*action);
      f.FieldNo = ++maxNumber;
      // Positions count from 1, and 0 means none was written. With three columns, 2 inserts before
      // the second, while 0, 4 and anything beyond append.
      const std::size_t p = action->Position;
      if (p != 0 && p <= FieldDescs.size() + 1)
        FieldDescs.insert(FieldDescs.begin() + static_cast<std::ptrdiff_t>(p - 1), f);
      else
        FieldDescs.push_back(f);
      continue;
    }
    if (at < 0) {
      if (action->IfExists) continue;
      V().RaiseExpected(*name, "column name");
    }
    if (action->IsDrop) {
      RestructureNeeded = true;
      FieldDescs.erase(FieldDescs.begin() + at);
      continue;
    }
    // REDEFINE: the column keeps its number; what was written replaces.
    std::ptrdiff_t index = at;
    // The new position counts in the list without the moved column: moving A of A, B, C, D to
    // position 3 leaves B, C, D, then inserts at index 2 and gives B, C, A, D. A position past the
    // end puts it last.
    if (action->Position != 0) {
      TFieldDesc moved = FieldDescs[static_cast<std::size_t>(at)];
      FieldDescs.erase(FieldDescs.begin() + at);
      const std::size_t p = action->Position;
      index = p <= FieldDescs.size() + 1 ? static_cast<std::ptrdiff_t>(p - 1)
                                         : static_cast<std::ptrdiff_t>(FieldDescs.size());
      FieldDescs.insert(FieldDescs.begin() + index, moved);
      RestructureNeeded = true;
    }
    // The reference is taken only after the move, because erase and insert invalidate references
    // into the vector.
    TFieldDesc& f = FieldDescs[static_cast<std::size_t>(index)];
    const TExpToken* newName = action->NewNameExpression.get();
    const std::int32_t line = name != nullptr ? name->line : 0;
    const std::int32_t column = name != nullptr ? name->column : 0;
    // The type goes in before the other attributes, so whatever was written for those has the last
    // word.
    if (action->TypeGiven) SetFieldType(f, *action);
    if (!action->NewName.empty()) {
      CheckDefinitionText(action->NewName, kMaxFieldNameLength, "column name",
                          newName != nullptr ? newName->line : line,
                          newName != nullptr ? newName->column : column);
      f.Name = action->NewName;
    }
    if (action->DescriptionGiven) f.Description = action->Description;
    if (action->CharCaseGiven) f.CharCase = action->CharCase;
    if (action->NullabilityGiven) f.Required = action->Required;
    if (action->DefaultGiven) f.DefaultValue = action->DefaultValue;
    if (action->MinimumGiven) f.MinValue = action->MinimumValue;
    if (action->MaximumGiven) f.MaxValue = action->MaximumValue;
    if (action->CompressionGiven) f.CompressionLevel = action->Compression;
    for (const std::string* text : {&f.Description, &f.DefaultValue, &f.MinValue, &f.MaxValue})
      CheckDefinitionText(*text, kMaxFieldTextLength, "text", line, column);
    // A REDEFINE that names a column but writes nothing about it does not ask for a restructure.
    if (action->TypeGiven || !action->NewName.empty() || action->DescriptionGiven ||
        action->CharCaseGiven || action->NullabilityGiven || action->DefaultGiven ||
        action->MinimumGiven || action->MaximumGiven || action->CompressionGiven)
      RestructureNeeded = true;
  }

  IndexDescs = current.Indexes;
  // The cursor still shows the table as it was opened, so this flag is what lets one statement
  // drop the primary key and then add another.
  bool primaryDropped = false;
  for (const auto& key : CreateIndexes) {
    RestructureNeeded = true;
    if (key->IsAdd || key->IsRedefine) {
      if (key->IsAdd && !cursor.HasDefaultPrimaryIndex() && !primaryDropped)
        V().RaiseErrorAt(key->Line, key->Column,
                         "Cannot REDEFINE an existing primary index using the ADD keyword");
      TIndexDesc primary = BuildIndexDesc(*key, FieldDescs);
      primary.Name.clear();
      primary.Unique = true;
      // Entry 0 is the primary index; the other entries stay as copied from the table.
      IndexDescs[0] = primary;
    } else {
      IndexDescs[0] = DefaultPrimaryIndexDesc();
      primaryDropped = true;
    }
  }

  if (current.FullTextIndex) TextIndexDesc = *current.FullTextIndex;
  if (TextIndex != nullptr) {
    // A text index written in the statement replaces the table's own entirely, and its name and
    // flags are fixed here whatever was written.
    TextIndexDesc = BuildIndexDesc(*TextIndex, FieldDescs);
    TextIndexDesc.Name = "Sys Text";
    TextIndexDesc.Unique = false;
    TextIndexDesc.CaseInsensitive = false;
    TextIndexDesc.Compression = icFull;
    RestructureNeeded = true;
  }
  KeepsTextIndex = current.FullTextIndex.has_value() || TextIndex != nullptr;
}

}  // namespace quarix
