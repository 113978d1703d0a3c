// Bringing the table files of a folder to the schema: tables the schema
// does not know go, missing ones are made, and each table whose fields or
// indexes differ is restructured in place with its data carried over by
// field number. The reverse, the schema from the files, is here too.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/charset.h"
#include "platform/db/database_error.h"
#include "platform/db/field_defs.h"

namespace quarix {

using namespace schema;
namespace fs = std::filesystem;

// Percentages of a run of steps, each reported once.
class TQuarixDatabaseExt::TProgressCounter {
 public:
  void Init(int min, int max) {
    min_ = min;
    max_ = max > min ? max : min + 1;
    position_ = min;
    last_ = 0;
  }
  // True when the percentage grew.
  bool Step(int n) {
    position_ += n;
    // The last steps of a run would otherwise report more than 100.
    const int percent = std::min((position_ - min_) * 100 / (max_ - min_), 100);
    if (percent <= last_) return false;
    last_ = static_cast<std::uint8_t>(std::min(percent, 255));
    return true;
  }
  int Percent() const noexcept { return last_; }

 private:
  int min_ = 0, max_ = 1, position_ = 0;
  std::uint8_t last_ = 0;
};

namespace {

const char* LossText(TDataLossCause cause) {
  switch (cause) {
    case dlKeyViolation:
      return "Registro con clave duplicada";
    case dlValidityCheckFail:
      return "Registro que no cumple las condiciones de validez";
    case dlFieldDeletion:
      return "Campo eliminado";
    case dlFieldConversion:
      return "Valor que no se pudo convertir";
    default:
      return "Dato perdido";
  }
}

// A file of the folder found regardless of letter case; empty when none.
fs::path FindInFolder(const fs::path& folder, const std::string& fileName) {
  std::error_code error;
  if (fs::exists(folder / fileName, error)) return folder / fileName;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (SameTextFold(entry.path().filename().string(), fileName)) return entry.path();
  return {};
}

// A copy made beside the file under a temporary name and then renamed, so
// that no half copy ever carries the backup's name.
void CopyOver(const fs::path& source, const fs::path& target) {
  fs::path temporary = target;
  temporary += ".tmp";
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
  fs::rename(temporary, target);
}

// Options as the engine keeps them: a primary index is always unique, and
// expression and non-maintained flags are not stored with the index.
db::TIndexOptions StoredOptions(db::TIndexOptions options) {
  if ((options & db::ixPrimary) != 0) options |= db::ixUnique;
  return options & ~(db::ixExpression | db::ixNonMaintained);
}

bool IsDefaultPrimary(const db::TIndexDef& index) {
  return index.Name().empty() && (index.Options() & db::ixPrimary) != 0 &&
         SameName(index.Fields(), "RecordID");
}

}  // namespace

// An alter that only rebuilds indexes drops the rows a new unique index
// refuses straight from the data file and keeps just the old index file;
// the data and BLOB files are copied first, under an exclusive hold, so
// that every restructure leaves the old files behind as backup copies.
void TQuarixDatabaseExt::KeepBackupCopies(const std::string& tableName) {
  if (Directory().empty()) return;
  TQuarixEngine* engine = GetEngineComponent();
  const fs::path folder(Directory());
  // A component of its own: the work table carries the definitions being
  // changed, which an open would replace.
  TQuarixTableExt holder;
  holder.SetDatabaseName(DatabaseName());
  holder.SetSessionName(SessionName());
  holder.SetTableName(tableName);
  holder.SetExclusive(true);
  holder.Open();
  for (const auto& [from, to] :
       {std::pair{TQuarixEngine::extTableData, TQuarixEngine::extTableDataBackup},
        std::pair{TQuarixEngine::extTableBlob, TQuarixEngine::extTableBlobBackup}}) {
    const fs::path source = FindInFolder(folder, tableName + engine->Extension(from));
    if (source.empty()) continue;
    fs::path target = source;
    target.replace_extension(engine->Extension(to));
    CopyOver(source, target);
  }
  holder.Close();
}

bool TQuarixDatabaseExt::DoProgress(const std::string& operation, int percent) {
  bool abort = false;
  if (OnProgress) OnProgress(this, operation, percent, abort);
  return abort;
}

std::unique_ptr<TQuarixTableExt> TQuarixDatabaseExt::TakeWorkTable() {
  std::unique_ptr<TQuarixTableExt> work(GetCachedTable("", false, false));
  work->SetUpdateOptions(0);
  return work;
}

void TQuarixDatabaseExt::GetFolderTableNames(db::TStrings& list) {
  TQuarixSession* session = SessionOrDefault();
  if (session == nullptr) throw db::EDatabaseError("Session not found: " + SessionName());
  session->GetTableNames(DatabaseName(), list);
}

namespace {

// The table's definitions as the files hold them now.
void ReadDefinitions(TQuarixTableExt& work) {
  work.FieldDefs().Clear();
  work.FieldDefs().SetUpdated(false);
  work.IndexDefs().Clear();
  work.IndexDefs().SetUpdated(false);
  work.InitFieldDefs();
  work.UpdateIndexDefs();
}

}  // namespace

void TQuarixDatabaseExt::RestructureTable(TQuarixTableExt& work,
                                          const schema::TTableDefinition& def) {
  ReadDefinitions(work);
  db::TFieldDefs& fields = work.FieldDefs();
  db::TIndexDefs& indexes = work.IndexDefs();
  bool changed = false;
  int nextFieldNo = 1;
  for (int i = 0; i < fields.Count(); ++i)
    nextFieldNo = std::max(nextFieldNo, fields.Items(i)->FieldNo());
  ++nextFieldNo;

  // a. Fields the schema lost or renamed.
  for (int i = fields.Count() - 1; i >= 0; --i) {
    db::TFieldDef* field = fields.Items(i);
    if (def.FieldDefs().Find(field->Name()) != nullptr) continue;
    const TFieldDefinition* renamed = def.FieldDefs().FindRenamedFrom(field->Name());
    // A rename onto a name the table already has would make two fields of
    // one name; the old field goes instead.
    if (renamed != nullptr && fields.IndexOf(renamed->Name()) < 0) {
      field->SetName(renamed->Name());
    } else {
      fields.Delete(i);
    }
    changed = true;
  }

  // b. Indexes the schema does not have.
  bool schemaHasPrimary = false;
  for (int i = 0; i < def.IndexDefs().Count(); ++i)
    if (def.IndexDefs().Items(i)->Name().empty()) schemaHasPrimary = true;
  for (int i = indexes.Count() - 1; i >= 0; --i) {
    const db::TIndexDef* index = indexes.Items(i);
    if (def.IndexDefs().Find(index->Name()) != nullptr) continue;
    if (index->Name().empty() && !schemaHasPrimary && IsDefaultPrimary(*index)) {
      // The engine's own primary stands for a schema that names none.
      continue;
    }
    indexes.Delete(i);
    changed = true;
  }

  // c. New, moved and changed fields, in the schema's order.
  for (int j = 0; j < def.FieldDefs().Count(); ++j) {
    const TFieldDefinition* wanted = def.FieldDefs().Items(j);
    const int at = fields.IndexOf(wanted->Name());
    db::TFieldDef* field = at < 0 ? nullptr : fields.Items(at);
    if (field == nullptr) {
      field = static_cast<db::TFieldDef*>(fields.Insert(j));
      field->SetName(wanted->Name());
      field->SetDataType(wanted->DataType());
      field->SetSize(wanted->Size());
      field->SetRequired(wanted->Required());
      field->SetFieldNo(nextFieldNo++);
      changed = true;
    } else if (field->Index() != j) {
      field->SetIndex(j);
      changed = true;
    }
    // The files report an auto-increment field as not required whatever it
    // was made with, so its flag alone would alter the table at every run.
    const bool requiredDiffers =
        wanted->DataType() != db::ftAutoInc && field->Required() != wanted->Required();
    if (field->Name() != wanted->Name() || field->DataType() != wanted->DataType() ||
        field->Size() != wanted->Size() || requiredDiffers) {
      field->SetName(wanted->Name());
      field->SetDataType(wanted->DataType());
      field->SetSize(wanted->Size());
      field->SetRequired(wanted->Required());
      changed = true;
    }
  }

  // d. New and changed indexes.
  for (int j = 0; j < def.IndexDefs().Count(); ++j) {
    const TIndexDefinition* wanted = def.IndexDefs().Items(j);
    const int at = indexes.IndexOf(wanted->Name());
    db::TIndexDef* index = at < 0 ? nullptr : indexes.Items(at);
    if (index == nullptr) {
      index = indexes.Add(wanted->Name(), wanted->Fields(), wanted->Options());
      changed = true;
      continue;
    }
    if (index->Name() != wanted->Name() || index->Fields() != wanted->Fields() ||
        StoredOptions(index->Options()) != StoredOptions(wanted->Options())) {
      index->SetName(wanted->Name());
      index->SetFields(wanted->Fields());
      index->SetOptions(wanted->Options());
      index->SetDescFields("");
      changed = true;
    }
  }

  // e. The rows and values that do not fit are kept in the list; the old
  // files stay beside the new ones as backup copies.
  if (!changed) return;
  const std::string tableName = def.Name();
  work.OnDataLost = [this, tableName](db::TComponent*, TDataLossCause cause,
                                      const std::string& context, bool& continueOperation,
                                      bool& stopAsking) {
    losses_.push_back({tableName, cause, LossText(cause), context});
    continueOperation = true;
    stopAsking = false;
  };
  try {
    KeepBackupCopies(work.TableName());
    work.AlterTable(TTableCreateOptions{}, false);
  } catch (...) {
    work.OnDataLost = nullptr;
    throw;
  }
  work.OnDataLost = nullptr;
}

void TQuarixDatabaseExt::CreateSchemaTable(TQuarixTableExt& work,
                                           const schema::TTableDefinition& def) {
  work.FieldDefs().Clear();
  work.IndexDefs().Clear();
  work.FieldDefs().Assign(&def.FieldDefs());
  work.IndexDefs().Assign(&def.IndexDefs());
  work.CreateTable();
}

void TQuarixDatabaseExt::UpdateDatabaseStructure() {
  CheckOpen();
  CheckSchema();
  losses_.clear();
  // Idle cached tables would hold the files that are to change.
  ClearCachedTables();
  std::unique_ptr<TQuarixTableExt> work = TakeWorkTable();
  db::TStringList names;
  GetFolderTableNames(names);

  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names[i];
    if (SameName(name, systemTableName_) || SameName(name, objectsTableName_)) continue;
    if (schema_->TableDefs().Find(name) != nullptr) continue;
    work->SetTableName(name);
    if (work->Exists()) work->DeleteTable();
  }

  for (int t = 0; t < schema_->TableDefs().Count(); ++t) {
    const schema::TTableDefinition* def = schema_->TableDefs().Items(t);
    work->SetTableName(def->Name());
    if (work->Exists()) {
      RestructureTable(*work, *def);
    } else {
      CreateSchemaTable(*work, *def);
    }
  }
}

void TQuarixDatabaseExt::CreateDatabase(bool overwrite, bool writeVersion, bool enableTracking) {
  CheckSchema();
  CheckOpen();
  const std::string operation = "Creating Database...";
  TProgressCounter progress;
  progress.Init(0, schema_->TableDefs().Count() - 1);
  ClearCachedTables();
  std::unique_ptr<TQuarixTableExt> work = TakeWorkTable();
  try {
    if (!DoProgress(operation, 0)) {
      TQuarixSession* session = SessionOrDefault();
      std::error_code ignored;
      if (session != nullptr && session->SessionType() == stLocal && !Directory().empty() &&
          !std::filesystem::exists(Directory(), ignored)) {
        std::filesystem::create_directories(Directory(), ignored);
        // The engine found no folder when the database opened: it opens
        // again on the folder just made, with no table of it in use.
        work.reset();
        Close();
        Open();
        work = TakeWorkTable();
      }
      bool aborted = false;
      for (int t = 0; t < schema_->TableDefs().Count() && !aborted; ++t) {
        if (progress.Step(1) && DoProgress(operation, progress.Percent())) {
          aborted = true;
          break;
        }
        const schema::TTableDefinition* def = schema_->TableDefs().Items(t);
        try {
          work->SetTableName(def->Name());
          if (work->Exists()) {
            if (!overwrite) continue;
            work->DeleteTable();
          }
          CreateSchemaTable(*work, *def);
        } catch (const std::exception& e) {
          throw db::EDatabaseError("Error creating table " + def->Name() + ". Error: " + e.what());
        }
      }
      if (!aborted) {
        if (overwrite) {
          for (const bool system : {true, false}) {
            work->SetTableName(system ? systemTableName_ : objectsTableName_);
            if (!work->Exists()) continue;
            if (system) {
              if (systemTable_ != nullptr) systemTable_->DataSet()->Close();
              systemTable_.reset();
              work->DeleteTable();
              OpenSystemTable(true);
            } else {
              if (objectsTable_ != nullptr) objectsTable_->DataSet()->Close();
              objectsTable_.reset();
              work->DeleteTable();
              OpenObjectsTable(true);
            }
          }
        }
        if (writeVersion) WriteVersion(schema_->Version());
        if (enableTracking) OpenObjectsTable(true);
      }
    }
  } catch (...) {
    work.reset();
    DoProgress(operation, 100);
    throw;
  }
  work.reset();
  DoProgress(operation, 100);
}

bool TQuarixDatabaseExt::UpgradeDatabase() {
  CheckSchema();
  const std::string operation = "Updating Database...";
  bool result = false;
  TSchemaVersion current = GetVersion();
  LockDatabase();
  auto finish = [&] {
    DoProgress(operation, 100);
    if (CompareVersions(current, GetVersion()) > 0) WriteVersion(current);
  };
  try {
    TProgressCounter progress;
    progress.Init(0, schema_->Updates().Count() - 1);
    bool abort = DoProgress(operation, 0);
    for (int i = 0; i < schema_->Updates().Count() && !abort; ++i) {
      if (progress.Step(1)) abort = DoProgress(operation, progress.Percent());
      if (abort) break;
      TDatabaseUpdate* update = schema_->Updates().Items(i);
      // Updates at or below the version reached are skipped, so the list
      // must be in ascending order.
      if (CompareVersions(update->Version(), current) <= 0) continue;
      RunUpdateScript(*update, abort);
      current = update->Version();
    }
    if (!abort) {
      current = schema_->Version();
      result = true;
    }
  } catch (...) {
    // The version of the last update that completed is kept.
    try {
      finish();
    } catch (...) {
    }
    UnlockDatabase();
    throw;
  }
  try {
    finish();
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
  return result;
}

void TQuarixDatabaseExt::RunUpdateScript(TDatabaseUpdate& update, bool& abort) {
  abort = false;
  if (TrimName(update.SQLScript()).empty()) return;
  try {
    // An iterated script is opened and its result dropped; otherwise it is
    // executed.
    std::unique_ptr<TQuarixQueryExt> query =
        CreateQuery(update.SQLScript(), update.Iterate(), false);
  } catch (...) {
    if (!update.IgnoreSQLError()) throw;
  }
}

void TQuarixDatabaseExt::UpdateSchemaFromDatabase() {
  CheckOpen();
  CheckSchema();
  std::unique_ptr<TQuarixTableExt> work = TakeWorkTable();
  db::TStringList names;
  GetFolderTableNames(names);
  TTableDefinitions& tables = schema_->TableDefs();
  tables.BeginUpdate();
  try {
    for (int i = 0; i < names.Count(); ++i) {
      const std::string& name = names[i];
      if (SameName(name, systemTableName_) || SameName(name, objectsTableName_)) continue;
      work->SetTableName(name);
      ReadDefinitions(*work);
      schema::TTableDefinition* def = tables.Find(name);
      if (def == nullptr) {
        def = tables.Add();
        def->SetName(name);
        def->FieldDefs().Assign(&work->FieldDefs());
        def->IndexDefs().Assign(&work->IndexDefs());
        continue;
      }
      TFieldDefinitions& fields = def->FieldDefs();
      for (int f = fields.Count() - 1; f >= 0; --f)
        if (work->FieldDefs().IndexOf(fields.Items(f)->Name()) < 0) fields.Delete(f);
      for (int f = 0; f < work->FieldDefs().Count(); ++f) {
        const db::TFieldDef* source = work->FieldDefs().Items(f);
        TFieldDefinition* target = fields.Find(source->Name());
        if (target == nullptr) target = fields.Add();
        target->Assign(source);
      }
      TIndexDefinitions& indexes = def->IndexDefs();
      for (int x = indexes.Count() - 1; x >= 0; --x)
        if (work->IndexDefs().IndexOf(indexes.Items(x)->Name()) < 0) indexes.Delete(x);
      for (int x = 0; x < work->IndexDefs().Count(); ++x) {
        const db::TIndexDef* source = work->IndexDefs().Items(x);
        TIndexDefinition* target = indexes.Find(source->Name());
        if (target == nullptr) target = indexes.Add();
        target->Assign(source);
      }
    }
    for (int t = tables.Count() - 1; t >= 0; --t) {
      bool inFolder = false;
      for (int i = 0; i < names.Count() && !inFolder; ++i)
        inFolder = SameName(names[i], tables.Items(t)->Name());
      if (!inFolder) tables.Delete(t);
    }
  } catch (...) {
    tables.EndUpdate();
    throw;
  }
  tables.EndUpdate();
}

}  // namespace quarix
