/*
 * Extends the SQL query with text macros, opening on demand, field properties from the schema, and
 * posts and deletes that run as schema updates. The text as given stays in macroText_; the base
 * query receives the expanded form, written again before a run or open while macros are allowed,
 * so that later macro values count. propertiesApplied_ keeps the field properties from being
 * applied twice until a property change event resets it. Posts, deletes and the open and close
 * notices depend on the database being a TQuarixDatabaseExt; with another one the base behaviour
 * applies.
 */
#include "engine/components/quarix_query_ext.h"

#include <vector>

#include "engine/components/lookup_batch.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/schema_post.h"
#include "engine/components/schema_update.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "platform/db/field.h"

namespace quarix {

namespace {

// Calls found(name) for every complete reference, in order; returns the
// text with each replaced by what found gives.
template <typename F>
std::string WalkMacros(const std::string& text, const std::string& macroBegin,
                       const std::string& macroEnd, F found) {
  // An empty mark would match at every position, and with both empty the loop would never advance.
  if (macroBegin.empty() || macroEnd.empty()) return text;
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t begin = text.find(macroBegin, at);
    if (begin == std::string::npos) break;
    // The search starts behind the opening mark, so both marks may be the same: in "a %x% b" the
    // first is at 2, the second at 4, the name is x and the scan goes on at 5. The replacement is
    // not scanned, so a macro inside a value is not expanded.
    const std::size_t end = text.find(macroEnd, begin + macroBegin.size());
    if (end == std::string::npos) break;
    out.append(text, at, begin - at);
    out += found(text.substr(begin + macroBegin.size(), end - begin - macroBegin.size()));
    at = end + macroEnd.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace

std::string ExpandMacros(const std::string& text, const std::string& macroBegin,
                         const std::string& macroEnd, const schema::TMacros& macros) {
  return WalkMacros(text, macroBegin, macroEnd, [&](const std::string& name) {
    const schema::TMacro* m = macros.Find(name);
    return m == nullptr ? std::string() : m->Value();
  });
}

TQuarixQueryExt::TQuarixQueryExt(db::TComponent* owner) : TQuarixQuery(owner) {}

TQuarixDatabaseExt* TQuarixQueryExt::DatabaseExt() const {
  return dynamic_cast<TQuarixDatabaseExt*>(Database());
}

void TQuarixQueryExt::SetSQL(const std::string& text) {
  if (Active()) Close();
  macroText_ = text;
  RefreshMacros();
  WriteExecutedText();
}

// Only the macro list follows the new mark here; the executed text is written at the next run or
// open.
void TQuarixQueryExt::SetMacroBegin(const std::string& value) {
  macroBegin_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::SetMacroEnd(const std::string& value) {
  macroEnd_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::SetAllowMacros(bool value) {
  allowMacros_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::RefreshMacros() {
  if (!allowMacros_) return;
  schema::TMacros old;
  old.Assign(&macros_);
  macros_.Clear();
  // The returned text is ignored; the walk serves to collect the names, each once, and
  // AssignValues then gives back the values set before.
  WalkMacros(macroText_, macroBegin_, macroEnd_, [&](const std::string& name) {
    if (macros_.Find(name) == nullptr) macros_.Add()->SetName(name);
    return std::string();
  });
  macros_.AssignValues(old);
}

void TQuarixQueryExt::WriteExecutedText() {
  if (allowMacros_ && macros_.Count() > 0)
    TQuarixQuery::SetSQL(ExpandMacros(macroText_, macroBegin_, macroEnd_, macros_));
  else
    TQuarixQuery::SetSQL(macroText_);
}

void TQuarixQueryExt::ExecSQL() {
  if (allowMacros_) WriteExecutedText();
  TQuarixQuery::ExecSQL();
}

// When ExecSQL opens the result of a SELECT, this writes the text again; as long as it is
// unchanged, the base SetSQL returns early and the cursor survives.
void TQuarixQueryExt::DoBeforeOpen() {
  // Macro values set after the text take effect; the dataset is not open
  // yet, so the text can still change.
  if (allowMacros_) WriteExecutedText();
  TQuarixQuery::DoBeforeOpen();
}

void TQuarixQueryExt::CheckActive() const {
  // Opens the query on demand. autoOpening_ stops a check made during Open from opening again, and
  // it is reset on failure so that the next call can try once more. The base check at the end
  // still decides whether the query counts as active.
  if (allowAutoOpen_ && !Active() && !autoOpening_ && State() == db::dsInactive &&
      !HasState(db::csDestroying)) {
    autoOpening_ = true;
    try {
      const_cast<TQuarixQueryExt*>(this)->Open();
    } catch (...) {
      autoOpening_ = false;
      throw;
    }
    autoOpening_ = false;
  }
  TQuarixQuery::CheckActive();
}

void TQuarixQueryExt::SetAutoFieldsProperties(bool value) {
  autoFieldsProperties_ = value;
  if (value && Active() && !propertiesApplied_) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixQueryExt::InternalOpen() {
  TQuarixQuery::InternalOpen();
  if ((DefaultFields() || autoFieldsProperties_) && !propertiesApplied_) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixQueryExt::DoAfterOpen() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetAfterOpen(this);
  TQuarixQuery::DoAfterOpen();
}

void TQuarixQueryExt::DoBeforeClose() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetBeforeClose(this);
  TQuarixQuery::DoBeforeClose();
}

void TQuarixQueryExt::DataEvent(db::TDataEvent event, std::intptr_t info) {
  // ScriptChanged sends this event, so the fields of a new text get their properties again.
  if (event == db::dePropertyChange) propertiesApplied_ = false;
  TQuarixQuery::DataEvent(event, info);
}

// ---- The live result as the schema sees it ----

std::string TQuarixQueryExt::SourceTableName() const {
  const TQueryStatement* statement = StatementHandle();
  if (!Active() || statement == nullptr || !statement->ResultLive()) return std::string();
  return CheckCursor().TableName();
}

const std::uint8_t* TQuarixQueryExt::CurrentRecordBuffer() const { return ActiveRecordBytes(); }

const std::uint8_t* TQuarixQueryExt::OldRecordBuffer() { return OldRecordBytes(); }

// Follows a result column back to its table field: a column N selected from field Name gives Name.
// Computed columns and those with origin number 0 have no source and give an empty string.
std::string TQuarixQueryExt::SourceFieldName(const db::TField& field) {
  if (field.FieldKind() != db::fkData || !Active()) return std::string();
  const TDataCursor& cursor = CheckCursor();
  const TFieldDesc* desc = cursor.FindCursorFieldByNumber(field.FieldNo());
  if (desc == nullptr || desc->Computed || desc->OriginFieldNo == 0) return std::string();
  const TFieldDesc* source = cursor.FindTableFieldByNumber(desc->OriginFieldNo);
  return source == nullptr ? std::string() : source->Name;
}

db::TField* TQuarixQueryExt::SourceField(const std::string& tableFieldName) {
  for (db::TField* field : Fields().List())
    if (schema::SameName(SourceFieldName(*field), tableFieldName)) return field;
  return nullptr;
}

// ---- Post and delete as nested updates ----

void TQuarixQueryExt::InternalPost() {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) {
    TQuarixQuery::InternalPost();
    return;
  }
  TSchemaWriteSteps steps;
  // The base class is named explicitly; a plain call would come back into this method.
  steps.Write = [this] { TQuarixQuery::InternalPost(); };
  steps.Restore = [this] { RelockEditedRecord(*this); };
  SchemaPost(*db, *this, updateOptions_, steps);
}

void TQuarixQueryExt::InternalDelete() {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) {
    TQuarixQuery::InternalDelete();
    return;
  }
  TSchemaWriteSteps steps;
  steps.Write = [this] { TQuarixQuery::InternalDelete(); };
  steps.Restore = [this] { Refresh(); };
  SchemaDelete(*db, *this, updateOptions_, steps);
}

// ---- Lookups ----

void TQuarixQueryExt::CalculateFields(char* buffer) {
  if (!optimizedLookups_ || State() == db::dsInternalCalc) {
    TQuarixQuery::CalculateFields(buffer);
    return;
  }
  // Lookup fields are filled before DoOnCalcFields, so a calculation handler can read them;
  // clearing comes first, or it would wipe the lookups just filled.
  SetCalcBuffer(buffer);
  ClearCalcFields(buffer);
  FillLookupsTogether(*this);
  DoOnCalcFields();
}

}  // namespace quarix
