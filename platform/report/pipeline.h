// A data pipeline: what a report reads its rows from. Concrete pipelines
// (over a dataset, or over rows the caller computes) supply the cursor moves
// and field values; this class does the walking the layout asks for, the
// master-detail link and the restoring of the position afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quintaral::report {

struct TFieldValue {
  enum class Kind { Null, Text, Number, Blob };
  Kind kind = Kind::Null;
  std::string text;  // display text, or the bytes of a BLOB
  double number = 0;

  static TFieldValue Text(std::string s) { return {Kind::Text, std::move(s), 0}; }
  static TFieldValue Number(double v) { return {Kind::Number, {}, v}; }
  static TFieldValue Blob(std::string bytes) { return {Kind::Blob, std::move(bytes), 0}; }
  bool operator==(const TFieldValue& o) const;
};

// Every field of one row, kept after the walk has moved on (a group's
// footer shows the group's last line, read once the next row is current).
using TRowValues = std::vector<std::pair<std::string, TFieldValue>>;
// Finds a field in a kept row, in any letter case as datasets do.
bool FindRowValue(const TRowValues& row, const std::string& field, TFieldValue* value);

enum class TTraversal {
  AllRows,     // from the first row to the last
  CurrentRow,  // only the row the data is positioned on (company headers)
};

class TPipeline {
 public:
  TPipeline(std::string name, std::string user_name);
  virtual ~TPipeline();
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  const std::string& name() const { return name_; }
  const std::string& user_name() const { return user_name_; }
  TTraversal traversal() const { return traversal_; }
  void set_traversal(TTraversal t) { traversal_ = t; }

  // Makes this a detail of `master`: while the master stands on a row, only
  // the rows whose `detail_fields` equal the master's `master_fields` are
  // walked (possibly none).
  void SetMaster(TPipeline* master, std::vector<std::string> master_fields,
                 std::vector<std::string> detail_fields);
  TPipeline* master() const { return master_; }

  // The walk: `Open` remembers where the data stands and moves to the first
  // row to print; `Close` puts the data back where it was, also after a
  // failure in between. Walks nest only through distinct pipelines.
  void Open();
  bool Eof() const { return eof_; }
  void Next();
  void Close();
  bool is_open() const { return open_; }

  // The value of a field on the current row; an unknown field throws
  // std::runtime_error with the field and pipeline names.
  TFieldValue Value(const std::string& field) const;
  // Every field of the current row (none past the last row).
  TRowValues CopyRow() const;

 protected:
  // Positions on the first row; false when there is none.
  virtual bool DoFirst() = 0;
  // Moves on; false at the end.
  virtual bool DoNext() = 0;
  virtual bool DoHasCurrentRow() const = 0;
  virtual bool DoValue(const std::string& field, TFieldValue* value) const = 0;
  // Appends every field of the current row.
  virtual void DoCopyRow(TRowValues* row) const = 0;
  virtual void DoSavePosition() = 0;
  virtual void DoRestorePosition() = 0;
  // A pipeline over an indexed dataset may restrict itself to the master's
  // keys (a range) and return true; otherwise the rows are filtered here.
  virtual bool DoRestrictToMaster(const std::vector<std::pair<std::string, TFieldValue>>& keys);
  virtual void DoReleaseRestriction() {}

 private:
  bool MatchesMaster() const;
  void SkipToMatch();

  std::string name_;
  std::string user_name_;
  TTraversal traversal_ = TTraversal::AllRows;
  TPipeline* master_ = nullptr;
  std::vector<std::string> master_fields_;
  std::vector<std::string> detail_fields_;
  std::vector<std::pair<std::string, TFieldValue>> keys_;
  bool filter_here_ = false;
  bool restricted_ = false;
  bool open_ = false;
  bool eof_ = true;
};

}  // namespace quintaral::report
