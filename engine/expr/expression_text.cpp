/*
 * Turns an expression tree back into SQL text by mutual recursion: Render asks Bare for a node's
 * own text and adds parentheses when the node binds more loosely than its place allows. Bare hands
 * predicates to PredicateText and functions to FunctionText, which render their operands through
 * Arg and so come back to Render. Callers pass the loosest level their position accepts, so
 * correct grouping depends on the level constants matching the grammar. The tree is only read, not
 * changed.
 */
#include "engine/expr/expression_text.h"

#include "platform/db/charset.h"
#include "engine/expr/builtin_functions.h"

namespace quarix {

namespace {

// Binding strength of each grammar level, loosest first.
constexpr int kOr = 1;
constexpr int kAnd = 2;
constexpr int kNot = 3;
constexpr int kPredicate = 4;
constexpr int kAdditive = 5;
constexpr int kMultiplicative = 6;
constexpr int kUnary = 7;
constexpr int kPrimary = 8;

int LevelOf(const TExpToken* n) {
  switch (n->kind) {
    case etUnaryOperator:
      return n->code == ocNot ? kNot : kUnary;
    case etBinaryOperator:
      switch (n->code) {
        case ocOr:
          return kOr;
        case ocAnd:
          return kAnd;
        case ocAdd:
        case ocSubtract:
          return kAdditive;
        case ocMultiply:
        case ocDivide:
        case fcMod:
          return kMultiplicative;
        default:
          // Comparison codes can also sit in binary nodes, as in the '=' that WrapBooleanValue
          // builds, and they bind like predicates.
          return kPredicate;
      }
    case etCompareOperator:
    case etExtendedOperator:
      return kPredicate;
    default:
      return kPrimary;
  }
}

int LevelOfStep(TArgumentLevel level) {
  switch (level) {
    case TArgumentLevel::Additive:
      return kAdditive;
    case TArgumentLevel::Primary:
      return kPrimary;
    default:
      return kOr;
  }
}

std::string Render(const TExpToken* n, int minLevel);

std::string Bare(const TExpToken* n);

// A node gets parentheses only when its level is below minLevel: a sum (5) under a product (6)
// becomes "(a + b)", while a product under a sum stays bare.
std::string Render(const TExpToken* n, int minLevel) {
  if (n == nullptr) return {};
  std::string s = Bare(n);
  if (LevelOf(n) < minLevel) return "(" + s + ")";
  return s;
}

std::string Arg(const TExpToken* n, std::size_t i, int level) {
  return Render(n->GetArgument(i), level);
}

std::string DataTypeText(const TExpToken* n) {
  const TSqlDataType* t = SqlDataTypeOf(n->type, n->subType);
  std::string s = t != nullptr ? std::string(t->name) : std::string();
  // Argument 0 is the value being cast; the length and scale follow it, and the scale is written
  // only when a length is present.
  if (n->GetArgument(1) != nullptr) {
    s += "(" + Arg(n, 1, kPrimary);
    if (n->GetArgument(2) != nullptr) s += "," + Arg(n, 2, kPrimary);
    s += ")";
  }
  return s;
}

std::string CaseText(const TExpToken* n) {
  const TExpToken* conditions = n->GetArgument(0);
  const TExpToken* results = n->GetArgument(1);
  std::string s = "CASE";
  const std::size_t count = conditions != nullptr ? conditions->arguments.size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    s += " WHEN " + Render(conditions->arguments[i], kOr);
    s += " THEN " + (results != nullptr ? Arg(results, i, kOr) : std::string());
  }
  // One result more than there are conditions is the ELSE branch: with two conditions it is
  // results[2].
  if (results != nullptr && results->arguments.size() > count) {
    s += " ELSE " + Arg(results, count, kOr);
  }
  return s + " END";
}

std::string FunctionText(const TExpToken* n) {
  if (n->code == fcCase) return CaseText(n);
  std::string s = n->text + "(";
  // This range test, like those for EXTRACT and the aggregates, relies on the codes being
  // consecutive.
  if (n->code >= fcTrimLeading && n->code <= fcTrimBoth) {
    if (SameTextFold(n->text, "TRIM")) {
      const char* word = n->code == fcTrimLeading    ? "LEADING"
                         : n->code == fcTrimTrailing ? "TRAILING"
                                                     : "BOTH";
      s += std::string(word) + " " + Arg(n, 0, kPrimary) + "," + Arg(n, 1, kAdditive);
    } else {
      // ALLTRIM, LTRIM and RTRIM name only the text; the blank is implied.
      s += Arg(n, 1, kAdditive);
    }
  } else if (n->code == fcCast) {
    s += Arg(n, 0, kOr) + "," + DataTypeText(n);
  } else if (n->code >= fcExtractYear && n->code <= fcExtractMSecond) {
    s += std::string(ExtractParts()[n->code - fcExtractYear]) + "," + Arg(n, 0, kAdditive);
  } else {
    // A custom function skips the name lookup, so its arguments take kOr, as do arguments beyond a
    // builtin's declared steps.
    const int index = n->code == fcCustom ? -1 : FindBuiltinFunction(n->text);
    const bool aggregate = n->code >= fcSum && n->code <= fcStdDev;
    for (std::size_t i = 0; i < n->arguments.size(); ++i) {
      int level = kOr;
      if (aggregate) {
        level = kAdditive;
      } else if (index >= 0) {
        const TBuiltinFunction& f = BuiltinFunctions()[static_cast<std::size_t>(index)];
        level = f.syntax == TFunctionSyntax::Rand ? kAdditive
                : i < std::size(f.steps)          ? LevelOfStep(f.steps[i].level)
                                                  : kOr;
      }
      if (i > 0) s += ",";
      s += Arg(n, i, level);
    }
  }
  return s + ")";
}

std::string PredicateText(const TExpToken* n) {
  // Operands at kAdditive put a nested comparison, NOT, AND or OR in parentheses, so an AND inside
  // a BETWEEN bound cannot be read as the one joining the bounds.
  std::string s = Arg(n, 0, kAdditive) + " " + n->text;
  switch (n->code) {
    case ocInList:
    case ocNotInList:
      s += " (";
      for (std::size_t i = 1; i < n->arguments.size(); ++i) {
        if (i > 1) s += " , ";
        s += Arg(n, i, kAdditive);
      }
      return s + ")";
    case ocBetween:
    case ocNotBetween:
      return s + " " + Arg(n, 1, kAdditive) + " AND " + Arg(n, 2, kAdditive);
    case ocInSelect:
    case ocNotInSelect: {
      const TExpToken* sub = n->GetArgument(1);
      return s + " (" + (sub != nullptr ? sub->text : std::string()) + ")";
    }
    default:  // LIKE, NOT LIKE
      s += " " + Arg(n, 1, kAdditive);
      if (n->GetArgument(2) != nullptr) s += " ESCAPE " + Arg(n, 2, kPrimary);
      return s;
  }
}

std::string Bare(const TExpToken* n) {
  switch (n->kind) {
    // NOT renders its operand at kPredicate, so NOT (a AND b) keeps its parentheses while NOT a =
    // b needs none.
    case etUnaryOperator:
      // A sign's text already holds its operand as written.
      if (n->code == ocNot) return n->text + " " + Render(n->left, kPredicate);
      return n->text;
    case etBinaryOperator:
    case etCompareOperator: {
      const int level = LevelOf(n);
      const bool comparison = level == kPredicate;
      // The left side may have the same level but the right must bind tighter, because operators
      // group to the left: a - b - c stays bare and a - (b - c) keeps its parentheses. A
      // comparison takes kAdditive on both sides, so a comparison nested in it is parenthesised.
      std::string s = Render(n->left, comparison ? kAdditive : level) + " " + n->text;
      // The NULL of IS [NOT] NULL and folded constants have no text.
      const std::string right = Render(n->right, comparison ? kAdditive : level + 1);
      if (!right.empty()) s += " " + right;
      return s;
    }
    case etExtendedOperator:
      return PredicateText(n);
    case etFunctionName:
      return FunctionText(n);
    default:
      return n->text;
  }
}

}  // namespace

std::string ExpressionToText(const TExpToken* tree) { return Render(tree, kOr); }

}  // namespace quarix
