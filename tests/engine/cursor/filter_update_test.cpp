// Filters whose constants stand for values outside the table (another
// table's current row): recomputed in place, graded and estimated again;
// and where filters of each kind go among those already on the cursor.
#include <optional>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

namespace {

// The value an outside column holds; NULL when empty.
struct TOutside {
  // An empty optional and a stored 0 are different cases here: 0 is a real group of the table,
  // while empty matches no record.
  std::optional<std::int32_t> Value;
};

// Stands in for reading another table's row: the owner pointer must be a TOutside, and the record
// passed along is ignored.
void OutsideColumnValue(void* owner, const std::uint8_t* /*record*/, TExpToken& column) {
  const auto* outside = static_cast<TOutside*>(owner);
  column.type = ftInteger;
  column.SetValueSize(4);
  column.isNull = !outside->Value.has_value();
  // NULL still copies four zero bytes, so only isNull tells it apart from a real 0.
  const std::int32_t v = outside->Value.value_or(0);
  std::memcpy(column.Value(), &v, 4);
}

TExpToken* NewNode(TExpKind kind, TExpCode code = ocNone) {
  auto* node = new TExpToken();
  node->kind = kind;
  node->code = code;
  return node;
}

class FilterUpdateTest : public CursorTest {
 protected:
  // 600 is 66 * 9 + 6, so groups 1 to 6 hold 67 ids each and groups 0, 7 and 8 hold 66.
  static constexpr int kRecords = 600;

  void SetUp() override {
    CursorTest::SetUp();
    // The unnamed index orders by Id and PorGrupo by Grupo. The tests expecting full optimization
    // of a Grupo condition depend on PorGrupo.
    CreateTable("Lineas", MakeDefinition({{"Id", ftInteger}, {"Grupo", ftInteger}},
                                         {{"", {1}, true}, {"PorGrupo", {2}}}));
    cursor = Open("Lineas");
    for (int i = 1; i <= kRecords; ++i) {
      TRecordBuffer r(*cursor);
      r.Int("Id", i).Int("Grupo", i % 9);
      cursor->AppendRecord(r.Span(), false);
    }
  }

  // Grupo = <the outside value>, the constant linked to the expression
  // that gives it, as a join's filter holds it.
  TExpToken* GrupoEqualsOutside() {
    // The fixture keeps this node outside the tree because the constant stays linked to it. A
    // second call would destroy the column an earlier tree refers to.
    outsideColumn.reset(NewNode(etColumnName));
    outsideColumn->columnName = "Outer";
    outsideColumn->tableName = "o";
    outsideColumn->type = ftInteger;
    TExpToken* root = NewNode(etBinaryOperator, ocEqual);
    root->type = ftBoolean;
    root->left = NewNode(etColumnName);
    root->left->columnName = "Grupo";
    // The tree is built by hand, so this number must follow the field order in SetUp, where Grupo
    // is second.
    root->left->fieldNumber = 2;
    root->left->type = ftInteger;
    root->left->SetValueSize(4);
    // The callback and the outside value are handed over here, so a test sets outside.Value before
    // it builds the tree.
    root->right =
        FoldConstant(*root->left, outsideColumn.get(), nullptr, 0, &OutsideColumnValue, &outside);
    root->left->parent = root;
    root->right->parent = root;
    return root;
  }

  // Ids come back in the cursor's own order, unsorted, so comparing them with an ascending list
  // also checks the order of the walk.
  std::vector<std::int32_t> Visible() {
    std::vector<std::int32_t> ids;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == 0) ids.push_back(r.GetInt("Id"));
    return ids;
  }

  // The expected answer, worked out without the cursor: group 3 gives 3, 12, 21 and so on up to
  // 597.
  static std::vector<std::int32_t> IdsOfGroup(int group) {
    std::vector<std::int32_t> ids;
    for (int i = 1; i <= kRecords; ++i)
      if (i % 9 == group) ids.push_back(i);
    return ids;
  }

  std::unique_ptr<TDataCursor> cursor;
  TOutside outside;
  TExpressionPtr outsideColumn;
};

TEST_F(FilterUpdateTest, UpdateRecomputesLinkedConstantsAndKeepsTheFilter) {
  outside.Value = 3;
  TFilter* filter = cursor->AddFilter(nullptr, nullptr, true, false, true, false, nullptr, true,
                                      GrupoEqualsOutside(), TFilterPlacement::Join);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Visible(), IdsOfGroup(3));
  EXPECT_EQ(filter->optimizeLevel, kOptimizeFull);
  EXPECT_EQ(filter->estimatedRecords, static_cast<std::int32_t>(IdsOfGroup(3).size()));

  // The group sizes are 67, 66, 66 and 67, so the counts must change along with the ids. The
  // filter stays active throughout and is never activated again.
  for (const int group : {5, 0, 8, 3}) {
    outside.Value = group;
    cursor->UpdateFilter(filter, &outside, &OutsideColumnValue, 0);
    EXPECT_EQ(Visible(), IdsOfGroup(group)) << group;
    EXPECT_EQ(cursor->FilterCount(), 1u);
    EXPECT_EQ(cursor->GetFilter(0), filter);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(IdsOfGroup(group).size()));
  }

  // NULL equals nothing, whether or not an index answers it.
  outside.Value.reset();
  cursor->UpdateFilter(filter, &outside, &OutsideColumnValue, 0);
  EXPECT_TRUE(Visible().empty());
  // A value after NULL must bring the records back, so the constant cannot stay marked as NULL.
  outside.Value = 2;
  cursor->UpdateFilter(filter, &outside, &OutsideColumnValue, 0);
  EXPECT_EQ(Visible(), IdsOfGroup(2));
  EXPECT_EQ(filter->optimizeLevel, kOptimizeFull);
}

TEST_F(FilterUpdateTest, UpdatingAFilterNotOnTheCursorRaisesNoSuchFilter) {
  // Both cursors are on the same table, so only the filter's identity can show that it belongs
  // elsewhere.
  auto other = Open("Lineas");
  TFilter* foreign =
      other->AddFilter(nullptr, "Grupo = 1", false, false, true, false, nullptr, true, nullptr);
  try {
    cursor->UpdateFilter(foreign, &outside, &OutsideColumnValue, 0);
    FAIL() << "no error";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_NOSUCHFILTER);
  }
}

TEST_F(FilterUpdateTest, EstimatesFollowWhatTheIndexesServe) {
  // Costs are compared in bytes, and the product is taken in 64 bits.
  const std::int64_t readAll =
      std::int64_t{cursor->GetPhysicalRecordCount()} * cursor->GetRecordSize();
  TFilter* indexed =
      cursor->AddFilter(nullptr, "Grupo = 4", false, false, true, false, nullptr, true, nullptr);
  EXPECT_EQ(indexed->estimatedRecords, static_cast<std::int32_t>(IdsOfGroup(4).size()));
  EXPECT_GT(indexed->estimatedCost, 0);
  EXPECT_LT(indexed->estimatedCost, readAll);

  // Adding 0 keeps the meaning but hides the column from the index, so the estimate falls back to
  // all 600 records.
  TFilter* scanned = cursor->AddFilter(nullptr, "Grupo + 0 = 4", false, false, true, false, nullptr,
                                       true, nullptr);
  EXPECT_EQ(scanned->optimizeLevel, kOptimizeNone);
  EXPECT_EQ(scanned->estimatedRecords, kRecords);
  EXPECT_EQ(scanned->estimatedCost, readAll);

  // An AND keeps the smaller count; its unindexed side is decided only on
  // the records the indexed side leaves, so it costs reading those.
  TFilter* both = cursor->AddFilter(nullptr, "Id + 0 > 3 AND Grupo = 4", false, false, true, false,
                                    nullptr, true, nullptr);
  EXPECT_EQ(both->optimizeLevel, kOptimizePartial);
  EXPECT_EQ(both->estimatedRecords, indexed->estimatedRecords);
  // Group 4 has 67 records, so the extra cost is 67 times the record size.
  EXPECT_EQ(both->estimatedCost, indexed->estimatedCost + std::int64_t{indexed->estimatedRecords} *
                                                              cursor->GetRecordSize());
  // The text puts the unindexed side first, so the sides must change places for the index to
  // narrow the records.
  EXPECT_TRUE(both->reordered);
  // Two index-served sides of an OR read both ranges.
  TFilter* either = cursor->AddFilter(nullptr, "Grupo = 4 OR Grupo = 5", false, false, true, false,
                                      nullptr, true, nullptr);
  // No record is in both groups, so the counts simply add up: 67 + 67 = 134.
  EXPECT_EQ(either->estimatedRecords,
            static_cast<std::int32_t>(IdsOfGroup(4).size() + IdsOfGroup(5).size()));
  EXPECT_LT(either->estimatedCost, readAll);
}

TEST_F(FilterUpdateTest, WhereFiltersGoAheadOfJoinFiltersAndSubQueryFiltersLast) {
  const auto add = [&](const char* text, bool ordering, TFilterPlacement placement) {
    return cursor->AddFilter(nullptr, text, false, false, true, ordering, nullptr, true, nullptr,
                             placement);
  };
  TFilter* subQuery = add("Id > 0", false, TFilterPlacement::SubQuery);
  TFilter* join = add("Id > 1", false, TFilterPlacement::Join);
  // The ordering flag puts this one behind the later plain filter and second join, yet still ahead
  // of the subquery filter.
  TFilter* event = add("Id > 2", true, TFilterPlacement::ByOrderingFlag);
  TFilter* plain = add("Id > 3", false, TFilterPlacement::ByOrderingFlag);
  TFilter* where = add("Id > 4", false, TFilterPlacement::AheadOfJoins);
  TFilter* secondJoin = add("Id > 5", false, TFilterPlacement::Join);
  TFilter* secondWhere = add("Id > 6", false, TFilterPlacement::AheadOfJoins);

  // Filters of one placement keep the order they were added in, and the plain one lands between
  // the two joins because it came between them.
  const std::vector<TFilter*> expected{where,      secondWhere, join,    plain,
                                       secondJoin, event,       subQuery};
  // A wrong count stops the test here, before GetFilter is asked for a position that does not
  // exist.
  ASSERT_EQ(cursor->FilterCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(cursor->GetFilter(i), expected[i]) << i;
  // The cursor grades conditions but does not rewrite them.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FALSE(cursor->GetFilter(i)->rewritten);

  // A null filter activates all seven at once. The strictest, Id > 6, decides the result, so the
  // ids start at 7.
  cursor->ActivateFilter(nullptr);
  std::vector<std::int32_t> ids;
  for (int i = 7; i <= kRecords; ++i) ids.push_back(i);
  EXPECT_EQ(Visible(), ids);
}

}  // namespace

}  // namespace quarix
