// Range cursors: a cached table of a schema-aware database positioned on
// the records that match a key, through an index range when an index fits
// the key fields and through a filter otherwise. The constraint, aggregate
// and synchronisation code reaches related records only through them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/variant.h"

namespace quarix::db {
class TField;
}
namespace quarix::schema {
class TRelation;
}

namespace quarix {

class TQuarixDatabaseExt;
class TQuarixTableExt;

class TDBRangeCursor {
 public:
  virtual ~TDBRangeCursor();
  TDBRangeCursor(const TDBRangeCursor&) = delete;
  TDBRangeCursor& operator=(const TDBRangeCursor&) = delete;

  TQuarixTableExt* DataSet() const noexcept { return dataSet_; }
  const std::vector<db::TField*>& KeyFields() const noexcept { return keyFields_; }
  // Makes this cursor's records equal the source's, copying fields by name.
  virtual void Assign(TDBRangeCursor& source);

 protected:
  explicit TDBRangeCursor(TQuarixDatabaseExt* database) : database_(database) {}
  TQuarixDatabaseExt* database_;
  TQuarixTableExt* dataSet_ = nullptr;
  std::vector<db::TField*> keyFields_;
};

class TQuarixRangeCursor : public TDBRangeCursor {
 public:
  // The records of relation's foreign table that match keyValues.
  TQuarixRangeCursor(TQuarixDatabaseExt* database, const db::Variant& keyValues,
                     const schema::TRelation& relation);
  static std::unique_ptr<TQuarixRangeCursor> CreateExplicit(
      TQuarixDatabaseExt* database, const std::string& indexSuffixFields,
      const db::Variant& keyValues, bool caseInsensitive, const std::string& condition,
      const std::string& keyFields, const std::string& tableName);

 private:
  TQuarixRangeCursor(TQuarixDatabaseExt* database, const std::string& indexSuffixFields,
                     const db::Variant& keyValues, bool caseInsensitive,
                     const std::string& condition, const std::string& keyFields,
                     const std::string& tableName);
};

// The filter literal of a key value for a field of that type: strings
// quoted with inner quotes doubled, numbers with '.', dates in the engine's
// fixed forms. "Unsupported data type" for any other type.
std::string RangeFilterLiteral(const db::TField& field, const db::Variant& value);

}  // namespace quarix
