/*
 * Writes expression trees to bytes, reads them back and expects equal trees, then damages the
 * bytes and expects the reader to refuse them. Parse builds the trees from kTexts, and ReadError
 * turns the outcome of a read into a code, 0 meaning success. The last test renumbers node kinds
 * in place to the legacy values and back.
 */
#include "engine/expr/expression_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace quarix {
namespace {

TExpressionPtr Parse(const std::string& text) {
  TExpressionParser parser;
  parser.SetText(text);
  // ParseExpression starts from the current token, so the first one has to be loaded beforehand.
  parser.NextToken();
  return TExpressionPtr(parser.ParseExpression(pfAggregates | pfPredicates | pfStar));
}

// Adds up the record sizes of a tree by walking left, right and the arguments. The result equals
// the written size only if the records follow each other with nothing between them.
std::size_t SumOfRecords(const TExpToken* t) {
  if (t == nullptr) return 0;
  std::size_t n = t->RecordSize() + SumOfRecords(t->left) + SumOfRecords(t->right);
  for (const TExpToken* a : t->arguments) n += SumOfRecords(a);
  return n;
}

// CutTreesAreRefusedWithoutLeaks picks its text by index 3, so the order matters.
const char* const kTexts[] = {
    "a = 1 AND NOT (b LIKE 'x%' OR c IS NULL)",
    "-x * (y + 2.5) / 3 >= LENGTH(UPPER(z))",
    "d BETWEEN 1 AND 10 AND e NOT IN ('a', 'b', '')",
    "CASE WHEN a > 1 THEN 'big' ELSE SUBSTRING(s FROM 2 FOR 3) END = 'x'",
    "COUNT(*) + SUM(a)",
    "CAST(a AS DECIMAL(10, 2)) <> NULL",
};

TEST(ExpressionWire, ParsedTreesRoundTrip) {
  for (const char* text : kTexts) {
    auto tree = Parse(text);
    std::vector<std::uint8_t> buffer;
    const std::size_t size = WriteExpression(tree.get(), buffer);
    EXPECT_EQ(size, buffer.size()) << text;
    EXPECT_EQ(size, SumOfRecords(tree.get())) << text;
    TExpToken* read = nullptr;
    EXPECT_EQ(ReadExpression(buffer, read), size) << text;
    // The reader hands over ownership of the tree, and the smart pointer frees it.
    TExpressionPtr back(read);
    EXPECT_TRUE(SameExpression(tree.get(), back.get())) << text;
  }
}

TEST(ExpressionWire, EmptyTreesAndBuffers) {
  // Starts with content, to show that writing a null tree clears the buffer instead of leaving old
  // bytes.
  std::vector<std::uint8_t> buffer{1, 2, 3};
  EXPECT_EQ(WriteExpression(nullptr, buffer), 0u);
  EXPECT_TRUE(buffer.empty());
  TExpToken sentinel;
  // Empty input must leave the pointer alone. The address of a real token tells that apart from
  // setting it to null.
  TExpToken* tree = &sentinel;
  EXPECT_EQ(ReadExpression({}, tree), 0u);
  EXPECT_EQ(tree, &sentinel);
}

TErrorCode ReadError(std::span<const std::uint8_t> bytes) {
  TExpToken* tree = nullptr;
  try {
    ReadExpression(bytes, tree);
  } catch (const EQuarixEngineError& e) {
    // A failed read must not hand out a partly built tree, which nobody would free.
    EXPECT_EQ(tree, nullptr);
    return e.ErrorCode();
  }
  TExpressionPtr owned(tree);
  return 0;
}

TEST(ExpressionWire, CutTreesAreRefusedWithoutLeaks) {
  auto tree = Parse(kTexts[3]);
  std::vector<std::uint8_t> buffer;
  WriteExpression(tree.get(), buffer);
  // Starts at 1 because zero bytes are valid input and give no error.
  for (std::size_t n = 1; n < buffer.size(); ++n)
    EXPECT_EQ(ReadError(std::span(buffer).first(n)), QUARIX_REMOTEINVREQUEST) << n;
  EXPECT_EQ(ReadError(buffer), 0);
}

TEST(ExpressionWire, PositionsMustMatchTheLayout) {
  auto tree = Parse("a + b");
  std::vector<std::uint8_t> buffer;
  WriteExpression(tree.get(), buffer);
  // Point the root's right sub-tree at its left one: a loop in disguise.
  const std::int32_t left = tree->leftPosition;
  std::size_t at = tree->RecordSize() - 4 * 8 + 4;  // right position item's value
  // Altogether -32 + 4 + 8, which is 20 bytes before the end of the root's record.
  at += 8;
  std::int32_t right = 0;
  std::memcpy(&right, &buffer[at], 4);
  // Proves that the offset hits the right position before it is overwritten; after a layout change
  // the patch would otherwise damage some other field.
  ASSERT_EQ(right, tree->rightPosition);
  std::memcpy(&buffer[at], &left, 4);
  EXPECT_EQ(ReadError(buffer), QUARIX_REMOTEINVREQUEST);
}

TEST(ExpressionWire, DeepTreesAreRefused) {
  TExpressionPtr chain(new TExpToken);
  chain->kind = etColumnName;
  chain->columnName = "a";
  // With the column at the bottom, the chain is kMaxExpressionHeight + 6 nodes high.
  for (int i = 0; i < kMaxExpressionHeight + 5; ++i) {
    auto* n = new TExpToken;
    n->kind = etUnaryOperator;
    n->code = ocNot;
    // Ownership moves into the new node first, so the reset on the next line finds an empty
    // pointer and deletes nothing.
    n->left = chain.release();
    chain.reset(n);
  }
  std::vector<std::uint8_t> buffer;
  // Writing a tree this deep succeeds; the height limit is enforced by the reader.
  WriteExpression(chain.get(), buffer);
  EXPECT_EQ(ReadError(buffer), QUARIX_REMOTEINVREQUEST);
}

// Collects kinds parent first, then left, right and arguments. In a chain of single children that
// is simply the order from the top down.
void CollectKinds(const TExpToken* t, std::vector<int>& kinds) {
  if (t == nullptr) return;
  kinds.push_back(t->kind);
  CollectKinds(t->left, kinds);
  CollectKinds(t->right, kinds);
  for (const TExpToken* a : t->arguments) CollectKinds(a, kinds);
}

TEST(ExpressionWire, LegacyKindNumbering) {
  // One node of every kind, nested so that each one has children to renumber
  // before it.
  const int kCurrent[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Matched with kCurrent by index. Old and new values overlap: 5 becomes 4 while 4 becomes 12, so
  // a node renumbered twice would end up as 12.
  const int kLegacy[] = {1, 2, 3, 12, 4, 5, 6, 10};
  TExpressionPtr tree(new TExpToken);
  tree->kind = 8;
  TExpToken* at = tree.get();
  for (int i = 0; i < 7; ++i) {
    auto* child = new TExpToken;
    child->kind = static_cast<TExpKind>(kCurrent[i]);
    child->parent = at;
    // Alternates between arguments and left, so the renumbering has to follow both kinds of link.
    if (i % 2 == 0)
      at->arguments.push_back(child);
    else
      at->left = child;
    at = child;
  }
  ExpressionKindsToLegacy(tree.get());
  std::vector<int> kinds;
  CollectKinds(tree.get(), kinds);
  ASSERT_EQ(kinds.size(), 8u);
  EXPECT_EQ(kinds[0], 10);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(kinds[i + 1], kLegacy[i]) << "kind " << kCurrent[i];
  ExpressionKindsFromLegacy(tree.get());
  kinds.clear();
  CollectKinds(tree.get(), kinds);
  EXPECT_EQ(kinds[0], 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(kinds[i + 1], kCurrent[i]);

  for (const char* text : kTexts) {
    auto parsed = Parse(text);
    TExpressionPtr copy(CopyExpression(parsed.get()));
    ExpressionKindsToLegacy(parsed.get());
    // Holds only because each text contains a node whose kind differs between the numberings;
    // kinds 1 to 3 are the same in both.
    EXPECT_FALSE(SameExpression(parsed.get(), copy.get())) << text;
    ExpressionKindsFromLegacy(parsed.get());
    EXPECT_TRUE(SameExpression(parsed.get(), copy.get())) << text;
  }
  ExpressionKindsToLegacy(nullptr);
  ExpressionKindsFromLegacy(nullptr);
}

}  // namespace
}  // namespace quarix
