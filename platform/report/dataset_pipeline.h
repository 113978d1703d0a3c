// A pipeline over a dataset, reached through its data source as the
// program's reports name them ("Empresas", "Diario3").
#pragma once

#include <string>

#include "platform/db/db_types.h"
#include "platform/report/pipeline.h"

namespace quarix::db {
class TDataSource;
class TDataSet;
}  // namespace quarix::db

namespace quintaral::report {

class TDataSetPipeline : public TPipeline {
 public:
  TDataSetPipeline(std::string name, std::string user_name, quarix::db::TDataSource* source);

  quarix::db::TDataSource* DataSource() const { return source_; }
  void SetDataSource(quarix::db::TDataSource* source) { source_ = source; }

 protected:
  bool DoFirst() override;
  bool DoNext() override;
  bool DoHasCurrentRow() const override;
  bool DoValue(const std::string& field, TFieldValue* value) const override;
  void DoCopyRow(TRowValues* row) const override;
  void DoSavePosition() override;
  void DoRestorePosition() override;

 private:
  quarix::db::TDataSet* DataSet() const;

  quarix::db::TDataSource* source_;
  quarix::db::TBookmark saved_;
  bool controls_disabled_ = false;
};

}  // namespace quintaral::report
