// The select list prepared: "*" expanded into the tables' columns, every
// column bound to its table and typed, named uniquely, and the limits of
// the select list, ORDER BY, GROUP BY and DISTINCT checked.
#include <algorithm>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Turns a parsed select list into result columns that have a type, a source and a unique name,
// then checks the clauses that refer to them. PrepareResultColumns comes first: it fills
// ResultColumns and sets flags such as HasAggregateColumns and HasBlobColumns, which the grouping,
// ORDER BY, GROUP BY, DISTINCT and live-result checks read afterwards. Hidden aggregates travel in
// the same list behind the visible columns, so a visible column's number minus one is its index.
// Errors are raised through the verifier at the line and column of the offending item.
constexpr std::size_t kMaxResultColumns = 1024;
// The result's primary index holds the ORDER BY or grouping columns and
// RecordID in an index of 128 key fields.
constexpr std::size_t kMaxKeyColumns = 127;
constexpr std::size_t kMaxNameLength = 60;
// Sizes are clamped to this before they are narrowed to 16 bits; it is also the size given to
// strings that come without a usable one.
constexpr std::int32_t kMaxColumnSize = 513;

// Keeps the tail, not the head: "abcdef" with n = 4 gives "cdef". Shorter text is returned whole.
std::string LastChars(std::string_view text, std::size_t n) {
  return std::string(text.size() > n ? text.substr(text.size() - n) : text);
}

const char* AggregatePrefix(std::uint8_t kind) {
  switch (kind) {
    case akSum:
      return "Sum Of ";
    case akRunSum:
      return "Running Sum Of ";
    case akMin:
      return "Min Of ";
    case akMax:
      return "Max Of ";
    case akAvg:
      return "Average Of ";
    case akStdDev:
      return "StdDev Of ";
    case akCount:
      return "Count Of ";
    default:
      return "";
  }
}

// For an aggregate inside a larger expression the error is placed at the aggregate call, not at
// the start of the expression.
const TExpToken* Position(const TResultField& column) {
  if (column.AggregateCall != nullptr) return column.AggregateCall;
  return column.Expression.get();
}

}  // namespace

std::size_t TDataQuery::VisibleColumnCount() const {
  return static_cast<std::size_t>(std::count_if(ResultColumns.begin(), ResultColumns.end(),
                                                [](const auto& c) { return !c->HiddenAggregate; }));
}

// The alias wins over the base word, and without either the name is "Expression", or for an
// aggregate its prefix and "Expr", such as "Sum Of Expr". `index` is the column's own place in the
// list: only columns before it are searched for clashes, so names have to be given from first to
// last.
std::string TDataQuery::MakeColumnName(std::uint8_t aggregateKind, std::string_view alias,
                                       const std::string* baseWord, std::size_t index) const {
  std::string base;
  if (!alias.empty()) {
    base = LastChars(alias, kMaxNameLength);
  } else if (baseWord != nullptr) {
    base = AggregatePrefix(aggregateKind) + *baseWord;
  } else {
    base = aggregateKind == akNone ? "Expression"
                                   : AggregatePrefix(aggregateKind) + std::string("Expr");
  }
  const auto clashes = [&](const std::string& name) {
    // These two names are reserved, so a column called RecordID comes out as RecordID_1.
    if (SameTextFold(name, "RecordID") || SameTextFold(name, "RecordHash")) return true;
    for (std::size_t i = 0; i < index && i < ResultColumns.size(); ++i)
      if (SameTextFold(ResultColumns[i]->UniqueName, name)) return true;
    return false;
  };
  std::string name = base;
  // A second and third "Total" become "Total_1" and "Total_2". The suffix is always added to the
  // base, not to the last attempt, and the base gives up leading characters for it: 60 characters
  // with "_1" keep their last 58, with "_10" their last 57.
  for (int counter = 1; clashes(name); ++counter) {
    const std::string suffix = "_" + std::to_string(counter);
    const std::string kept = base.size() + suffix.size() > kMaxNameLength
                                 ? LastChars(base, kMaxNameLength - suffix.size())
                                 : base;
    name = kept + suffix;
  }
  return name;
}

void TDataQuery::PrepareResultColumns() {
  TExpressionVerifier& verifier = V();
  verifier.SetColumnCallback(this, &TDataQuery::BindSourceColumn);
  // Appended before any other step, so hidden aggregates are typed, numbered and named like the
  // rest, and at the end, so they do not shift the visible columns. The moved-from pointers left
  // behind are null, hence the clear.
  for (auto& hidden : HiddenAggregates) ResultColumns.push_back(std::move(hidden));
  HiddenAggregates.clear();

  // "*" and "t.*" become the tables' columns.
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& column : ResultColumns) {
    const TExpToken* e = column->Expression.get();
    // The aggregate test keeps an aggregate item out of the expansion; only a bare "*" or "t.*" is
    // replaced.
    const bool star = column->AggregateKind == akNone && e != nullptr && e->kind == etColumnName &&
                      e->columnName == "*";
    if (!star) {
      expanded.push_back(std::move(column));
      continue;
    }
    // One alias cannot name the several columns a star stands for, so an explicit one is an error,
    // placed at the alias when its token was kept.
    if (!column->AliasIsDefault) {
      const TExpToken* at = column->AliasExpression ? column->AliasExpression.get() : e;
      verifier.RaiseErrorAt(at->line, at->column,
                            "Invalid use of column correlation name " + column->Alias);
    }
    std::vector<TSourceTable*> tables;
    if (!e->tableName.empty()) {
      TSourceTable* t = FindSourceTable(e->tableName);
      if (t == nullptr) verifier.RaiseExpected(*e, "column name");
      tables.push_back(t);
    } else {
      for (auto& t : SourceTables) tables.push_back(t.get());
      // Sorts a list of pointers, so "*" follows the tables' Position while SourceTables keeps its
      // own order.
      std::stable_sort(
          tables.begin(), tables.end(),
          [](const TSourceTable* a, const TSourceTable* b) { return a->Position < b->Position; });
    }
    for (TSourceTable* t : tables) {
      std::vector<const TFieldDesc*> fields;
      // The helper fields of a result read as a source stay out of "*".
      for (int p = 1; p <= t->Cursor->Table().GetFieldCount(); ++p)
        if (!t->Cursor->GetTableFieldDesc(p).Excluded)
          fields.push_back(&t->Cursor->GetTableFieldDesc(p));
      // The loop above collects fields by their place in the cursor; the expansion follows
      // FieldNo, which may differ.
      std::stable_sort(fields.begin(), fields.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
        return a->FieldNo < b->FieldNo;
      });
      for (const TFieldDesc* f : fields) {
        const TFieldDesc& field = *f;
        auto item = std::make_unique<TResultField>(this);
        // Each field gets a column node as if it had been written out: "*" over a table with alias
        // c and fields ID and Name yields c.ID and c.Name. The alias keeps equal field names of
        // two tables apart, and the star's line and column give later errors a place in the text.
        TExpressionPtr node(new TExpToken());
        node->kind = etColumnName;
        node->columnName = field.Name;
        node->tableName = t->Alias;
        node->text = field.Name;
        node->line = e->line;
        node->column = e->column;
        item->Expression = std::move(node);
        item->TableQualifier = t->Alias;
        item->SetName(field.Name);
        item->ItemText = t->Alias + "." + field.Name;
        expanded.push_back(std::move(item));
      }
    }
  }
  ResultColumns = std::move(expanded);

  // Counted after the expansion, so a star weighs as many columns as it produced. Column 1024
  // still passes and the next visible one raises; hidden aggregates are not counted.
  std::size_t visible = 0;
  for (auto& column : ResultColumns) {
    if (column->HiddenAggregate) continue;
    if (++visible > kMaxResultColumns) {
      const TExpToken* at = Position(*column);
      verifier.RaiseErrorAt(
          at->line, at->column,
          "Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") exceeded");
    }
  }

  // Binding and typing.
  for (auto& column : ResultColumns) {
    TExpToken* e = column->Expression.get();
    if (e == nullptr) continue;
    // The aggregate is either a call inside the item's expression or the whole expression; null
    // means a plain item.
    TExpToken* call = column->AggregateCall != nullptr  ? column->AggregateCall
                      : column->AggregateKind != akNone ? e
                                                        : nullptr;
    TExpToken* argument = call != nullptr ? call->GetArgument(0) : nullptr;
    const bool countAll = column->CountAll;
    // Has to come before the reads below, which take type, size and scale from the verified nodes.
    if (!countAll) verifier.Verify(e, true, false);
    // Source describes what is read and result what is delivered: for SUM(Amount) the source is
    // Amount and the result is the call. A plain item uses its expression for both.
    const TExpToken& source = argument != nullptr && !countAll ? *argument : (call ? *call : *e);
    const TExpToken& result = call != nullptr ? *call : *e;
    column->SourceType = source.type;
    column->SourceSubType = source.subType;
    column->SourceSize = static_cast<std::uint16_t>(std::clamp(source.size, 0, kMaxColumnSize));
    column->SourceScale = source.scale;
    column->ResultType = result.type;
    column->ResultSubType = result.subType;
    std::int32_t size = std::clamp(result.size, 0, kMaxColumnSize);
    column->ResultScale = result.scale;
    if (column->ResultType == ftBlob) {
      HasBlobColumns = true;
      if (column->Calculated) HasCalculatedBlob = true;
    }
    // A string of size 0 or 1 is widened to 513, while one of size 20 keeps 20.
    if (column->ResultType == ftString && size <= 1) {
      size = kMaxColumnSize;
    } else if (column->ResultType == ftBytes || column->ResultType == ftVarBytes) {
      // Tests the unclamped size, so the error depends on what the expression really asks for. A
      // byte column of size 0 takes the full 512.
      if (result.size > 512)
        verifier.RaiseErrorAt(
            e->line, e->column,
            "Maximum field size (512) exceeded for column expression " + column->ItemText);
      if (size == 0) size = 512;
    } else if (column->ResultType == 0 && result.kind == etConstantValue && result.isNull) {
      // A bare NULL constant has no type that the result column could take.
      verifier.RaiseErrorAt(e->line, e->column, "Invalid column expression");
    }
    column->ResultSize = static_cast<std::uint16_t>(size);
    // COUNT(*) reads no column: its count is all there is to type.
    if (countAll) {
      column->SourceType = column->ResultType = ftInteger;
      column->SourceSubType = column->ResultSubType = fstNone;
      column->SourceSize = column->ResultSize = 0;
    }
  }

  // Binding to the tables, and names.
  const TResultField* firstAggregate = nullptr;
  std::uint16_t number = 0;
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    TResultField& column = *ResultColumns[i];
    const TExpToken* e = column.Expression.get();
    if (column.AggregateKind != akNone) {
      HasAggregateColumns = true;
      if (firstAggregate == nullptr && !column.HiddenAggregate) firstAggregate = &column;
    } else if (!(column.Calculated && e != nullptr && !ReferencesColumnsOutsideAggregates(e))) {
      HasNonAggregateColumns = true;
    }
    // An aggregate is bound through its argument, a plain item through its own expression. Only a
    // direct column reference gives a source field; for a computed one the two source members are
    // not touched here.
    const TExpToken* bound = column.AggregateCall != nullptr ? column.AggregateCall->GetArgument(0)
                             : column.AggregateKind != akNone && e != nullptr ? e->GetArgument(0)
                                                                              : e;
    if (column.CountAll) {
      // COUNT(*) names no column, so it is tied to field 1 of the first source table.
      column.SourceTable = GetFirstSourceTable();
      column.SourceFieldNumber = 1;
    } else if (bound != nullptr && bound->kind == etColumnName) {
      column.SourceTable = TableOfColumn(*bound);
      column.SourceFieldNumber = static_cast<std::uint16_t>(bound->fieldNumber);
    }
    if (column.SourceTable != nullptr) column.TableQualifier = column.SourceTable->Alias;
    column.ResultFieldNumber = ++number;
    // A default alias counts as none, so the name is built from the column name and an aggregate
    // over it gets its prefix, as in "Sum Of Amount".
    const std::string alias = column.AliasIsDefault ? std::string() : column.Alias;
    std::string word;
    const std::string* base = nullptr;
    if (column.CountAll) {
      word = "*";
      base = &word;
    } else if (!column.Calculated && !column.Name.empty()) {
      word = column.Name;
      base = &word;
    }
    column.UniqueName = MakeColumnName(column.AggregateKind, alias, base, i);
  }

  // Waits for the loop above, so every column, hidden ones included, is bound, numbered and named
  // by now.
  if (HasAggregateExpressions) ReplaceAggregatesByColumns();

  // SELECT Name, SUM(Amount) without GROUP BY raises at the SUM. SELECT SUM(Amount) alone passes,
  // and CheckGroupingWithoutGroupBy later makes it a single group.
  if (HasAggregateColumns && HasNonAggregateColumns && !HasGroupBy && firstAggregate != nullptr) {
    const TExpToken* at = Position(*firstAggregate);
    verifier.RaiseErrorAt(at->line, at->column,
                          "Invalid use of aggregate function(s), the necessary GROUP BY clause "
                          "is missing");
  }

  if (SubQueryRole == srInSubQuery && VisibleColumnCount() > 1) {
    std::size_t seen = 0;
    for (auto& column : ResultColumns) {
      if (column->HiddenAggregate || ++seen < 2) continue;
      const TExpToken* at = Position(*column);
      verifier.RaiseErrorAt(at->line, at->column,
                            "The number of columns in an IN sub-query cannot be more than 1");
    }
  }

  // Each operand must have its own result columns prepared already, since their types and flags
  // are compared here.
  for (auto& operand : SetOperands) {
    const std::size_t mine = VisibleColumnCount();
    const std::size_t theirs = operand->VisibleColumnCount();
    if (theirs != mine && theirs > 0) {
      std::vector<const TResultField*> columns;
      for (auto& c : operand->ResultColumns)
        if (!c->HiddenAggregate) columns.push_back(c.get());
      // Points at the operand's first surplus column, or at its last one when it has too few: 2
      // against 4 gives index 2, 4 against 2 gives index 1. The test for theirs > 0 keeps the
      // subtraction from wrapping.
      const TExpToken* at = Position(*columns[std::min(mine, theirs - 1)]);
      verifier.RaiseErrorAt(at->line, at->column,
                            "The number of columns in queries involved in a UNION, INTERSECT, or "
                            "EXCEPT operation must match");
    }
    {
      std::vector<const TResultField*> left;
      std::vector<const TResultField*> right;
      for (auto& c : ResultColumns)
        if (!c->HiddenAggregate) left.push_back(c.get());
      for (auto& c : operand->ResultColumns)
        if (!c->HiddenAggregate) right.push_back(c.get());
      for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        // Both sides are placed at the operand's column, where the
        // mismatch is reported whichever side the verifier names.
        const TExpToken* at = Position(*right[i]);
        // Temporary tokens carry the result types, which can differ from those of the expressions
        // after the size rules and COUNT(*) above.
        TExpToken a;
        TExpToken b;
        for (auto [token, column] : {std::pair{&a, left[i]}, std::pair{&b, right[i]}}) {
          token->kind = etColumnName;
          token->type = column->ResultType;
          token->subType = column->ResultSubType;
          token->size = column->ResultSize;
          token->scale = column->ResultScale;
          token->text = column->ItemText;
          token->line = at->line;
          token->column = at->column;
        }
        // When only the operand's column is a BLOB the two are swapped, so a BLOB is passed first
        // whichever side it is on.
        if (a.type == ftBlob || b.type != ftBlob)
          verifier.CheckOperandTypes(a, b, true);
        else
          verifier.CheckOperandTypes(b, a, true);
      }
    }
    // Without ALL these operations eliminate duplicate rows, which requires comparing the columns;
    // the ALL forms may carry BLOBs.
    const bool withoutAll = operand->SetOperation == soUnion ||
                            operand->SetOperation == soIntersect ||
                            operand->SetOperation == soExcept;
    if (withoutAll && (HasBlobColumns || operand->HasBlobColumns)) {
      for (auto& c : operand->ResultColumns) {
        if (c->ResultType != ftBlob) continue;
        const TExpToken* at = Position(*c);
        verifier.RaiseErrorAt(at->line, at->column,
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                              "without the ALL clause on queries containing BLOB columns");
      }
    }
  }
}

// Relies on the flags set by PrepareResultColumns and is meaningless before it. A list of
// constants alone is no group, because no aggregate was seen.
bool TDataQuery::IsSingleGroup() const { return HasAggregateColumns && !HasNonAggregateColumns; }

void TDataQuery::CheckGroupingWithoutGroupBy() {
  if (HasGroupBy) return;
  // Tested before the implicit group is set, so HAVING needs a written GROUP BY even when the
  // select list holds only aggregates.
  if (HavingGiven && Having != nullptr)
    V().RaiseErrorAfter(*Having, "A GROUP BY clause must exist in order to use the HAVING clause");
  // The GroupBy list stays empty; the flag alone marks the whole result as one group, and
  // CanBeLive then refuses it.
  if (IsSingleGroup()) HasGroupBy = true;
}

// Returns a zero-based index, the first match winning, or -1. Without a correlation name either
// the column's name or its unique name matches; with one, the table qualifier and the plain name
// must both match.
int TDataQuery::FindResultColumn(bool aggregatesToo, std::string_view columnName,
                                 std::string_view correlationName) const {
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    const TResultField& c = *ResultColumns[i];
    if (c.HiddenAggregate) continue;
    // CheckKeyItems asks without aggregates, so there an aggregate can be reached by its number
    // but not by its name.
    if (!aggregatesToo && c.AggregateKind != akNone) continue;
    const bool match =
        correlationName.empty()
            ? SameTextFold(c.Name, columnName) || SameTextFold(c.UniqueName, columnName)
            : SameTextFold(c.TableQualifier, correlationName) && SameTextFold(c.Name, columnName);
    if (match) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// ORDER BY and GROUP BY items alike: a column number or a column name.
template <typename TItem>
void CheckKeyItems(TDataQuery& q, std::vector<std::unique_ptr<TItem>>& items,
                   const std::string& clause, TExpressionVerifier& verifier) {
  const std::size_t visible = q.VisibleColumnCount();
  for (std::size_t i = 0; i < items.size(); ++i) {
    TItem& item = *items[i];
    const TExpToken* e = item.Expression.get();
    const std::int32_t line = e != nullptr ? e->line : 0;
    const std::int32_t col = e != nullptr ? e->column : 0;
    // The 127th item passes and the 128th raises.
    if (i >= kMaxKeyColumns)
      verifier.RaiseErrorAt(line, col,
                            "Maximum number of " + clause + " columns (" +
                                std::to_string(kMaxKeyColumns) + ") exceeded");
    bool byNumber = item.Name.empty();
    int index = -1;
    if (byNumber) {
      // Numbers run from 1 to the visible count, so a hidden aggregate cannot be picked: with 3
      // visible columns, 3 gives index 2 and 4 raises.
      if (item.ColumnNumber < 1 || static_cast<std::size_t>(item.ColumnNumber) > visible)
        verifier.RaiseExpected(*e, "column number");
      index = item.ColumnNumber - 1;
    } else {
      index = q.FindResultColumn(false, item.Name, item.TableQualifier);
      // A qualified name that matched no table qualifier is tried again by name alone, which also
      // lets it match a unique name.
      if (index < 0) index = q.FindResultColumn(false, item.Name, "");
      if (index < 0) verifier.RaiseExpected(*e, "column name");
      // From here on both forms carry a column number, so later steps need not look the name up
      // again.
      item.ColumnNumber = index + 1;
    }
    if (q.ResultColumns[static_cast<std::size_t>(index)]->ResultType == ftBlob)
      verifier.RaiseErrorAt(line, col,
                            "Invalid " + clause + " BLOB column " + (byNumber ? "number" : "name"));
  }
}

}  // namespace

// Needs the prepared columns, as names, numbers and types are all checked against them;
// CheckGroupBy does too.
void TDataQuery::CheckOrderBy() { CheckKeyItems(*this, OrderBy, "ORDER BY", V()); }

void TDataQuery::CheckGroupBy() { CheckKeyItems(*this, GroupBy, "GROUP BY", V()); }

void TDataQuery::CheckDistinct() {
  std::size_t visible = 0;
  for (auto& column : ResultColumns) {
    if (column->HiddenAggregate) continue;
    const TExpToken* at = Position(*column);
    if (++visible > kMaxResultColumns)
      V().RaiseErrorAt(at->line, at->column,
                       "Maximum number of DISTINCT columns (" + std::to_string(kMaxResultColumns) +
                           ") exceeded");
    // DISTINCT covers every visible column, so a single visible BLOB rules it out, while hidden
    // aggregates are passed over.
    if (column->ResultType == ftBlob)
      V().RaiseErrorAt(at->line, at->column, "Invalid DISTINCT BLOB column");
  }
}

}  // namespace quarix

namespace quarix {

// LiveRequested is only a wish: one failed condition is enough to refuse it. The flags must be
// final, so this belongs after the select list, grouping and ordering have been prepared.
bool TDataQuery::CanBeLive() const {
  if (!LiveRequested || !TargetTable.empty() || Distinct) return false;
  if (HasJoins || SourceTables.size() != 1) return false;
  if (HasGroupBy || HasAggregateColumns || HavingGiven) return false;
  // An ORDER BY is acceptable only when it is marked as served and sorts by no calculated column.
  if (HasOrderBy && (!OrderByServed || OrderByCalculated)) return false;
  // A negative TopCount means that no row limit was given; TOP 0 already refuses a live result.
  if (HasCalculatedBlob || TopCount >= 0 || !SetOperands.empty() || !SubQueries.empty())
    return false;
  switch (SubQueryRole) {
    case srInSubQuery:
      return !HasCalculatedColumns;
    case srInsertSelect: {
      const TDataQuery* insert = ParentQuery;
      // Without a parent or a target table there is nothing to collide with.
      if (insert == nullptr || insert->SourceTables.empty()) return true;
      const TSourceTable& target = *insert->SourceTables.front();
      const TSourceTable& source = *SourceTables.front();
      // Refuses a source that is the insert's own target, because reading it live could meet the
      // rows being added. Both names must match, ignoring case: the same table name in another
      // database stays eligible.
      return !(SameTextFold(target.DatabaseName, source.DatabaseName) &&
               SameTextFold(target.TableName, source.TableName));
    }
    default:
      return true;
  }
}

}  // namespace quarix
