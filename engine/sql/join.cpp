// The join object: splitting its condition between the join, the target's
// row condition and the WHERE clause, and the filter it keeps on the
// target's cursor with the owner side's values as linked constants.
#include "engine/sql/join.h"

#include <algorithm>
#include <array>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/sql/whole_numbers.h"

namespace quarix {

namespace {

void CollectTables(const TExpToken* node, std::set<TSourceTable*>& tables) {
  if (node == nullptr) return;
  if (node->kind == etColumnName) {
    if (TSourceTable* t = TableOfColumn(*node)) tables.insert(t);
    return;
  }
  CollectTables(node->left, tables);
  CollectTables(node->right, tables);
  for (const TExpToken* a : node->arguments) CollectTables(a, tables);
}

bool IsColumnOperand(const TExpToken* node) { return ReferencesColumns(node); }

bool IsAndOr(const TExpToken* n) {
  return n != nullptr && n->kind == etBinaryOperator && (n->code == ocAnd || n->code == ocOr);
}

bool IsNot(const TExpToken* n) {
  return n != nullptr && n->kind == etUnaryOperator && n->code == ocNot;
}

bool IsCaseList(const TExpToken* n) {
  return n != nullptr && n->kind == etFunctionName &&
         (n->code == fcCaseWhenList || n->code == fcCaseResultList);
}

TExpToken* CopyNode(const TExpToken& node) {
  auto* copy = new TExpToken();
  copy->Assign(node);
  copy->left = nullptr;
  copy->right = nullptr;
  copy->arguments.clear();
  copy->parent = nullptr;
  return copy;
}

void SetChild(TExpToken& parent, TExpToken*& slot, TExpToken* child) {
  slot = child;
  if (child != nullptr) child->parent = &parent;
}

}  // namespace

TSourceTable* TableOfColumn(const TExpToken& column) {
  if (column.kind != etColumnName || column.source == nullptr) return nullptr;
  if (column.source->SourceKind() != TExpressionSourceKind::SourceTable) return nullptr;
  return static_cast<TSourceTable*>(column.source);
}

std::set<TSourceTable*> TablesOfExpression(const TExpToken* tree) {
  std::set<TSourceTable*> tables;
  CollectTables(tree, tables);
  return tables;
}

const char* FilterLevelName(std::uint8_t level) {
  static const char* const kLevelNames[] = {"UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED"};
  return kLevelNames[std::min<std::uint8_t>(level, 2)];
}

std::string FilterStateWords(const TFilter& filter) {
  return std::string(filter.rewritten ? "has been rewritten and is " : "is ") +
         FilterLevelName(filter.optimizeLevel);
}

bool IsComparisonNode(const TExpToken* node) {
  return node != nullptr && (node->kind == etBinaryOperator || node->kind == etCompareOperator) &&
         node->code >= ocEqual && node->code <= ocLessEqual;
}

namespace {

// MixesTables and the tables of the node in one walk, so that a long
// AND/OR chain is judged in time linear in its length: judging each part
// by the tables of its own parts made an OR chain of a few hundred terms
// take seconds. Tables are left incomplete once the answer is true.
bool MixesAndCollect(const TExpToken* node, std::set<TSourceTable*>& tables) {
  if (node == nullptr) return false;
  if (node->kind == etColumnName || node->kind == etConstantValue) {
    CollectTables(node, tables);
    return false;
  }
  if (node->code == ocInSelect || node->code == ocNotInSelect) return true;
  std::vector<std::set<TSourceTable*>> sets;
  const auto part = [&](const TExpToken* p) {
    if (p == nullptr) return false;
    std::set<TSourceTable*> s;
    if (MixesAndCollect(p, s)) return true;
    if (!s.empty()) sets.push_back(std::move(s));
    return false;
  };
  if (part(node->left) || part(node->right)) return true;
  for (const TExpToken* a : node->arguments)
    if (part(a)) return true;
  const bool columnComparison =
      IsComparisonNode(node) && IsColumnOperand(node->left) && IsColumnOperand(node->right);
  // Sets that pairwise hold one another form a chain by inclusion, which
  // their order by size shows.
  std::sort(sets.begin(), sets.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size(); });
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!columnComparison && i > 0 &&
        !std::includes(sets[i].begin(), sets[i].end(), sets[i - 1].begin(), sets[i - 1].end()))
      return true;
    tables.insert(sets[i].begin(), sets[i].end());
  }
  return false;
}

}  // namespace

bool MixesTables(const TExpToken* node) {
  std::set<TSourceTable*> tables;
  return MixesAndCollect(node, tables);
}

bool ContainsJoinComparison(const TExpToken* node) {
  if (node == nullptr) return false;
  if (IsAndOr(node))
    return ContainsJoinComparison(node->left) || ContainsJoinComparison(node->right);
  if (IsNot(node)) return ContainsJoinComparison(node->left);
  if (!IsComparisonNode(node) || !IsColumnOperand(node->left) || !IsColumnOperand(node->right))
    return false;
  const auto l = TablesOfExpression(node->left);
  const auto r = TablesOfExpression(node->right);
  return l != r;
}

TJoin::TJoin(TSourceTable* owner, TSourceTable* target, TExpToken* condition, std::uint8_t kind)
    : Owner(owner),
      JoinKind(kind),
      Target(target),
      Condition(condition),
      Written(target != nullptr ? target->Position : 0) {}

TJoin::~TJoin() {
  try {
    DropFilter();
  } catch (...) {
    // The target's cursor may be failing already; its filters go with it.
  }
}

void TJoin::AddCondition(std::uint8_t kind, TExpToken* condition) {
  if (condition == nullptr) return;
  TExpToken* tree = Condition.release();
  AddAndCondition(tree, condition);
  Condition.reset(tree);
  JoinKind = kind;
}

namespace {

void ReverseAll(TExpToken* node) {
  if (node == nullptr) return;
  if (IsComparisonNode(node)) {
    ReverseComparison(node);
    return;
  }
  ReverseAll(node->left);
  ReverseAll(node->right);
  for (TExpToken* a : node->arguments) ReverseAll(a);
}

bool RefersTo(const TExpToken* node, const TSourceTable* table) {
  if (node == nullptr) return false;
  if (IsAndOr(node)) return RefersTo(node->left, table) || RefersTo(node->right, table);
  if (IsNot(node)) return RefersTo(node->left, table);
  if (!IsComparisonNode(node)) return false;
  const auto tables = TablesOfExpression(node);
  return tables.count(const_cast<TSourceTable*>(table)) != 0;
}

}  // namespace

void TJoin::ReverseComparisons() { ReverseAll(Condition.get()); }

bool TJoin::ReferencesTable(const TSourceTable* table) const {
  if (RefersTo(Condition.get(), table)) return true;
  for (const auto& join : Target->Joins)
    if (join->ReferencesTable(table)) return true;
  return false;
}

// ---- Splitting the condition ----

void TJoin::MoveToRowCondition(TExpToken*& slot) {
  TExpToken* node = slot;
  slot = nullptr;
  node->parent = nullptr;
  Target->AddRowCondition(node);
}

void TJoin::MoveToWhere(TExpToken*& slot) {
  TExpToken* node = slot;
  slot = nullptr;
  node->parent = nullptr;
  TDataQuery& query = *Owner->Query;
  TExpToken* where = query.Where.release();
  AddAndCondition(where, node);
  query.Where.reset(where);
  query.HasWhere = true;
}

void TJoin::SplitCondition(bool ownerMayBeMissing) {
  oneTablePartsToWhere_ = JoinKind == jkInner && !ownerMayBeMissing;
  TExpToken* root = Condition.release();
  if (root != nullptr) root->parent = nullptr;
  DistributeCondition(root, false);
  Condition.reset(root);
}

TSourceTable* TJoin::LastTableBelowTarget(const TExpToken* node) const {
  const std::set<TSourceTable*> named = TablesOfExpression(node);
  TSourceTable* last = nullptr;
  const auto visit = [&](const auto& self, const TSourceTable* table) -> void {
    for (const auto& join : table->Joins) {
      if (named.count(join->Target) != 0) last = join->Target;
      self(self, join->Target);
    }
  };
  visit(visit, Target);
  return last;
}

bool TJoin::DistributeCondition(TExpToken*& slot, bool belowOr, bool settled) {
  TExpToken* node = slot;
  if (node == nullptr) return false;
  // A part that reads a table joined below the target (a right outer join
  // turned around puts the tables of its ON condition there) can only be
  // judged once the tables below have their rows, or are missing: it is
  // checked on each of the target's joined rows.
  if (!settled && (!IsAndOr(node) || node->code != ocAnd)) {
    if (LastTableBelowTarget(node) != nullptr) {
      slot = nullptr;
      node->parent = nullptr;
      Target->AddSubtreeCondition(node);
      return true;
    }
  }
  const bool inner = oneTablePartsToWhere_;
  if (IsNot(node)) {
    if (!settled && MixesTables(node)) {
      MoveToRowCondition(slot);
      return true;
    }
    if (inner && !belowOr) {
      MoveToWhere(slot);
      return true;
    }
    if (DistributeCondition(node->left, belowOr, true)) {
      // The operand went away; what is left of the NOT says nothing.
      FreeExpression(slot);
      return true;
    }
    return false;
  }
  if (IsAndOr(node)) {
    if (node->code == ocOr && !settled) {
      if (MixesTables(node)) {
        MoveToRowCondition(slot);
        return true;
      }
      settled = true;
    }
    if (inner && !belowOr && !ContainsJoinComparison(node->left) &&
        !ContainsJoinComparison(node->right)) {
      MoveToWhere(slot);
      return true;
    }
    const bool childBelowOr = node->code == ocOr ? true : belowOr;
    const bool leftMoved = DistributeCondition(node->left, childBelowOr, settled);
    const bool rightMoved = DistributeCondition(node->right, childBelowOr, settled);
    if (leftMoved && rightMoved) {
      FreeExpression(slot);
      return true;
    }
    if (leftMoved || rightMoved) {
      TExpToken* kept = leftMoved ? node->right : node->left;
      (leftMoved ? node->right : node->left) = nullptr;
      kept->parent = node->parent;
      FreeExpression(slot);
      slot = kept;
    }
    return false;
  }
  if (IsComparisonNode(node) && IsColumnOperand(node->left) && IsColumnOperand(node->right)) {
    if (!settled && MixesTables(node)) {
      MoveToRowCondition(slot);
      return true;
    }
    return false;
  }
  const bool comparison = IsComparisonNode(node);
  if (comparison && !IsColumnOperand(node->left) && IsColumnOperand(node->right))
    ReverseComparison(node);
  const bool predicate =
      comparison || node->kind == etFunctionName || node->kind == etExtendedOperator;
  if (!predicate) return false;
  if (!settled && MixesTables(node)) {
    MoveToRowCondition(slot);
    return true;
  }
  if (inner && !belowOr) {
    MoveToWhere(slot);
    return true;
  }
  return false;
}

// ---- The filter ----

void TJoin::DropFilter() {
  if (rangeLaid_) {
    rangeLaid_ = false;
    if (Target->Cursor != nullptr && Target->Cursor->IsOpen()) {
      if (Target->Cursor->RangeActive()) Target->Cursor->ResetRange();
      Target->Cursor->SwitchToIndex(previousIndex_);
    }
  }
  keyed_ = -1;
  if (Filter == nullptr) return;
  TFilter* filter = Filter;
  Filter = nullptr;
  if (Target->Cursor != nullptr && Target->Cursor->IsOpen()) Target->Cursor->DropFilter(filter);
}

TExpToken* TJoin::LinkedConstant(const TExpToken& reference, TExpToken* expression) {
  TDataQuery& query = *Owner->Query;
  return FoldConstant(reference, expression, nullptr, query.LocaleId,
                      &TDataQuery::GetSourceColumnValue, &query);
}

TExpToken* TJoin::PrepareForTarget(TExpToken* node) {
  TDataQuery& query = *Owner->Query;
  return PrepareExpression(node, Target->Cursor.get(), &TDataCursor::GetFieldValueForEvaluation,
                           true, false, query.LocaleId);
}

TExpToken* TJoin::BuildFilterExpression(TExpToken* node) {
  if (node == nullptr) return nullptr;
  const std::set<TSourceTable*> tables = TablesOfExpression(node);
  // The condition and result lists of a CASE are no values of their own:
  // folded whole, the CASE would find neither its conditions nor its
  // results. Their items are built one by one.
  if (IsCaseList(node) && !tables.empty() && tables.count(Target) == 0) {
    TExpressionPtr copy(CopyNode(*node));
    for (TExpToken* a : node->arguments) {
      TExpToken* built = BuildFilterExpression(a);
      if (built != nullptr) built->parent = copy.get();
      copy->arguments.push_back(built);
    }
    return copy.release();
  }
  if (tables.empty()) return PrepareForTarget(node);
  if (tables.count(Target) == 0) return LinkedConstant(*node, node);
  if (tables.size() == 1) return PrepareForTarget(node);

  TExpressionPtr copy(CopyNode(*node));
  if (IsComparisonNode(node)) {
    TExpToken* targetSide = node->left;
    TExpToken* otherSide = node->right;
    if (TablesOfExpression(node->left).count(Target) == 0) {
      std::swap(targetSide, otherSide);
      MirrorComparison(copy.get());
    }
    const std::set<TSourceTable*> otherTables = TablesOfExpression(otherSide);
    if (otherTables.count(Target) == 0) {
      SetChild(*copy, copy->left, BuildFilterExpression(targetSide));
      SetChild(*copy, copy->right, LinkedConstant(*copy->left, otherSide));
      // UPPER or LOWER of a column on both sides: "=" and "<>" become the
      // compare operator without case, which a case-insensitive index
      // serves. That operator tells equal from different only, so an
      // ordering stays a plain comparison of the two folded texts.
      copy->caseInsensitive = (copy->code == ocEqual || copy->code == ocNotEqual) &&
                              IsCaseFunctionOfColumn(targetSide) &&
                              IsCaseFunctionOfColumn(otherSide) &&
                              targetSide->code == otherSide->code;
      if (copy->caseInsensitive) copy->kind = etCompareOperator;
      return copy.release();
    }
  }
  SetChild(*copy, copy->left, BuildFilterExpression(node->left));
  SetChild(*copy, copy->right, BuildFilterExpression(node->right));
  for (TExpToken* a : node->arguments) {
    TExpToken* built = BuildFilterExpression(a);
    if (built != nullptr) built->parent = copy.get();
    copy->arguments.push_back(built);
  }
  return copy.release();
}

bool TJoin::KeyedJoinUsable() {
  const TExpToken* node = Condition.get();
  TDataQuery& query = *Owner->Query;
  if (node == nullptr || query.IsPlanRequested() || !IsComparisonNode(node) ||
      node->code != ocEqual || node->caseInsensitive || node->compareLength != 0)
    return false;
  TDataCursor& cursor = *Target->Cursor;
  if (cursor.FilterCount() != 0 || cursor.RangeActive() || cursor.IsRemote()) return false;
  TExpToken* column = node->left;
  TExpToken* value = node->right;
  if (column == nullptr || value == nullptr) return false;
  if (column->kind != etColumnName || TableOfColumn(*column) != Target) std::swap(column, value);
  if (column->kind != etColumnName || TableOfColumn(*column) != Target) return false;
  if (TablesOfExpression(value).count(Target) != 0) return false;
  const TFieldDesc* field = cursor.FindTableFieldByNumber(column->fieldNumber);
  if (field == nullptr) return false;
  const bool date = field->FieldType == ftDate && value->type == ftDate;
  if (!date && (!IsWholeNumber(field->FieldType) || !IsWholeNumber(value->type))) return false;
  const TDataTable& data = cursor.Table();
  for (std::uint32_t slot = 0; slot <= data.GetIndexCount(); ++slot) {
    const TIndexDesc& desc = data.GetIndexDesc(slot);
    if (desc.FieldCount == 0 || desc.FieldNumbers[0] != column->fieldNumber || desc.Descending ||
        (!desc.DescendingFields.empty() && desc.DescendingFields[0] != 0))
      continue;
    previousIndex_ = cursor.GetIndexNo();
    pointSeek_ = desc.Unique && desc.FieldCount == 1;
    keyField_ = column->fieldNumber;
    keyFieldType_ = field->FieldType;
    keyValue_ = value;
    // A plain column of an earlier table, stored as the key is: its bytes
    // give the key straight from that table's row.
    keySource_ = nullptr;
    if (value->kind == etColumnName) {
      TSourceTable* source = TableOfColumn(*value);
      const TFieldDesc* from = source != nullptr && source->Cursor != nullptr
                                   ? source->Cursor->FindTableFieldByNumber(value->fieldNumber)
                                   : nullptr;
      const std::size_t size =
          from == nullptr ? 0 : (from->FieldType == ftDate ? 4 : WholeNumberSize(from->FieldType));
      if (from != nullptr && from->FieldType == value->type && size != 0 &&
          std::size_t{from->RecordOffset} + 1 + size <= source->Cursor->GetRecordSize()) {
        keySource_ = source;
        keySourceOffset_ = from->RecordOffset;
        keySourceEnd_ = from->RecordOffset + 1 + size;
      }
    }
    keyRecord_.assign(cursor.GetRecordSize(), 0);
    cursor.SwitchToIndex(static_cast<std::uint8_t>(slot));
    rangeLaid_ = true;
    return true;
  }
  return false;
}

bool TJoin::SeekByKey() {
  TDataQuery& query = *Owner->Query;
  TDataCursor& cursor = *Target->Cursor;
  std::int64_t value = 0;
  if (keySource_ != nullptr) {
    // As the evaluator reads a column: NULL where its table has no row.
    const std::vector<std::uint8_t>& row = keySource_->RecordBuffer;
    keyNull_ = !keySource_->HasRow || keySource_->RecordSize == 0 ||
               row.size() < keySource_->RecordSize || row.size() < keySourceEnd_ ||
               row[keySourceOffset_] == 0;
    if (!keyNull_) value = LoadWholeNumber(keyValue_->type, row.data() + keySourceOffset_ + 1);
  } else {
    EvaluateExpression(keyValue_, nullptr, &query, query.LocaleId,
                       &TDataQuery::GetSourceColumnValue);
    keyNull_ = keyValue_->isNull;
    if (!keyNull_) value = LoadWholeNumber(keyValue_->type, keyValue_->Value());
  }
  if (!keyNull_) {
    std::array<std::uint8_t, 8> bytes{};
    // A value the column cannot hold equals none of its keys.
    if (!StoreWholeNumber(keyFieldType_, value, bytes.data())) return false;
    keyValue64_ = LoadWholeNumber(keyFieldType_, bytes.data());
  }
  if (!pointSeek_) {
    BuildSeekRecord();
    cursor.SetRange(false, keyRecord_, 1, keyRecord_, 1);
  }
  return true;
}

void TJoin::BuildSeekRecord() {
  TDataCursor& cursor = *Target->Cursor;
  cursor.ClearRecordBuffer(keyRecord_);
  if (keyNull_) return;
  const TFieldDesc& field = cursor.TableFieldDescByNumber(keyField_);
  std::array<std::uint8_t, 8> bytes{};
  StoreWholeNumber(field.FieldType, keyValue64_, bytes.data());
  cursor.PutTableFieldValue(field.FieldNo, keyRecord_, bytes.data());
}

// Reading the whole target costs less than a seek for every few of its
// records (seeks read the table through its small cache in random order,
// the read goes through it once in file order), so it is read once the
// seeks of this run reach a sixteenth of its records; a target past
// 16 MiB keeps its seeks. Only a statement's read hold keeps the rows
// valid while it lasts: a statement that writes (which holds none) reads
// the table itself. Under a later hold, a later run of the statement
// included, the rows stay while the table's change counters are those
// they were read under: every write of this process moves them, and the
// hold reads them again from the files when another process committed.
const TPointRows* TJoin::PointRowsWorthReading() {
  constexpr std::uint32_t kFirstSeeks = 32;
  constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
  if (!Target->ReadHeld) return nullptr;
  if (pointHolds_ != Target->ReadHoldsTaken) {
    pointHolds_ = Target->ReadHoldsTaken;
    if (pointRows_.Loaded() && pointCounters_ == ChangeCountersOf(*Target->Cursor))
      return &pointRows_;
    pointRows_.Clear();
    pointSeeks_ = 0;
    pointRowsRefused_ = false;
  }
  if (pointRows_.Loaded()) return &pointRows_;
  if (pointRowsRefused_ || ++pointSeeks_ < kFirstSeeks) return nullptr;
  TDataCursor& cursor = *Target->Cursor;
  const std::int32_t records = cursor.GetRecordCount();
  if (records < 0 || std::uint64_t{pointSeeks_} * 16 < static_cast<std::uint64_t>(records))
    return nullptr;
  if (!pointRows_.Load(cursor, keyField_, kMaxBytes)) {
    pointRowsRefused_ = true;
    return nullptr;
  }
  pointCounters_ = ChangeCountersOf(cursor);
  return &pointRows_;
}

std::array<std::uintptr_t, 4> TJoin::ChangeCountersOf(const TDataCursor& cursor) {
  const TDataTable& table = cursor.Table();
  // The table object too: a cursor opened again may reach another one
  // whose counters happen to match.
  return {reinterpret_cast<std::uintptr_t>(&table), table.GetDataChangeCount(),
          table.GetIndexChangeCount(), table.GetBlobChangeCount()};
}

void TJoin::ApplyFilter() {
  if (Condition == nullptr) return;
  TDataQuery& query = *Owner->Query;
  TDataCursor& cursor = *Target->Cursor;
  if (Filter != nullptr) {
    cursor.UpdateFilter(Filter, &query, &TDataQuery::GetSourceColumnValue, query.LocaleId);
    return;
  }
  TExpressionPtr tree(BuildFilterExpression(Condition.get()));
  Filter = cursor.AddFilter(nullptr, nullptr, true, false, query.JoinOptimizeCosts, false, nullptr,
                            true, tree.get(), TFilterPlacement::Join);
  tree.release();
  if (query.IsPlanRequested()) AddFilterPlanLines();
  cursor.ActivateFilter(Filter);
}

void TJoin::AddFilterPlanLines() {
  TDataQuery& query = *Owner->Query;
  if (ContainsTextSearch(Condition.get()))
    query.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
        "any I/O costs");
  if (ContainsNot(Condition.get()))
    query.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
  query.AddPlanLine("The expression:");
  query.AddPlanLine(ExpressionToText(Condition.get()));
  std::string line = FilterStateWords(*Filter);
  if (query.JoinOptimizeCosts)
    line += " and is estimated to cost " + std::to_string(Filter->estimatedCost) +
            " bytes per candidate row";
  query.AddPlanLine(line);
  query.AddPlanLine("");
}

namespace {

// Grading looks at the form of the filter, not at the owner's row: the
// linked constants count as values even while no row is current.
void MarkLinkedConstantsKnown(TExpToken* node) {
  if (node == nullptr) return;
  if (node->kind == etConstantValue && node->foldedFrom != nullptr) node->isNull = false;
  MarkLinkedConstantsKnown(node->left);
  MarkLinkedConstantsKnown(node->right);
  for (TExpToken* a : node->arguments) MarkLinkedConstantsKnown(a);
}

}  // namespace

std::uint8_t TJoin::GradeFilter() {
  if (Condition == nullptr) return kOptimizeFull;
  TExpressionPtr tree(BuildFilterExpression(Condition.get()));
  MarkLinkedConstantsKnown(tree.get());
  // Graded as the cursor grades a new filter, inside its read access.
  TDataCursor& cursor = *Target->Cursor;
  TFilter* probe = cursor.AddFilter(nullptr, nullptr, true, false, false, false, nullptr, true,
                                    tree.release(), TFilterPlacement::Join);
  const std::uint8_t level = probe->optimizeLevel;
  cursor.DropFilter(probe);
  return level;
}

bool TJoin::Open(bool fromEnd) {
  if (keyed_ < 0 && Filter == nullptr) keyed_ = KeyedJoinUsable() ? 1 : 0;
  if (keyed_ == 1) {
    if (!SeekByKey()) {
      Target->NullExtend();
      return JoinKind == jkLeftOuter;
    }
    bool found = false;
    if (!pointSeek_) {
      found = fromEnd ? Target->LastJoined() : Target->FirstJoined();
    } else if (const TPointRows* rows = keyNull_ ? nullptr : PointRowsWorthReading()) {
      found = Target->FirstJoinedWith(rows->Find(keyValue64_), fromEnd);
    } else {
      BuildSeekRecord();
      found = Target->FirstJoinedAt(keyRecord_, fromEnd);
    }
    return found || JoinKind == jkLeftOuter;
  }
  ApplyFilter();
  if (Target->RowCondition != nullptr && !RowConditionNoted) {
    TDataQuery& query = *Owner->Query;
    if (query.IsPlanRequested()) {
      query.AddPlanLine("The expression:");
      query.AddPlanLine("");
      query.AddPlanLine(ExpressionToText(Target->RowCondition.get()));
      query.AddPlanLine("");
      query.AddPlanLine("is UN-OPTIMIZED");
      query.AddPlanLine("");
      RowConditionNoted = true;
    }
  }
  const bool found = fromEnd ? Target->LastJoined() : Target->FirstJoined();
  return found || JoinKind == jkLeftOuter;
}

}  // namespace quarix
