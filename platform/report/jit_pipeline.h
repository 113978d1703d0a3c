// A pipeline over rows the caller supplies as it is asked for them: a record
// count and a value per field and record (a grid's cells, figures computed
// on the spot). The caller's data do not move, so there is no position to
// keep.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/report/pipeline.h"

namespace quintaral::report {

class TJITPipeline : public TPipeline {
 public:
  using TGetFieldValue = std::function<TFieldValue(int record, const std::string& field)>;

  TJITPipeline(std::string name, std::string user_name, std::vector<std::string> fields);

  int RecordCount() const { return count_; }
  void SetRecordCount(int count) { count_ = count < 0 ? 0 : count; }
  void SetOnGetFieldValue(TGetFieldValue get) { get_ = std::move(get); }

 protected:
  bool DoFirst() override;
  bool DoNext() override;
  bool DoHasCurrentRow() const override;
  bool DoValue(const std::string& field, TFieldValue* value) const override;
  void DoCopyRow(TRowValues* row) const override;
  void DoSavePosition() override {}
  void DoRestorePosition() override {}

 private:
  std::vector<std::string> fields_;
  TGetFieldValue get_;
  int count_ = 0;
  int record_ = 0;
};

}  // namespace quintaral::report
