// The SQL a dataset's provider runs to apply one changed record: a text per
// kind of change, whose parameters take the record's values (OLD_<field>
// the value before the change).
#pragma once

#include <array>
#include <string>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

namespace quarix {

class TQuarixDBDataSet;

class TQuarixDataSetUpdateObject : public db::TComponent {
 public:
  explicit TQuarixDataSetUpdateObject(db::TComponent* owner = nullptr) : db::TComponent(owner) {}
  ~TQuarixDataSetUpdateObject() override;

  // Empty when the kind has no statement.
  virtual std::string GetSQL(db::TUpdateKind kind) const {
    return sql_.at(static_cast<std::size_t>(kind));
  }
  void SetSQL(db::TUpdateKind kind, const std::string& text) {
    sql_.at(static_cast<std::size_t>(kind)) = text;
  }
  TQuarixDBDataSet* DataSet() const noexcept { return dataSet_; }
  // Only the dataset calls this, keeping the link one to one.
  void SetDataSetLink(TQuarixDBDataSet* dataSet) noexcept { dataSet_ = dataSet; }

 private:
  std::array<std::string, 3> sql_;
  TQuarixDBDataSet* dataSet_ = nullptr;
};

}  // namespace quarix
