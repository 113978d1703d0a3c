// Filters of a local cursor: adding them from text, trees or callbacks,
// grading how far the indexes decide their conditions, building their
// record bitmaps from key ranges and record-by-record evaluation, and
// joining them with the range into the visible-record bitmap.
#include "engine/cursor/cursor_filters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/text/string_routines.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/local/local_cursor_backend.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "platform/db/bcd.h"

namespace quarix {

TFilter::~TFilter() {
  if (ownsTree && tree != nullptr) FreeExpression(tree);
}

namespace {

bool IsComparisonCode(TExpCode code) { return code >= ocEqual && code <= ocLessEqual; }

bool IsComparison(const TExpToken& node) {
  return (node.kind == etBinaryOperator || node.kind == etCompareOperator) &&
         IsComparisonCode(node.code);
}

// The index restored, and the filter-active flag recomputed, whatever a
// build leaves behind.
class TIndexRestore {
 public:
  TIndexRestore(TDataCursor& cursor, std::uint8_t indexNo,
                void (TDataCursor::*select)(std::uint8_t))
      : cursor_(cursor), indexNo_(indexNo), select_(select) {}
  ~TIndexRestore() {
    try {
      (cursor_.*select_)(indexNo_);
    } catch (...) {
      // The build's own error is the one worth keeping.
    }
  }
  TIndexRestore(const TIndexRestore&) = delete;
  TIndexRestore& operator=(const TIndexRestore&) = delete;

 private:
  TDataCursor& cursor_;
  std::uint8_t indexNo_;
  void (TDataCursor::*select_)(std::uint8_t);
};

}  // namespace

// ---- Levels ----

std::uint8_t TCursorFiltering::CombineOptimizeLevels(std::uint8_t a, std::uint8_t b) noexcept {
  if (a == kOptimizeFull && b == kOptimizeFull) return kOptimizeFull;
  if (a == kOptimizeNone && b == kOptimizeNone) return kOptimizeNone;
  return kOptimizePartial;
}

std::uint8_t TCursorFiltering::CombineOrOptimizeLevels(std::uint8_t a, std::uint8_t b) noexcept {
  if (a == kOptimizeFull && b == kOptimizeFull) return kOptimizeFull;
  if (a != kOptimizeNone && b != kOptimizeNone) return kOptimizePartial;
  return kOptimizeNone;
}

bool TCursorFiltering::FindIndexForField(std::int16_t fieldNumber, bool caseInsensitive, bool anyCase) {
  const TFieldDesc* field = cursor_.FindTableFieldByNumber(fieldNumber);
  if (field == nullptr) return false;
  const TDataTable& table = cursor_.Table();
  std::uint32_t best = kIndexSlotCount;
  std::uint32_t bestSize = 0;
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount() && slot < kIndexSlotCount; ++slot) {
    const TIndexDesc& desc = table.GetIndexDesc(slot);
    if (desc.FieldCount == 0 || desc.FieldNumbers[0] != fieldNumber) continue;
    if (!anyCase && desc.CaseInsensitive != caseInsensitive && field->FieldType == ftString)
      continue;
    if (best == kIndexSlotCount || desc.KeySize < bestSize) {
      best = slot;
      bestSize = desc.KeySize;
    }
  }
  if (best == kIndexSlotCount) return false;
  cursor_.SelectIndex(static_cast<std::uint8_t>(best));
  return true;
}

namespace {

// The column and constant of "column op constant" that a key range of an
// index on the column can answer, or nulls.
struct TIndexCondition {
  const TExpToken* Column = nullptr;
  const TExpToken* Constant = nullptr;
};

}  // namespace

// A comparison an index answers compares a plain column with a constant of
// the column's own type, exactly and case-sensitively; every other form is
// evaluated record by record, where its result cannot differ from the
// evaluator's.
static bool IndexableOperands(const TExpToken* column, const TExpToken* constant,
                              const TDataCursor& cursor) {
  if (column == nullptr || constant == nullptr) return false;
  if (column->kind != etColumnName || constant->kind != etConstantValue) return false;
  if (constant->isNull || constant->converted) return false;
  const TFieldDesc* field = cursor.FindTableFieldByNumber(column->fieldNumber);
  return field != nullptr && field->FieldType == constant->type && field->FieldType != ftBlob;
}

static TIndexCondition IndexableComparison(const TExpToken& node, const TDataCursor& cursor) {
  if (!IsComparison(node) || node.caseInsensitive || node.compareLength != 0) return {};
  if (!IndexableOperands(node.left, node.right, cursor)) return {};
  return {node.left, node.right};
}

// IN with a list and BETWEEN whose value is a plain column and whose items
// or bounds are constants of its type: the column, else null. The negated
// forms are evaluated, where NULLs among the values decide as the
// evaluator does.
static const TExpToken* IndexableListOrBetween(const TExpToken& node, const TDataCursor& cursor) {
  if (node.caseInsensitive || (node.code != ocInList && node.code != ocBetween)) return nullptr;
  if (node.arguments.size() < 2) return nullptr;
  if (node.code == ocBetween && node.arguments.size() != 3) return nullptr;
  const TExpToken* column = node.arguments[0];
  for (std::size_t i = 1; i < node.arguments.size(); ++i)
    if (!IndexableOperands(column, node.arguments[i], cursor)) return nullptr;
  return column;
}

void TCursorFiltering::DemoteAndOperand(TExpToken& costly, const TExpToken& cheaper) const {
  const std::int64_t readCheaper =
      std::int64_t{cheaper.estimatedRecords} * static_cast<std::uint16_t>(cursor_.recordSize_);
  if (readCheaper >= costly.estimatedCost) return;
  costly.optimizeLevel = kOptimizeNone;
  costly.estimatedRecords = cheaper.estimatedRecords;
  costly.estimatedCost = readCheaper;
}

namespace {

// One key range of a candidate form: "column code constant".
struct TCandidateBound {
  std::uint8_t Code = ocEqual;
  const TExpToken* Constant = nullptr;
};

enum class TCandidateKind : std::uint8_t {
  None,
  // The complement of the positive form: NOT IN, NOT BETWEEN.
  Negated,
  // Every bound holds.
  All,
  // Any bound holds.
  Any,
};

// A condition an index narrows down without deciding it: the column whose
// index finds the candidates, whether that index must fold case, and the
// key ranges that hold every record of the answer.
struct TCandidateForm {
  TCandidateKind Kind = TCandidateKind::None;
  const TExpToken* Column = nullptr;
  bool CaseFolded = false;
  bool KeepConstantCase = false;
  std::uint32_t PartialLength = 0;
  std::vector<TCandidateBound> Bounds;
  // Bounds made here rather than found in the tree.
  std::vector<std::unique_ptr<TExpToken>> Made;
};

bool IsRangeCode(TExpCode code) {
  return code == ocGreater || code == ocLess || code == ocGreaterEqual || code == ocLessEqual;
}

bool IsIntegerColumnType(TFieldType type) {
  return type == ftSmallInt || type == ftInteger || type == ftWord || type == ftLargeInt;
}

// The constant as a number, when it is one the evaluator compares with an
// integer column by value.
std::optional<double> NumericValue(const TExpToken& constant) {
  if (constant.ValueCapacity() < 8) return std::nullopt;
  if (constant.type == ftFloat) {
    const double d = LoadLE<double>(constant.Value());
    if (std::isnan(d)) return std::nullopt;
    return d;
  }
  if (constant.type == ftLargeInt)
    return static_cast<double>(LoadLE<std::int64_t>(constant.Value()));
  if (constant.type == ftBCD) {
    TCurrency c = 0;
    if (!BCDToCurrency(constant.Value(), c)) return std::nullopt;
    return static_cast<double>(c) / 10000.0;
  }
  return std::nullopt;
}

// The whole number nearest to d on the given side that the column's type
// can hold: bounds from it hold every value the comparison lets through.
std::unique_ptr<TExpToken> IntegerBound(TFieldType type, double d, bool up) {
  double whole = up ? std::ceil(d) : std::floor(d);
  // A step for the rounding of a large value, so the bound never cuts in.
  whole += up ? 1.0 : -1.0;
  double lowest = -2147483648.0;
  double highest = 2147483647.0;
  if (type == ftSmallInt) {
    lowest = -32768.0;
    highest = 32767.0;
  } else if (type == ftWord) {
    lowest = 0.0;
    highest = 65535.0;
  } else if (type == ftLargeInt) {
    lowest = -9223372036854775808.0;
    highest = 9223372036854774784.0;  // the largest double below 2^63
  }
  whole = std::clamp(whole, lowest, highest);
  auto bound = std::make_unique<TExpToken>();
  bound->kind = etConstantValue;
  bound->type = type;
  bound->ReserveValue(8);
  bound->size = 8;
  std::fill_n(bound->Value(), 8, std::uint8_t{0});
  if (type == ftSmallInt)
    StoreLE<std::int16_t>(bound->Value(), static_cast<std::int16_t>(whole));
  else if (type == ftWord)
    StoreLE<std::uint16_t>(bound->Value(), static_cast<std::uint16_t>(whole));
  else if (type == ftInteger)
    StoreLE<std::int32_t>(bound->Value(), static_cast<std::int32_t>(whole));
  else
    StoreLE<std::int64_t>(bound->Value(), static_cast<std::int64_t>(whole));
  return bound;
}

// A text column, bare or inside UPPER/LOWER, whose index can be asked.
const TExpToken* TextColumnOf(const TExpToken* operand, bool& caseFunction, bool& lower) {
  caseFunction = IsCaseFunctionOfColumn(operand);
  lower = caseFunction && operand->code == fcLower;
  return caseFunction ? operand->arguments[0] : operand;
}

bool IsTextColumn(const TExpToken* column, const TDataCursor& cursor) {
  if (column == nullptr || column->kind != etColumnName || column->type != ftString) return false;
  const TFieldDesc* field = cursor.FindTableFieldByNumber(column->fieldNumber);
  return field != nullptr && field->FieldType == ftString;
}

}  // namespace

// NOT IN and NOT BETWEEN are the complement of the positive form among the
// live records, NULLs included. A text compared through UPPER or LOWER, or
// without case, is found through an index that folds case: its keys are
// the upper-cased texts in the order the evaluator compares them, so
// UPPER(column) against a constant is the same comparison on the keys, and
// a comparison without case (or "=", IN and prefixes of either function)
// is one on the folded constant. A LOWER text compared with case has no
// such order there and is left to the evaluator. A number of another type
// against an integer column is bounded by the whole numbers around it.
// Every form gives a superset of the answer, never fewer records.
static TCandidateForm CandidateForm(const TExpToken& node, const TDataCursor& cursor) {
  TCandidateForm form;
  if (node.code == ocNotInList || node.code == ocNotBetween) {
    if (node.caseInsensitive || node.arguments.size() < 2) return {};
    if (node.code == ocNotBetween && node.arguments.size() != 3) return {};
    const TExpToken* column = node.arguments[0];
    for (std::size_t i = 1; i < node.arguments.size(); ++i)
      if (!IndexableOperands(column, node.arguments[i], cursor)) return {};
    form.Kind = TCandidateKind::Negated;
    form.Column = column;
    return form;
  }
  if (node.code == ocInList || node.code == ocBetween) {
    if (node.arguments.size() < 2 || (node.code == ocBetween && node.arguments.size() != 3))
      return {};
    bool caseFunction = false;
    bool lower = false;
    const TExpToken* column = TextColumnOf(node.arguments[0], caseFunction, lower);
    // A bare column compared with case is a plain key range elsewhere.
    if (!caseFunction && !node.caseInsensitive) return {};
    if (!IsTextColumn(column, cursor)) return {};
    for (std::size_t i = 1; i < node.arguments.size(); ++i)
      if (!IndexableOperands(column, node.arguments[i], cursor)) return {};
    form.Column = column;
    form.CaseFolded = true;
    if (node.code == ocInList) {
      form.Kind = TCandidateKind::Any;
      for (std::size_t i = 1; i < node.arguments.size(); ++i)
        form.Bounds.push_back({ocEqual, node.arguments[i]});
      return form;
    }
    if (lower && !node.caseInsensitive) return {};
    form.Kind = TCandidateKind::All;
    form.KeepConstantCase = !node.caseInsensitive;
    form.Bounds.push_back({ocGreaterEqual, node.arguments[1]});
    form.Bounds.push_back({ocLessEqual, node.arguments[2]});
    return form;
  }
  if (node.left == nullptr || node.right == nullptr) return {};
  if (node.kind != etBinaryOperator && node.kind != etCompareOperator) return {};
  const bool range = IsRangeCode(node.code);
  if (node.code != ocEqual && !range) return {};

  const TExpToken* right = node.right;
  if (node.left->kind == etColumnName && right->kind == etConstantValue && right->converted &&
      !right->isNull && !node.caseInsensitive && node.compareLength == 0) {
    const TFieldDesc* field = cursor.FindTableFieldByNumber(node.left->fieldNumber);
    const std::optional<double> value = NumericValue(*right);
    if (field == nullptr || !IsIntegerColumnType(field->FieldType) || !value) return {};
    form.Kind = TCandidateKind::All;
    form.Column = node.left;
    const bool below = node.code == ocLess || node.code == ocLessEqual;
    if (!below) {
      form.Made.push_back(IntegerBound(field->FieldType, *value, false));
      form.Bounds.push_back({ocGreaterEqual, form.Made.back().get()});
    }
    if (below || node.code == ocEqual) {
      form.Made.push_back(IntegerBound(field->FieldType, *value, true));
      form.Bounds.push_back({ocLessEqual, form.Made.back().get()});
    }
    return form;
  }

  bool caseFunction = false;
  bool lower = false;
  const TExpToken* column = TextColumnOf(node.left, caseFunction, lower);
  const bool folded = caseFunction || node.caseInsensitive;
  if (range) {
    if (!folded || node.compareLength != 0) return {};
    if (lower && !node.caseInsensitive) return {};
  } else if (!folded && node.compareLength <= 0) {
    return {};
  }
  if (!IndexableOperands(column, right, cursor) || !IsTextColumn(column, cursor)) return {};
  form.Kind = TCandidateKind::All;
  form.Column = column;
  form.CaseFolded = folded;
  form.KeepConstantCase = range && !node.caseInsensitive;
  form.PartialLength = static_cast<std::uint32_t>(std::max<std::int32_t>(node.compareLength, 0));
  // Inclusive bounds: the constant's own keys are candidates too, and no
  // step to a neighbouring key is taken under the locale's order.
  std::uint8_t code = node.code;
  if (code == ocLess) code = ocLessEqual;
  if (code == ocGreater) code = ocGreaterEqual;
  form.Bounds.push_back({code, right});
  return form;
}

// TEXTSEARCH(words IN column) = TRUE with constant words, the form a
// text search takes once verified: the column, else null.
static const TExpToken* TextSearchColumn(const TExpToken& node) {
  if (node.kind != etBinaryOperator || node.code != ocEqual || node.left == nullptr ||
      node.right == nullptr)
    return nullptr;
  const TExpToken& call = *node.left;
  const TExpToken& truth = *node.right;
  if (!IsTextSearchFunction(&call) || call.arguments.size() != 2) return nullptr;
  if (truth.kind != etConstantValue || truth.isNull || truth.type != ftBoolean ||
      truth.ValueCapacity() < 2 || LoadLE<std::uint16_t>(truth.Value()) == 0)
    return nullptr;
  const TExpToken* words = call.arguments[0];
  const TExpToken* column = call.arguments[1];
  if (words == nullptr || column == nullptr || words->kind != etConstantValue || words->isNull ||
      column->kind != etColumnName)
    return nullptr;
  return column;
}

bool TCursorFiltering::TextSearchServed(const TExpToken& node) {
  const TExpToken* column = TextSearchColumn(node);
  // A search of stop words alone holds every record, which the index
  // cannot list; it is evaluated.
  return column != nullptr && cursor_.textIndex_.Exists() &&
         cursor_.textIndex_.IsIndexedField(column->fieldNumber) &&
         !cursor_.textIndex_.SearchWords(column->columnName, node.left->arguments[0]->StringValue())
              .empty();
}

std::uint8_t TCursorFiltering::OptimizeCondition(TExpToken* node, bool estimate) {
  if (node == nullptr) return kOptimizeFull;
  const std::int32_t slots = cursor_.GetPhysicalRecordCount();
  node->estimatedRecords = slots;
  node->estimatedCost = std::int64_t{slots} * static_cast<std::uint16_t>(cursor_.recordSize_);
  std::uint8_t level = kOptimizeNone;
  if (!ReferencesColumns(node)) {
    level = kOptimizeFull;
  } else if (node->kind == etUnaryOperator && node->code == ocNot) {
    level =
        OptimizeCondition(node->left, estimate) != kOptimizeNone ? kOptimizePartial : kOptimizeNone;
  } else if (node->kind == etBinaryOperator && (node->code == ocAnd || node->code == ocOr)) {
    const std::uint8_t left = OptimizeCondition(node->left, estimate);
    const std::uint8_t right = OptimizeCondition(node->right, estimate);
    level = node->code == ocAnd ? CombineOptimizeLevels(left, right)
                                : CombineOrOptimizeLevels(left, right);
    if (node->left != nullptr && node->right != nullptr) {
      const TExpToken& l = *node->left;
      const TExpToken& r = *node->right;
      if (node->code == ocAnd) {
        if (estimate) {
          // An operand whose index walk costs more than reading the records
          // the other operand leaves is cheaper evaluated on those records.
          if (l.estimatedCost < r.estimatedCost)
            DemoteAndOperand(*node->right, l);
          else if (r.estimatedCost < l.estimatedCost)
            DemoteAndOperand(*node->left, r);
          level = CombineOptimizeLevels(node->left->optimizeLevel, node->right->optimizeLevel);
        }
        node->estimatedRecords = std::min(l.estimatedRecords, r.estimatedRecords);
        if (estimate)
          node->estimatedCost = l.estimatedCost == r.estimatedCost
                                    ? l.estimatedCost
                                    : l.estimatedCost + r.estimatedCost;
      } else {
        node->estimatedRecords = l.estimatedRecords + r.estimatedRecords;
        if (estimate && level != kOptimizeNone)
          node->estimatedCost = l.estimatedCost + r.estimatedCost;
      }
    }
  } else if (const TExpToken* column = IndexableListOrBetween(*node, cursor_); column != nullptr) {
    const std::uint8_t previous = cursor_.indexNo_;
    TIndexRestore restore(cursor_, previous, &TDataCursor::SelectIndex);
    if (FindIndexForField(column->fieldNumber, false, false)) level = kOptimizeFull;
  } else if (TextSearchServed(*node)) {
    level = kOptimizeFull;
    if (estimate) {
      const TExpToken& column = *node->left->arguments[1];
      const std::int64_t records = cursor_.textIndex_.EstimateSearch(
          column.fieldNumber, column.columnName, node->left->arguments[0]->StringValue());
      node->estimatedRecords = static_cast<std::int32_t>(records);
      std::int64_t cost = records * kFullTextKeySize;
      cost += static_cast<std::int64_t>(cost * 0.4);
      // The candidates are read to be decided.
      node->estimatedCost = cost + records * static_cast<std::uint16_t>(cursor_.recordSize_);
    }
  } else if (const TCandidateForm form = CandidateForm(*node, cursor_); form.Column != nullptr) {
    const std::uint8_t previous = cursor_.indexNo_;
    TIndexRestore restore(cursor_, previous, &TDataCursor::SelectIndex);
    if (FindIndexForField(form.Column->fieldNumber, form.CaseFolded, false)) {
      level = kOptimizeFull;
      if (estimate) {
        std::int64_t records = slots;
        if (form.Kind == TCandidateKind::All) {
          for (const TCandidateBound& bound : form.Bounds)
            records = std::min<std::int64_t>(
                records, cursor_.EstimateCondition(bound.Code, *form.Column, form.PartialLength,
                                           bound.Constant, form.KeepConstantCase));
        } else if (form.Kind == TCandidateKind::Any) {
          records = 0;
          for (const TCandidateBound& bound : form.Bounds)
            records += cursor_.EstimateCondition(bound.Code, *form.Column, 0, bound.Constant);
        } else if (node->code == ocNotInList) {
          for (std::size_t i = 1; i < node->arguments.size(); ++i)
            records -= cursor_.EstimateCondition(ocEqual, *form.Column, 0, node->arguments[i]);
        } else {
          // Outside [low, high]: what lies below low plus what lies above high.
          records = std::int64_t{slots} * 2 -
                    cursor_.EstimateCondition(ocGreaterEqual, *form.Column, 0, node->arguments[1]) -
                    cursor_.EstimateCondition(ocLessEqual, *form.Column, 0, node->arguments[2]);
        }
        records = std::clamp<std::int64_t>(records, 0, slots);
        node->estimatedRecords = static_cast<std::int32_t>(records);
        std::int64_t cost = records * cursor_.index_.KeySize;
        cost += static_cast<std::int64_t>(cost * (cursor_.index_.Compression != icNone ? 0.3 : 0.4));
        // The candidates are read to be decided.
        node->estimatedCost = cost + records * static_cast<std::uint16_t>(cursor_.recordSize_);
      }
    }
  } else if (const TIndexCondition condition = IndexableComparison(*node, cursor_);
             condition.Column != nullptr) {
    const std::uint8_t previous = cursor_.indexNo_;
    TIndexRestore restore(cursor_, previous, &TDataCursor::SelectIndex);
    if (FindIndexForField(condition.Column->fieldNumber, false, false)) {
      level = kOptimizeFull;
      if (estimate) {
        node->estimatedRecords =
            cursor_.EstimateCondition(node->code, *condition.Column, 0, condition.Constant);
        std::int64_t cost = std::int64_t{node->estimatedRecords} * cursor_.index_.KeySize;
        cost += static_cast<std::int64_t>(cost * (cursor_.index_.Compression != icNone ? 0.3 : 0.4));
        node->estimatedCost = cost;
      }
    }
  }
  node->optimizeLevel = level;
  return level;
}

// ---- Adding and removing ----

const TExpToken* TCursorFiltering::ChooseCondition(const TExpToken* a, const TExpToken* b,
                                              bool estimate) noexcept {
  if (estimate && a->estimatedCost != b->estimatedCost) {
    if (b->estimatedCost < a->estimatedCost &&
        (b->optimizeLevel != kOptimizeNone || a->optimizeLevel == kOptimizeNone))
      return b;
    return a;
  }
  if ((a->optimizeLevel == kOptimizeNone && b->optimizeLevel != kOptimizeNone) ||
      (a->optimizeLevel == kOptimizePartial && b->optimizeLevel == kOptimizeFull))
    return b;
  return a;
}

TExpToken* TCursorFiltering::FindBestAndOperand(TExpToken* node, TExpToken* parent, std::int32_t order,
                                           bool estimate) {
  node->parent = parent;
  node->optimizeOrder = order;
  if (node->kind != etBinaryOperator || node->code != ocAnd || node->left == nullptr ||
      node->right == nullptr)
    return node;
  TExpToken* left = FindBestAndOperand(node->left, node, order + 1, estimate);
  TExpToken* right = FindBestAndOperand(node->right, node, order + 1, estimate);
  return ChooseCondition(left, right, estimate) == left ? left : right;
}

bool TCursorFiltering::OrderAndOperands(TExpToken* node, bool estimate) {
  if (node == nullptr) return false;
  node->optimizeOrder = 1;
  if (node->kind != etBinaryOperator || node->code != ocAnd || node->left == nullptr ||
      node->right == nullptr)
    return false;
  bool moved = false;
  TExpToken* left = FindBestAndOperand(node->left, node, 1, estimate);
  TExpToken* right = FindBestAndOperand(node->right, node, 1, estimate);
  // The best condition of the chain is brought to the front, so that the
  // others are only tried on the records it leaves: when it lies on the
  // right the operands change places, and ordering the left operand then
  // brings it to the front of that side. Moving it out of its side instead
  // would put it behind the conditions it should spare.
  if (ChooseCondition(left, right, estimate) == right) {
    SwapOperands(node);
    moved = true;
  }
  moved = OrderAndOperands(node->left, estimate) || moved;
  moved = OrderAndOperands(node->right, estimate) || moved;
  return moved;
}

bool TCursorFields::BindTableColumn(void* cursor, TExpToken& column) {
  const auto* self = static_cast<const TDataCursor*>(cursor);
  const TFieldDesc* field = self->TableFieldDescByName(column.columnName);
  if (field == nullptr || field->FieldNo == 0) return false;
  column.fieldNumber = static_cast<std::int16_t>(field->FieldNo);
  column.type = field->FieldType;
  column.subType = field->SubType;
  column.SetValueSize(field->Size);
  column.scale = field->Scale;
  column.tableName.clear();
  return true;
}

bool TCursorFiltering::BindFilterColumn(void* cursor, TExpToken& column) {
  auto* self = static_cast<TDataCursor*>(cursor);
  if (!TDataCursor::BindTableColumn(cursor, column)) {
    // The record identifier and hash are no fields of the cursor, but a
    // filter may still name them: "RecordID=12" finds one record again
    // wherever it has moved in the indexes.
    if (self->table_ == nullptr || self->table_->GetFieldNumber(column.columnName) >= 0)
      return false;
    const TFieldDesc* hidden = self->table_->FindFieldByName(column.columnName);
    if (hidden == nullptr) return false;
    column.fieldNumber = static_cast<std::int16_t>(hidden->FieldNo);
    column.type = hidden->FieldType;
    column.subType = hidden->SubType;
    column.SetValueSize(hidden->Size);
    column.scale = hidden->Scale;
    column.tableName.clear();
  }
  column.source = &self->filterColumnSource_;
  return true;
}

TFilter* TCursorFiltering::AddFilter(void* userData, const char* text, bool noPartialCompare,
                                bool caseInsensitive, bool estimateCosts, bool ordering,
                                TFilterCallback* callback, bool ownsTree, TExpToken* tree,
                                TFilterPlacement placement) {
  if (filters_.size() >= kMaxFilters) cursor_.RaiseCursorError(QUARIX_INTERNALLIMIT);
  if (text == nullptr && tree == nullptr && callback == nullptr)
    cursor_.RaiseCursorError(QUARIX_INVALIDFILTER, {.Message = "invalid filter specified"});

  auto filter = std::make_shared<TFilter>(cursor_);
  filter->userData = userData;
  filter->ordering = ordering;
  filter->placement = placement;
  filter->estimateCosts = estimateCosts;
  if (text != nullptr) {
    const std::string database = cursor_.GetDatabaseName();
    const std::string table = LeftChars(cursor_.GetDisplayName(), kMaxErrorTableNameLength);
    TExpToken* prepared = nullptr;
    try {
      TExpressionParser parser;
      parser.errorCode = QUARIX_INVALIDFILTER;
      parser.databaseName = database;
      parser.tableName = table;
      parser.context = "filter expression";
      parser.currentQuery = &cursor_;
      parser.SetText(text, 1, 1);
      parser.NextToken();
      // What follows the condition is not examined: "Price > 5 garbage"
      // filters on Price > 5.
      TExpToken* parsed = parser.ParseExpression(pfPredicates);
      TScopeExit parsedGuard([&parsed] { FreeExpression(parsed); });
      TExpressionVerifier verifier(&cursor_);
      verifier.errorCode = QUARIX_INVALIDFILTER;
      verifier.databaseName = database;
      verifier.tableName = table;
      verifier.context = "filter expression";
      verifier.SetColumnCallback(&cursor_, &TDataCursor::BindFilterColumn);
      verifier.Verify(parsed, true, true);
      if (parsed == nullptr || parsed->type != ftBoolean)
        cursor_.RaiseCursorError(QUARIX_INVALIDFILTER,
                         {.Message = "filter expression must be a boolean expression"});
      // 5 < Price is the index's Price > 5.
      TExpToken* root = parsed;
      while (root->kind == etUnaryOperator && root->left != nullptr) root = root->left;
      if (IsComparison(*root) && root->left != nullptr && root->right != nullptr &&
          !ReferencesColumns(root->left) && ReferencesColumns(root->right))
        ReverseComparison(root);
      prepared = PrepareExpression(parsed, &cursor_, &TDataCursor::GetFieldValueForEvaluation,
                                   noPartialCompare, caseInsensitive, cursor_.locale_);
    } catch (const TExpressionError& e) {
      cursor_.RaiseCursorError(e.Code(), {.Message = e.Message(), .Line = e.Line(), .Column = e.Column()});
    }
    if (prepared == nullptr)
      cursor_.RaiseCursorError(QUARIX_INVALIDFILTER, {.Message = "invalid filter specified"});
    filter->tree = prepared;
    filter->ownsTree = true;
  } else if (tree != nullptr) {
    filter->tree = tree;
    filter->ownsTree = ownsTree;
  } else {
    filter->callback = callback;
    filter->callbackFilter = true;
  }
  if (filter->tree != nullptr && cursor_.open_ && cursor_.backend_->Local()) {
    TReadAccess access(cursor_);
    filter->optimizeLevel = OptimizeCondition(filter->tree, estimateCosts);
    filter->reordered = OrderAndOperands(filter->tree, estimateCosts);
    if (filter->reordered) filter->optimizeLevel = OptimizeCondition(filter->tree, estimateCosts);
    access.End();
    filter->estimatedRecords = filter->tree->estimatedRecords;
    filter->estimatedCost = filter->tree->estimatedCost;
  } else if (cursor_.open_ && cursor_.backend_->Local()) {
    filter->estimatedRecords = cursor_.GetPhysicalRecordCount();
    filter->estimatedCost =
        std::int64_t{filter->estimatedRecords} * static_cast<std::uint16_t>(cursor_.recordSize_);
  }

  const auto firstWhere = [&](auto test) {
    return std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return test(*f); });
  };
  // Filters without the ordering flag (the dataset's expressions) go before
  // the first one with it (its record-filter event); a sub-query's filter
  // stays behind all of them.
  auto at = firstWhere([](const TFilter& f) { return f.placement == TFilterPlacement::SubQuery; });
  if (placement != TFilterPlacement::SubQuery) {
    if (!ordering) at = std::min(at, firstWhere([](const TFilter& f) { return f.ordering; }));
    if (placement == TFilterPlacement::AheadOfJoins)
      at = std::min(at, firstWhere([](const TFilter& f) {
                      return f.placement == TFilterPlacement::Join ||
                             f.placement == TFilterPlacement::SubQuery;
                    }));
  } else {
    at = filters_.end();
  }
  TFilter* result = filter.get();
  filters_.insert(at, std::move(filter));
  return cursor_.backend_->FilterAdded(result, estimateCosts);
}

void TDataCursor::BindWireTree(TExpToken* tree) {
  if (tree == nullptr) return;
  if (tree->kind == etColumnName && !BindFilterColumn(this, *tree))
    RaiseCursorError(QUARIX_INVALIDFILTER, {.FieldName = tree->columnName});
  BindWireTree(tree->left);
  BindWireTree(tree->right);
  for (TExpToken* argument : tree->arguments) BindWireTree(argument);
}

std::size_t TCursorFiltering::FilterPosition(const TFilter* filter) const {
  for (std::size_t i = 0; i < filters_.size(); ++i)
    if (filters_[i].get() == filter) return i;
  return filters_.size();
}

void TCursorFiltering::FinishFilterChange() {
  UpdateFilterFlag();
  if (!cursor_.open_ || !cursor_.backend_->Local()) return;
  TReadAccess access(cursor_);
  cursor_.ComputeRangeBounds();
  CombineFilterResults();
  BuildOrderedKeyList();
  cursor_.Reposition();
  access.End();
}

void TCursorFiltering::DropFilter(TFilter* filter, bool localOnly) {
  if (!localOnly) cursor_.backend_->FilterChanging(TFilterChange::Drop, filter);
  if (filter == nullptr) {
    filters_.clear();
  } else {
    const std::size_t at = FilterPosition(filter);
    if (at == filters_.size()) {
      UpdateFilterFlag();
      cursor_.RaiseCursorError(QUARIX_NOSUCHFILTER);
    }
    filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  FinishFilterChange();
}

void TCursorFiltering::DeactivateFilter(TFilter* filter) {
  cursor_.backend_->FilterChanging(TFilterChange::Deactivate, filter);
  if (filter == nullptr) {
    for (const auto& f : filters_) f->active = false;
  } else {
    const std::size_t at = FilterPosition(filter);
    if (at == filters_.size()) {
      UpdateFilterFlag();
      cursor_.RaiseCursorError(QUARIX_NOSUCHFILTER);
    }
    filters_[at]->active = false;
  }
  FinishFilterChange();
}

void TCursorFiltering::ActivateFilter(TFilter* filter) {
  cursor_.backend_->FilterChanging(TFilterChange::Activate, filter);
  if (filter == nullptr) {
    for (const auto& f : filters_) f->active = true;
  } else {
    const std::size_t at = FilterPosition(filter);
    if (at == filters_.size()) {
      UpdateFilterFlag();
      cursor_.RaiseCursorError(QUARIX_NOSUCHFILTER);
    }
    filters_[at]->active = true;
  }
  UpdateFilterFlag();
  if (!cursor_.open_ || !cursor_.backend_->Local()) return;
  TReadAccess access(cursor_);
  cursor_.ComputeRangeBounds();
  const auto started = std::chrono::steady_clock::now();
  TScopeExit yieldGuard([this] { filterScanMayYield_ = false; });
  filterScanMayYield_ = !cursor_.exclusive_ && !cursor_.noLocking_;
  if (filter == nullptr)
    BuildAllFilterResults();
  else
    BuildFilterResult(*filter);
  filterScanMayYield_ = false;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  filterBuildTime_ =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
      1000.0;
  CombineFilterResults();
  BuildOrderedKeyList();
  cursor_.Reposition();
  access.End();
}

namespace {

// The operand a folded constant was converted to meet, as preparation
// chose it: the other side of its comparison, the value of a predicate,
// else the constant itself. An operand of arithmetic or an argument of a
// function keeps its own type: ROUND's places taken as the rounded
// value's FLOAT or BCD would read as another number.
const TExpToken& FoldReference(const TExpToken& constant) {
  const TExpToken* parent = constant.parent;
  if (parent == nullptr) return constant;
  const bool comparison = (parent->kind == etBinaryOperator || parent->kind == etCompareOperator) &&
                          parent->code >= ocEqual && parent->code <= ocLessEqual;
  if (comparison) {
    if (parent->left == &constant && parent->right != nullptr) return *parent->right;
    if (parent->right == &constant && parent->left != nullptr) return *parent->left;
    return constant;
  }
  if (parent->kind == etExtendedOperator && !parent->arguments.empty() &&
      parent->arguments.front() != &constant && parent->arguments.front() != nullptr)
    return *parent->arguments.front();
  return constant;
}

void RefoldConstants(TExpToken* node, void* owner, TColumnValueProc* columnValue,
                     TLocaleId locale) {
  if (node == nullptr) return;
  if (node->kind == etConstantValue && node->foldedFrom != nullptr) {
    TExpToken* fresh =
        FoldConstant(FoldReference(*node), node->foldedFrom, nullptr, locale, columnValue, owner);
    node->AssignValue(*fresh);
    // Converted to a fixed-width column's type, a constant may carry that
    // column's size of 0 and hold its value in the whole buffer.
    const std::int32_t capacity = fresh->ValueCapacity();
    if (node->ValueCapacity() < capacity) node->ReserveValue(capacity);
    std::copy_n(fresh->Value(), std::min(capacity, node->ValueCapacity()), node->Value());
    FreeExpression(fresh);
    return;
  }
  RefoldConstants(node->left, owner, columnValue, locale);
  RefoldConstants(node->right, owner, columnValue, locale);
  for (TExpToken* argument : node->arguments) RefoldConstants(argument, owner, columnValue, locale);
}

}  // namespace

void TCursorFiltering::UpdateFilter(TFilter* filter, void* owner, TColumnValueProc* columnValue,
                               TLocaleId locale) {
  const std::size_t at = FilterPosition(filter);
  if (at == filters_.size()) {
    UpdateFilterFlag();
    cursor_.RaiseCursorError(QUARIX_NOSUCHFILTER);
  }
  if (filter->tree == nullptr) return;
  RefoldConstants(filter->tree, owner, columnValue, locale);
  // A remote cursor's filters are decided on the server, which runs the
  // statements that refresh them there; it keeps no result here.
  if (!cursor_.open_ || !cursor_.backend_->Local()) return;
  TReadAccess access(cursor_);
  // A constant that turned NULL, or back, changes what an index can answer.
  filter->optimizeLevel = OptimizeCondition(filter->tree, filter->estimateCosts);
  filter->estimatedRecords = filter->tree->estimatedRecords;
  filter->estimatedCost = filter->tree->estimatedCost;
  if (filter->active) {
    cursor_.ComputeRangeBounds();
    BuildFilterResult(*filter);
    CombineFilterResults();
    BuildOrderedKeyList();
    cursor_.Reposition();
  }
  access.End();
}

bool TCursorFiltering::HasActiveCallbackFilter() const noexcept {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const auto& f) { return f->active && f->callbackFilter; });
}

// ---- Building the bitmaps ----

void TCursorFiltering::BuildAllFilterResults() {
  for (const auto& filter : filters_)
    if (filter->active) BuildFilterResult(*filter);
}

void TCursorFiltering::BuildRangeBitmap(TRecordsBitmap& bitmap) {
  KeyRangeToBitmap(std::span<const std::uint8_t>(cursor_.rangeLow_.data(), cursor_.keySize_),
                   std::span<const std::uint8_t>(cursor_.rangeHigh_.data(), cursor_.keySize_), bitmap);
}

void TCursorFiltering::BuildFilterResult(TFilter& filter) {
  const auto slots = static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount());
  filter.records.SetSize(slots);
  if (slots == 0) return;
  if (visible_.Size() != slots) visible_.SetSize(slots);
  bool restricted = false;
  if (cursor_.rangeActive_ && cursor_.indexNo_ < kIndexSlotCount) {
    rangeBitmap_.SetSize(slots);
    BuildRangeBitmap(rangeBitmap_);
    filter.records.Assign(rangeBitmap_);
    restricted = true;
  } else {
    filter.records.SetAll();
  }
  if (filter.optimizeLevel != kOptimizeFull && filter.ordering) {
    // A filter that is evaluated record by record only looks at what the
    // active filters before it accept.
    for (const auto& before : filters_) {
      if (before.get() == &filter) break;
      if (!before->active) continue;
      filter.records.AndBitmap(before->records);
      restricted = true;
    }
  }
  if (filter.callbackFilter) {
    filter.optimizeLevel = kOptimizeNone;
    EvaluateRecords(filter.records, nullptr, filter.callback, filter.userData, restricted);
  } else {
    BuildFilterBitmap(filter.records, filter.tree, restricted);
  }
}

void TCursorFiltering::KeyRangeToBitmap(std::span<const std::uint8_t> low,
                                   std::span<const std::uint8_t> high, TRecordsBitmap& bitmap) {
  bitmap.ClearAll();
  if (low.size() < cursor_.keySize_ || high.size() < cursor_.keySize_ || cursor_.indexNo_ >= kIndexSlotCount) return;
  if (cursor_.CompareKeys(low.data(), high.data(), cursor_.keySize_) > 0) return;
  TIndexSpot spot;
  if (cursor_.LowerBoundSpot(low.data(), spot)) cursor_.CollectKeyRange(spot, high, bitmap);
}

bool TCursorFiltering::BuildComparisonBitmap(TRecordsBitmap& bitmap, const TExpToken& node) {
  const std::uint8_t previous = cursor_.indexNo_;
  TIndexRestore restore(cursor_, previous, &TDataCursor::SelectIndex);
  TRecordsBitmap result;
  result.SetSize(bitmap.Size());
  if (const TExpToken* column = IndexableListOrBetween(node, cursor_); column != nullptr) {
    if (!FindIndexForField(column->fieldNumber, false, false)) return false;
    TRecordsBitmap item;
    item.SetSize(bitmap.Size());
    if (node.code == ocBetween) {
      if (!BetweenKeyRange(column->fieldNumber, *node.arguments[1], *node.arguments[2], result))
        return false;
    } else {
      for (std::size_t i = 1; i < node.arguments.size(); ++i) {
        if (!ConditionKeyRange(column->fieldNumber, ocEqual, *node.arguments[i], item))
          return false;
        result.OrBitmap(item);
      }
    }
    bitmap.AndBitmap(result);
    return true;
  }
  const TIndexCondition condition = IndexableComparison(node, cursor_);
  if (condition.Column == nullptr) return false;
  if (!FindIndexForField(condition.Column->fieldNumber, false, false)) return false;
  if (!ConditionKeyRange(condition.Column->fieldNumber, node.code, *condition.Constant, result))
    return false;
  bitmap.AndBitmap(result);
  return true;
}

bool TCursorFiltering::BuildCandidateBitmap(TRecordsBitmap& bitmap, TExpToken& node) {
  if (const TExpToken* column = TextSearchColumn(node); column != nullptr) {
    TRecordsBitmap found;
    found.SetSize(bitmap.Size());
    found.SetAll();
    if (!cursor_.textIndex_.BuildSearchBitmap(column->fieldNumber, column->columnName,
                                      node.left->arguments[0]->StringValue(), found))
      return false;
    bitmap.AndBitmap(found);
    EvaluateRecords(bitmap, &node, nullptr, nullptr, true);
    return true;
  }
  const TCandidateForm form = CandidateForm(node, cursor_);
  if (form.Column == nullptr) return false;
  TRecordsBitmap candidates;
  candidates.SetSize(bitmap.Size());
  {
    const std::uint8_t previous = cursor_.indexNo_;
    TIndexRestore restore(cursor_, previous, &TDataCursor::SelectIndex);
    if (!FindIndexForField(form.Column->fieldNumber, form.CaseFolded, false)) return false;
    const std::int16_t field = form.Column->fieldNumber;
    TRecordsBitmap item;
    item.SetSize(bitmap.Size());
    if (form.Kind == TCandidateKind::All) {
      candidates.SetAll();
      for (const TCandidateBound& bound : form.Bounds) {
        if (!ConditionKeyRange(field, bound.Code, *bound.Constant, item, form.PartialLength,
                               form.KeepConstantCase))
          return false;
        candidates.AndBitmap(item);
      }
    } else if (form.Kind == TCandidateKind::Any) {
      for (const TCandidateBound& bound : form.Bounds) {
        if (!ConditionKeyRange(field, bound.Code, *bound.Constant, item)) return false;
        candidates.OrBitmap(item);
      }
    } else {
      if (node.code == ocNotBetween) {
        if (!BetweenKeyRange(field, *node.arguments[1], *node.arguments[2], candidates))
          return false;
      } else {
        for (std::size_t i = 1; i < node.arguments.size(); ++i) {
          if (!ConditionKeyRange(field, ocEqual, *node.arguments[i], item)) return false;
          candidates.OrBitmap(item);
        }
      }
      candidates.Invert();
      ClearDeletedBits(candidates);
    }
  }
  bitmap.AndBitmap(candidates);
  EvaluateRecords(bitmap, &node, nullptr, nullptr, true);
  return true;
}

bool TCursorFiltering::ConstantKey(const TFieldDesc& field, const TExpToken& constant,
                              TKeyBuffer& constantKey, bool keepConstantCase) {
  const bool isString = field.FieldType == ftString;
  std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, 1), 0);
  // A constant converted to the column's type may carry the column node's
  // size, which is 0 for the fixed-width types; its value still fills the
  // type's width.
  const auto available = static_cast<std::size_t>(std::clamp<std::int32_t>(
      isString ? constant.size : constant.ValueCapacity(), 0, constant.ValueCapacity()));
  std::copy_n(constant.Value(), std::min(available, value.size()), value.begin());
  if (isString) {
    // A constant longer than the field can equal no stored value; cut, it
    // would match a prefix, so the records are evaluated instead.
    const auto* chars = reinterpret_cast<const char*>(constant.Value());
    const std::size_t length = std::find(chars, chars + available, '\0') - chars;
    if (length >= value.size()) return false;
    value.back() = 0;
  }
  const std::uint32_t keyFieldSize = GetKeyFieldSize(field);
  if (keyFieldSize + 1 > constantKey.size()) return false;
  constantKey.fill(0);
  constantKey[0] = 1;
  BuildFieldKey(field.FieldType, field.PhysicalSize, value,
                std::span<std::uint8_t>(constantKey).subspan(1, keyFieldSize), cursor_.locale_,
                cursor_.index_.CaseInsensitive && isString && !keepConstantCase);
  return true;
}

bool TCursorFiltering::BetweenKeyRange(std::int16_t fieldNumber, const TExpToken& lowest,
                                  const TExpToken& highest, TRecordsBitmap& result) {
  const TFieldDesc& field = cursor_.TableFieldDescByNumber(fieldNumber);
  const std::uint32_t keyFieldSize = GetKeyFieldSize(field);
  TKeyBuffer fromLow{};
  TKeyBuffer fromHigh{};
  TKeyBuffer toLow{};
  TKeyBuffer toHigh{};
  if (!ConstantKey(field, lowest, fromLow, false) || !ConstantKey(field, highest, toLow, false))
    return false;
  // Each bound is one run of keys (a descending index swaps their ends);
  // the records of both are those of the keys the two runs share, read in
  // one walk instead of two walks over the rest of the index.
  cursor_.BuildConditionRange(ocGreaterEqual, field.FieldType, false, false, fromLow, fromHigh, 0,
                      keyFieldSize);
  cursor_.BuildConditionRange(ocLessEqual, field.FieldType, false, false, toLow, toHigh, 0, keyFieldSize);
  const TKeyBuffer& low =
      cursor_.CompareKeys(fromLow.data(), toLow.data(), cursor_.keySize_) >= 0 ? fromLow : toLow;
  const TKeyBuffer& high =
      cursor_.CompareKeys(fromHigh.data(), toHigh.data(), cursor_.keySize_) <= 0 ? fromHigh : toHigh;
  KeyRangeToBitmap(std::span<const std::uint8_t>(low.data(), cursor_.keySize_),
                   std::span<const std::uint8_t>(high.data(), cursor_.keySize_), result);
  return true;
}

bool TCursorFiltering::ConditionKeyRange(std::int16_t fieldNumber, std::uint8_t code,
                                    const TExpToken& constant, TRecordsBitmap& result,
                                    std::uint32_t partialLength, bool keepConstantCase) {
  const TFieldDesc& field = cursor_.TableFieldDescByNumber(fieldNumber);
  TKeyBuffer constantKey{};
  if (!ConstantKey(field, constant, constantKey, keepConstantCase)) return false;
  const std::uint32_t keyFieldSize = GetKeyFieldSize(field);
  auto inclusive = [&](std::uint8_t op, bool keepNull, TRecordsBitmap& into) {
    TKeyBuffer low = constantKey;
    TKeyBuffer high{};
    cursor_.BuildConditionRange(op, field.FieldType, keepNull, false, low, high, partialLength,
                        keyFieldSize);
    KeyRangeToBitmap(std::span<const std::uint8_t>(low.data(), cursor_.keySize_),
                     std::span<const std::uint8_t>(high.data(), cursor_.keySize_), into);
  };
  auto range = [&](std::uint8_t op, bool keepNull, TRecordsBitmap& into) {
    if (!cursor_.StrictTextRangeByExclusion(field.FieldType, op)) {
      inclusive(op, keepNull, into);
      return;
    }
    TRecordsBitmap same;
    same.SetSize(into.Size());
    inclusive(op == ocGreater ? ocGreaterEqual : ocLessEqual, keepNull, into);
    inclusive(ocEqual, false, same);
    same.Invert();
    into.AndBitmap(same);
  };
  if (code == ocNotEqual) {
    // NULL <> value is TRUE in this language, so the NULL keys below the
    // value belong to the result.
    TRecordsBitmap above;
    above.SetSize(result.Size());
    range(ocLess, true, result);
    range(ocGreater, true, above);
    result.OrBitmap(above);
  } else {
    range(code, false, result);
  }
  return true;
}

void TCursorFiltering::BuildFilterBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool restricted) {
  if (bitmap.Size() == 0 || node == nullptr) return;
  if (!ReferencesColumns(node)) {
    EvaluateExpression(node, cursor_.currentRecord_.data(), &cursor_, cursor_.locale_,
                       &TDataCursor::GetFieldValueForEvaluation);
    const bool passes =
        !node->isNull && node->ValueCapacity() >= 2 && LoadLE<std::uint16_t>(node->Value()) != 0;
    if (!passes) {
      bitmap.ClearAll();
    } else if (!restricted) {
      bitmap.SetAll();
      ClearDeletedBits(bitmap);
    }
    return;
  }
  if (node->optimizeLevel != kOptimizeNone) {
    if (node->kind == etUnaryOperator && node->code == ocNot) {
      TRecordsBitmap operand;
      operand.SetSize(bitmap.Size());
      operand.SetAll();
      BuildFilterBitmap(operand, node->left, false);
      operand.Invert();
      ClearDeletedBits(operand);
      bitmap.AndBitmap(operand);
      return;
    }
    if (node->kind == etBinaryOperator && node->code == ocAnd) {
      // The right operand is only tried on what the left one left.
      BuildFilterBitmap(bitmap, node->left, true);
      BuildFilterBitmap(bitmap, node->right, true);
      return;
    }
    if (node->kind == etBinaryOperator && node->code == ocOr &&
        node->optimizeLevel == kOptimizeFull) {
      TRecordsBitmap left;
      left.Assign(bitmap);
      BuildFilterBitmap(left, node->left, restricted);
      TRecordsBitmap right;
      right.Assign(bitmap);
      BuildFilterBitmap(right, node->right, restricted);
      left.OrBitmap(right);
      bitmap.Assign(left);
      return;
    }
    if (node->optimizeLevel == kOptimizeFull && BuildCandidateBitmap(bitmap, *node)) return;
    // Key ranges hold only the records that are there.
    if (node->optimizeLevel == kOptimizeFull && BuildComparisonBitmap(bitmap, *node)) return;
  }
  EvaluateRecords(bitmap, node, nullptr, nullptr, restricted);
}

// ---- Record by record ----

bool TCursorFiltering::TestFilterRecord(TExpToken* tree, TFilterCallback* callback, void* userData,
                                   std::uint32_t recordNo, std::span<const std::uint8_t> record) {
  if (record.size() < cursor_.recordSize_) return false;
  if (callback != nullptr)
    return callback(userData, cursor_.recordSize_, record.data(), static_cast<std::int32_t>(recordNo));
  if (tree == nullptr) return true;
  EvaluateExpression(tree, record.data(), &cursor_, cursor_.locale_, &TDataCursor::GetFieldValueForEvaluation);
  return !tree->isNull && tree->ValueCapacity() >= 2 && LoadLE<std::uint16_t>(tree->Value()) != 0;
}

// Fewer than one record in sixteen to visit.
static bool SparseVisit(std::uint32_t toVisit, std::uint32_t slots) {
  return std::uint64_t{toVisit} * 16 < slots;
}

void TCursorFiltering::EvaluateRecords(TRecordsBitmap& bitmap, TExpToken* tree,
                                  TFilterCallback* callback, void* userData, bool restricted) {
  const auto countSlots = [&] {
    return std::min(bitmap.Size(), static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount()));
  };
  std::uint32_t slots = countSlots();
  if (!restricted) bitmap.SetAll();
  // What the scan started from: another session's change seen half-way
  // sends it back over the records it has judged already.
  TRecordsBitmap candidates;
  candidates.Assign(bitmap);
  const std::uint32_t toVisit = restricted ? bitmap.CountSet() : slots;
  const std::uint16_t lockCount =
      std::max<std::uint16_t>(cursor_.GetSession().Engine().TableMaxReadLockCount, 1);
  const std::uint32_t every = std::max<std::uint32_t>(1, toVisit / lockCount);
  // Reading ahead pays on a dense visit; on a few scattered candidates it
  // would read the whole file around them.
  const TReadDirection direction = SparseVisit(toVisit, slots) ? rdNone : rdForward;
  std::vector<std::uint8_t> record(cursor_.recordSize_, 0);
  std::uint32_t visited = 0;
  std::uint32_t recordNo = 0;
  const TScopedFlag judging(cursor_.judgingFilter_, true);
  // A dense visit reads its records in runs straight from the file into a
  // scratch area and judges them there: each is looked at once, and making
  // every one a cached buffer only to drop it a moment later cost more than
  // judging it. The run is read under the table's read lock like any window
  // of the cache, and is dropped when the cache is, or when the lock was
  // let go in between. A callback may change the table while it judges, so
  // its records come through the cache, where such a change shows.
  TDataFile& file = cursor_.Table().DataFile();
  const std::uint32_t length = std::max<std::uint32_t>(file.GetDiskBufferSize(), 1);
  constexpr std::uint32_t kRunBytes = 128 * 1024;
  std::vector<std::uint8_t> run;
  if (direction == rdForward && callback == nullptr)
    run.resize(std::size_t{std::max<std::uint32_t>(kRunBytes / length, 1)} * length);
  std::uint32_t runFirst = 0;
  std::uint32_t runCount = 0;
  std::uint64_t runDiscards = 0;
  const auto rewind = [&](std::uint32_t judgedUpTo) {
    for (std::uint32_t r = 1; r <= judgedUpTo && r <= candidates.Size(); ++r)
      if (candidates.IsSet(r)) bitmap.SetBit(r);
    slots = countSlots();
    recordNo = 0;
    runCount = 0;
  };
  while (bitmap.FindNext(recordNo)) {
    if (recordNo > slots) break;
    bool passes = false;
    try {
      if (!run.empty()) {
        if (runCount != 0 && file.GetDiscardCount() != runDiscards) runCount = 0;
        if (recordNo < runFirst || recordNo - runFirst >= runCount) {
          runCount = 0;
          const TDataFile::TRecordRun got =
              file.ReadRecordRun(&cursor_, recordNo, slots - recordNo + 1, run);
          if (!got.Success) {
            rewind(recordNo);
            continue;
          }
          runFirst = recordNo;
          runCount = got.Count;
          runDiscards = file.GetDiscardCount();
        }
      }
      TRecord* buffer = nullptr;
      std::span<const std::uint8_t> data;
      if (runCount != 0 && recordNo >= runFirst && recordNo - runFirst < runCount) {
        data = std::span<const std::uint8_t>(run).subspan(std::size_t{recordNo - runFirst} * length,
                                                          length);
      } else {
        buffer = cursor_.ReadRecord(static_cast<std::int32_t>(recordNo), true, direction);
        if (buffer == nullptr) {
          // The caches were reloaded: the table changed under the scan, and
          // this record is read again with the others.
          rewind(recordNo);
          continue;
        }
        data = buffer->Data();
      }
      // The condition reads the record where it lies: a cached buffer stays
      // pinned while it is judged. Only a record shorter than the cursor's
      // (a damaged file) is copied out and padded first.
      TScopeExit release([this, buffer] {
        if (buffer != nullptr) cursor_.ReleaseRecord(buffer);
      });
      if (data.size() < record.size()) {
        std::fill(record.begin(), record.end(), 0);
        std::copy_n(data.begin(), data.size(), record.begin());
        data = record;
      }
      passes = quarix::GetRecordStatus(data) != kRecordDeleted &&
               TestFilterRecord(tree, callback, userData, recordNo, data);
    } catch (const EQuarixEngineError& e) {
      // A record another session deleted under the scan does not pass.
      if (e.ErrorCode() != QUARIX_KEYORRECDELETED) throw;
    }
    if (!passes) bitmap.ClearBit(recordNo);
    if (filterScanMayYield_ && ++visited % every == 0 && cursor_.table_ != nullptr) {
      // Long scans let the writers of other sessions in now and then.
      cursor_.table_->YieldReadLock();
      runCount = 0;
      if (cursor_.testPointHook_) cursor_.testPointHook_(TCursorTestPoint::FilterScanGap);
      if (cursor_.table_->ReadLock()) rewind(recordNo);
    }
  }
}

void TCursorFiltering::ClearDeletedBits(TRecordsBitmap& bitmap) {
  const auto slots = static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount());
  const TReadDirection direction = SparseVisit(bitmap.CountSet(), slots) ? rdNone : rdForward;
  std::uint32_t recordNo = 0;
  while (bitmap.FindNext(recordNo)) {
    if (recordNo > slots) {
      bitmap.ClearBit(recordNo);
      continue;
    }
    TRecord* buffer = cursor_.ReadRecord(static_cast<std::int32_t>(recordNo), false, direction);
    if (buffer == nullptr) continue;
    const bool deleted = quarix::GetRecordStatus(buffer->Data()) == kRecordDeleted;
    cursor_.ReleaseRecord(buffer);
    if (deleted) bitmap.ClearBit(recordNo);
  }
}

}  // namespace quarix

namespace quarix {

TFilter* TLocalCursorBackend::FilterAdded(TFilter* filter, bool) { return filter; }

void TLocalCursorBackend::FilterChanging(TFilterChange, TFilter*) {}

}  // namespace quarix
