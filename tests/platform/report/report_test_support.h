// Shared pieces of the report tests: an application object for Qt, a
// pipeline over rows held in memory, the sample listing and a way to run the
// independent tools that check exported files.
#pragma once

#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quintaral::report::testing {

// Rows of named values; the current row survives a walk.
class TMemoryPipeline : public TPipeline {
 public:
  using Row = std::map<std::string, TFieldValue>;
  TMemoryPipeline(std::string name, std::string user_name, std::vector<Row> rows)
      : TPipeline(std::move(name), std::move(user_name)), rows_(std::move(rows)) {}

  size_t position = 0;  // the "dataset's" current row
  int restricted_calls = 0;

 protected:
  bool DoFirst() override {
    position = 0;
    return position < rows_.size();
  }
  bool DoNext() override {
    if (position < rows_.size()) ++position;
    return position < rows_.size();
  }
  bool DoHasCurrentRow() const override { return position < rows_.size(); }
  bool DoValue(const std::string& field, TFieldValue* value) const override {
    if (position >= rows_.size()) {
      *value = {};
      return !rows_.empty() && rows_.front().count(field);
    }
    auto it = rows_[position].find(field);
    if (it == rows_[position].end()) return false;
    *value = it->second;
    return true;
  }
  void DoCopyRow(TRowValues* row) const override {
    if (position < rows_.size())
      for (const auto& [field, v] : rows_[position]) row->emplace_back(field, v);
  }
  void DoSavePosition() override { saved_.push_back(position); }
  void DoRestorePosition() override {
    position = saved_.back();
    saved_.pop_back();
  }

 private:
  std::vector<Row> rows_;
  std::vector<size_t> saved_;
};

// The listing of the acceptance checks: a title, a page header with the
// company name from a current-row pipeline, a detail with code, text and a
// money column, and a page footer with the page description.
struct TListing {
  TReport report;
  std::unique_ptr<TMemoryPipeline> company;
  std::unique_ptr<TMemoryPipeline> rows;
};
std::unique_ptr<TListing> MakeListing(int rows, const std::string& company_name = "Empresa Demo");
// The bands of that listing, over the named pipelines (fields NOMBRE of the
// company; CODIGO, CONCEPTO and IMPORTE of the rows).
void BuildListing(TReport& report, const std::string& company_pipeline,
                  const std::string& rows_pipeline);

// Text of row `i` (1-based) of the listing.
std::string RowText(int i);
double RowAmount(int i);

// Runs a shell command; returns its standard output and sets `status`.
std::string RunTool(const std::string& command, int* status = nullptr);

std::string ReadFile(const std::string& path);

}  // namespace quintaral::report::testing
