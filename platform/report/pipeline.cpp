/*
 * Walks the rows of a data source through virtual cursor hooks, optionally limited to those
 * matching a master's current row. Open saves the position, takes the master's key values and
 * finds the first row; Next advances, and Close undoes the restriction and restores the position.
 * When the source cannot restrict itself, non-matching rows are skipped here after every move.
 */
#include "platform/report/pipeline.h"

#include <stdexcept>

namespace quintaral::report {

// Only the member that the kind uses is compared, so a stray number in a text value does not
// matter.
bool TFieldValue::operator==(const TFieldValue& o) const {
  if (kind != o.kind) return false;
  if (kind == Kind::Number) return number == o.number;
  return text == o.text;
}

TPipeline::TPipeline(std::string name, std::string user_name)
    : name_(std::move(name)), user_name_(std::move(user_name)) {}

TPipeline::~TPipeline() = default;

void TPipeline::SetMaster(TPipeline* master, std::vector<std::string> master_fields,
                          std::vector<std::string> detail_fields) {
  // The two lists are paired by index in Open, so they must be equally long.
  if (master_fields.size() != detail_fields.size())
    throw std::invalid_argument("Los campos de enlace del maestro y del detalle no coinciden en " +
                                name_);
  master_ = master;
  master_fields_ = std::move(master_fields);
  detail_fields_ = std::move(detail_fields);
}

void TPipeline::Open() {
  if (open_) throw std::logic_error("El origen de datos " + name_ + " ya se está recorriendo");
  DoSavePosition();
  // Set before the steps that may throw, because Close does nothing on a pipeline that is not open
  // and the saved position would be lost.
  open_ = true;
  keys_.clear();
  filter_here_ = false;
  restricted_ = false;
  if (master_ != nullptr) {
    if (master_->Eof()) {
      eof_ = true;  // a master without a row has no details
      return;
    }
    // The keys are read once per Open; after the master moves, the detail must be closed and
    // opened again to follow it.
    for (size_t i = 0; i < master_fields_.size(); ++i)
      keys_.emplace_back(detail_fields_[i], master_->Value(master_fields_[i]));
    restricted_ = DoRestrictToMaster(keys_);
    filter_here_ = !restricted_;
  }
  // Neither branch moves the cursor: the one row is where the data already stands, and Next simply
  // ends the walk. With a master, this setting has no effect.
  if (traversal_ == TTraversal::CurrentRow && master_ == nullptr) {
    eof_ = !DoHasCurrentRow();
    return;
  }
  // The flag must be updated before SkipToMatch, since Value returns empty values while it is set.
  eof_ = !DoFirst();
  SkipToMatch();
}

void TPipeline::Next() {
  if (!open_ || eof_) return;
  if (traversal_ == TTraversal::CurrentRow && master_ == nullptr) {
    eof_ = true;
    return;
  }
  eof_ = !DoNext();
  SkipToMatch();
}

void TPipeline::Close() {
  if (!open_) return;
  open_ = false;
  eof_ = true;
  // The restriction is lifted before the position is restored, as the saved row may lie outside
  // the master's range.
  if (restricted_) DoReleaseRestriction();
  restricted_ = false;
  DoRestorePosition();
}

TFieldValue TPipeline::Value(const std::string& field) const {
  TFieldValue v;
  // A closed pipeline does not stop here: it reads the field from wherever the data stands.
  if (open_ && eof_) return v;  // past the last row (or no rows): fields read as empty
  if (!DoValue(field, &v))
    throw std::runtime_error("El campo " + field + " no existe en el origen de datos " +
                             user_name_);
  return v;
}

TRowValues TPipeline::CopyRow() const {
  TRowValues row;
  if (open_ && eof_) return row;
  DoCopyRow(&row);
  return row;
}

bool FindRowValue(const TRowValues& row, const std::string& field, TFieldValue* value) {
  // Folds ASCII letters only; accented letters must match byte for byte.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [name, v] : row) {
    if (name.size() != field.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i) same = lower(name[i]) == lower(field[i]);
    if (same) {
      *value = v;
      return true;
    }
  }
  return false;
}

bool TPipeline::DoRestrictToMaster(const std::vector<std::pair<std::string, TFieldValue>>&) {
  return false;
}

bool TPipeline::MatchesMaster() const {
  for (const auto& [field, value] : keys_) {
    TFieldValue mine = Value(field);
    // Numbers match by amount. Otherwise the texts must be equal and neither side alone may be a
    // number, so a number never matches an empty text, while a null and an empty text do match.
    if (mine.kind == TFieldValue::Kind::Number && value.kind == TFieldValue::Kind::Number) {
      if (mine.number != value.number) return false;
    } else if (mine.text != value.text || (mine.kind == TFieldValue::Kind::Number) !=
                                              (value.kind == TFieldValue::Kind::Number)) {
      return false;
    }
  }
  return true;
}

void TPipeline::SkipToMatch() {
  if (!filter_here_) return;
  while (!eof_ && !MatchesMaster()) eof_ = !DoNext();
}

}  // namespace quintaral::report
