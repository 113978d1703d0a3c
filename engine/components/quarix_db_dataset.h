// The dataset bound to a session and a database by name: it holds the
// database open through a set of use flags while it is open or runs an
// operation that needs it, and answers the data providers that need no SQL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/quarix_dataset.h"

namespace quarix {

class TQuarixSession;
class TQuarixDataSetUpdateObject;

// Database-use flags.
enum TDatabaseFlag : int {
  dbfOpened = 0,
  dbfPrepared = 1,
  dbfTable = 3,
  dbfFieldList = 4,
  dbfIndexList = 5,
  dbfProvider = 6
};

using TUpdateRecordEvent =
    std::function<void(db::TDataSet* dataSet, db::TUpdateKind kind, db::TUpdateAction& action)>;

class TQuarixDBDataSet : public TQuarixDataSet {
 public:
  explicit TQuarixDBDataSet(db::TComponent* owner = nullptr);
  ~TQuarixDBDataSet() override;

  const std::string& DatabaseName() const noexcept { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const noexcept { return sessionName_; }
  void SetSessionName(const std::string& value);
  // The database held while a flag is set; none otherwise.
  TQuarixDatabase* Database() const noexcept { return database_; }
  TQuarixSession* DBSession() const;
  std::uint16_t DatabaseFlags() const noexcept { return flags_; }

  virtual void CloseDataSet();
  // The flag's previous state. The first flag set obtains the database, the
  // last one cleared releases it.
  virtual bool SetDatabaseFlag(int flag, bool value);

  bool PSIsSQLSupported() override { return true; }
  bool PSIsSQLBased() override { return false; }
  std::string PSGetQuoteChar() override { return "\""; }
  void PSReset() override;
  std::unique_ptr<db::EDatabaseError> PSGetUpdateException(
      const std::exception& e, const db::EDatabaseError* previous) override;
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  bool PSUpdateRecord(db::TUpdateKind kind, db::TDataSet* delta) override;
  int PSExecuteStatement(const std::string& sql, const db::TParams* params,
                         db::TDataSet** resultSet) override;

  TQuarixDataSetUpdateObject* UpdateObject() const noexcept { return updateObject_; }
  void SetUpdateObject(TQuarixDataSetUpdateObject* value);

  TUpdateRecordEvent OnUpdateRecord;

 protected:
  // The record as the schema's steps see it: the active buffer, and its
  // stored version while editing (none while inserting; a record about to
  // be deleted is its own old version).
  const std::uint8_t* ActiveRecordBytes() const;
  const std::uint8_t* OldRecordBytes();
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  // The database's directory, obtained through the flags.
  TDataDirectory& DirectoryOf() const;

  // Sets a flag for the life of the guard and clears it again unless it
  // was already set.
  class TFlagGuard {
   public:
    TFlagGuard(TQuarixDBDataSet& owner, int flag) : owner_(owner), flag_(flag) {
      was_ = owner_.SetDatabaseFlag(flag_, true);
    }
    ~TFlagGuard() {
      if (!was_) {
        try {
          owner_.SetDatabaseFlag(flag_, false);
        } catch (...) {
        }
      }
    }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

   private:
    TQuarixDBDataSet& owner_;
    int flag_;
    bool was_ = false;
  };

 private:
  std::string databaseName_;
  std::string sessionName_;
  std::uint16_t flags_ = 0;
  TQuarixDatabase* database_ = nullptr;
  TQuarixSession* heldSession_ = nullptr;
  TQuarixDataSetUpdateObject* updateObject_ = nullptr;
};

}  // namespace quarix
