// The grammar half of TExpressionParser: recursive descent over the tokens,
// one function per precedence level. Every level holds what it has built in
// an owning handle, so an error frees the partial tree on its way out.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/os/path_routines.h"
#include "engine/core/util/scope_exit.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

namespace {

// These values only pick a case in ParseLevel; ParseFunction maps the argument levels of the
// function table onto them.
constexpr int kLevelExpression = 1;
constexpr int kLevelAdditive = 2;
constexpr int kLevelPrimary = 3;

// Control characters count as blanks too, and a string of nothing but blanks gives an empty one.
// The unsigned casts keep bytes from 0x80 up from comparing as negative and being cut off.
std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Copies the description of the type but not the value, so the source must still be held by the
// caller at this point.
void TakeTypeOf(TExpToken* node, const TExpToken* from) {
  node->type = from->type;
  node->subType = from->subType;
  node->SetValueSize(from->size);
  node->scale = from->scale;
}

// The child leaves its handle and belongs to the node from here on. Its place in the list is the
// order of the calls, and that position is the argument's meaning.
void Adopt(TExpToken* node, TExpressionPtr child) { node->arguments.push_back(child.release()); }

}  // namespace

// Counts how deep ParsePrimaryLevel is inside itself. Parentheses, function arguments and CASE
// branches all recurse through that function, so one guard there bounds the stack they use.
class TExpressionParser::TNestingGuard {
 public:
  explicit TNestingGuard(TExpressionParser& parser) : parser_(parser) {
    if (!RoomForNesting(++parser_.nesting_)) {
      // A constructor that throws gets no destructor call, so the count has to be taken back by
      // hand before the error is raised.
      --parser_.nesting_;
      parser_.RaiseNestedTooDeeply();
    }
  }
  ~TNestingGuard() { --parser_.nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TExpressionParser& parser_;
};

// Common frame of the three public entry points. Parameter markers met while parsing are only
// collected; the owner hears of them once the outermost call has a complete tree, in the order
// they were parsed.
template <typename F>
TExpToken* TExpressionParser::Entry(F&& parse) {
  // ParseSubQueryArgument hands this parser to the owner, which can come back through a public
  // entry while an outer one is still running. Only the call that finds the counter at zero may
  // settle the markers.
  const bool outermost = entries_ == 0;
  ++entries_;
  TExpressionPtr result;
  try {
    result.reset(parse());
  } catch (...) {
    --entries_;
    // The markers point into the tree that is being freed by this error, so they must not survive
    // into the next parse.
    if (outermost) pendingParameters_.clear();
    throw;
  }
  --entries_;
  if (outermost) {
    // The list is emptied before the owner is called, so the member holds nothing from this parse
    // while AddParameter runs. Without an owner the markers are simply dropped.
    auto markers = std::move(pendingParameters_);
    pendingParameters_.clear();
    if (owner_ != nullptr) {
      for (TExpToken* m : markers) owner_->AddParameter(m);
    }
  }
  return result.release();
}

TExpToken* TExpressionParser::ParseExpression(TParseFlags flags) {
  return Entry([&] { return ParseOr(flags); });
}

TExpToken* TExpressionParser::ParseAdditive(TParseFlags flags) {
  return Entry([&] { return ParseAdditiveLevel(flags); });
}

TExpToken* TExpressionParser::ParsePrimary(TParseFlags flags) {
  return Entry([&] { return ParsePrimaryLevel(flags); });
}

// Rejects a star used as an operand. A qualified star also has "*" as its column name, so both
// forms are caught. The operator levels call this for the left side, which was parsed before an
// operator was in sight; the right side is parsed without pfStar instead.
void TExpressionParser::CheckNotStar(const TExpToken* node) const {
  if (node != nullptr && node->kind == etColumnName && node->columnName == "*") {
    RaiseMessage("Invalid expression " + node->text + " found in " + context, node->line,
                 node->column);
  }
}

// Sets the node's height to one more than its highest child, so children must be attached and
// sealed first. The nesting guard does not see long chains: a + b + c + d is built by a loop, yet
// each plus puts one more level on the tree. The limit here catches those.
void TExpressionParser::Seal(TExpToken* node) const {
  std::int32_t h = 0;
  if (node->left != nullptr) h = std::max(h, node->left->height);
  if (node->right != nullptr) h = std::max(h, node->right->height);
  for (const TExpToken* a : node->arguments) {
    if (a != nullptr) h = std::max(h, a->height);
  }
  node->height = h + 1;
  if (node->height > kMaxExpressionHeight) RaiseNestedTooDeeply();
}

// Any level other than the first two falls through to a primary.
TExpToken* TExpressionParser::ParseLevel(int level, TParseFlags flags) {
  switch (level) {
    case kLevelExpression:
      return ParseOr(flags);
    case kLevelAdditive:
      return ParseAdditiveLevel(flags);
    default:
      return ParsePrimaryLevel(flags);
  }
}

// The loop makes the operator left-associative: a OR b OR c becomes (a OR b) OR c. The same
// pattern serves AND and the arithmetic levels.
TExpToken* TExpressionParser::ParseOr(TParseFlags flags) {
  TExpressionPtr left(ParseAnd(flags));
  while (IsKeyword("OR")) {
    CheckNotStar(left.get());
    // The start must be saved before NextToken moves on, since NewSpanToken needs it to place the
    // node in the source.
    const TPosition at = token_;
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = ocOr;
    node->type = ftBoolean;
    // The left side stays in its handle until the right side has parsed, so an error in between
    // frees it.
    node->right = ParseAnd(flags & ~pfStar);
    node->left = left.release();
    Seal(node.get());
    left = std::move(node);
  }
  return left.release();
}

// Operands of OR are parsed here, which is what makes AND bind tighter: a OR b AND c becomes a OR
// (b AND c).
TExpToken* TExpressionParser::ParseAnd(TParseFlags flags) {
  TExpressionPtr left(ParseNot(flags));
  while (IsKeyword("AND")) {
    CheckNotStar(left.get());
    const TPosition at = token_;
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = ocAnd;
    node->type = ftBoolean;
    node->right = ParseNot(flags & ~pfStar);
    node->left = left.release();
    Seal(node.get());
    left = std::move(node);
  }
  return left.release();
}

// The operand is a whole predicate, so NOT a = b negates the comparison, while NOT a AND b negates
// only a.
TExpToken* TExpressionParser::ParseNot(TParseFlags flags) {
  if (!IsKeyword("NOT")) return ParsePredicate(flags);
  const TPosition at = token_;
  NextToken();
  TExpressionPtr node(NewSpanToken(at));
  node->kind = etUnaryOperator;
  node->code = ocNot;
  node->type = ftBoolean;
  node->left = ParsePredicate(flags & ~pfStar);
  Seal(node.get());
  return node.release();
}

// Reads an additive expression and at most one comparison or word predicate after it. Comparisons
// do not chain: in a = b = c the second sign is left for the caller. Plain comparisons need no
// flag, while LIKE, BETWEEN, IN and IS need pfPredicates.
TExpToken* TExpressionParser::ParsePredicate(TParseFlags flags) {
  TExpressionPtr left(ParseAdditiveLevel(flags));
  // Taken after the left operand, so this is the position of the operator and not of the whole
  // predicate.
  const TPosition at = token_;
  const TParseFlags operandFlags = flags & ~pfStar;

  TExpCode code = ocNone;
  if (TokenIs('=')) {
    NextToken();
    code = ocEqual;
  } else if (TokenIs('<')) {
    NextToken();
    // The second character is a token of its own and is tried here: < followed by > is not equal,
    // followed by = is less or equal, and otherwise the sign stands alone. Not equal may also be
    // written with the two signs swapped, as the next branch shows.
    code = SkipIf('>') ? ocNotEqual : SkipIf('=') ? ocLessEqual : ocLess;
  } else if (TokenIs('>')) {
    NextToken();
    code = SkipIf('<') ? ocNotEqual : SkipIf('=') ? ocGreaterEqual : ocGreater;
  }
  if (code != ocNone) {
    CheckNotStar(left.get());
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = code;
    node->type = ftBoolean;
    node->right = ParseAdditiveLevel(operandFlags);
    node->left = left.release();
    Seal(node.get());
    return node.release();
  }

  if (!IsKeyword("NOT") && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN") &&
      !IsKeyword("IS")) {
    // No operator follows, so the operand goes up unchanged; a star can pass this way, which
    // COUNT(*) relies on.
    return left.release();
  }
  if ((flags & pfPredicates) == 0) RaiseInvalidExpression();
  CheckNotStar(left.get());

  // IS NULL becomes an equality with a NULL constant and IS NOT NULL an inequality, the same
  // operator codes that x = NULL and x <> NULL produce.
  if (IsKeyword("IS")) {
    NextToken();
    code = ocEqual;
    if (IsKeyword("NOT")) {
      NextToken();
      if (!IsKeyword("NULL")) RaiseExpected("NULL");
      code = ocNotEqual;
    } else if (!IsKeyword("NULL")) {
      RaiseExpected("NULL or NOT");
    }
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = code;
    node->type = ftBoolean;
    // The NULL is implied by the operator's own words, so it has no text.
    auto* null = new TExpToken();
    null->kind = etConstantValue;
    null->isNull = true;
    null->line = node->line;
    null->column = node->column;
    null->query = currentQuery;
    node->right = null;
    node->left = left.release();
    Seal(node.get());
    return node.release();
  }

  // This NOT stands after the left operand, as in x NOT LIKE y; a leading NOT was already taken by
  // ParseNot. It must be followed by one of the three words below, so x NOT IS NULL is an error.
  const bool negated = IsKeyword("NOT");
  if (negated) {
    NextToken();
    if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN")) {
      RaiseExpected("expression");
    }
  }
  // Both words are tested before the token is skipped; if neither matched, the operator is IN.
  const bool like = IsKeyword("LIKE");
  const bool between = IsKeyword("BETWEEN");
  NextToken();
  TExpressionPtr node(NewSpanToken(at));
  // Extended operators keep their operands in the argument list instead of left and right, with
  // the tested value first. LIKE adds the pattern and perhaps the escape, BETWEEN the lower and
  // upper bound, IN the list items or one subquery argument.
  node->kind = etExtendedOperator;
  node->type = ftBoolean;
  Adopt(node.get(), std::move(left));
  if (like) {
    node->code = negated ? ocNotLike : ocLike;
    Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(operandFlags)));
    if (IsKeyword("ESCAPE")) {
      NextToken();
      Adopt(node.get(), TExpressionPtr(ParsePrimaryLevel(operandFlags)));
    }
  } else if (between) {
    node->code = negated ? ocNotBetween : ocBetween;
    // The bounds are additive expressions, which stop at AND. In x BETWEEN 1 AND 5 AND y the first
    // AND therefore separates the bounds and the second is left for ParseAnd.
    Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(operandFlags)));
    ExpectKeyword("AND");
    NextToken();
    Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(operandFlags)));
  } else {
    SkipExpected('(');
    if (IsKeyword("SELECT")) {
      node->code = negated ? ocNotInSelect : ocInSelect;
      ParseSubQueryArgument(node.get(), flags);
    } else {
      node->code = negated ? ocNotInList : ocInList;
      // At least one item is required; an empty pair of parentheses fails in this call.
      Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(operandFlags)));
      while (SkipIf(',')) Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(operandFlags)));
    }
    SkipExpected(')');
  }
  Seal(node.get());
  return node.release();
}

// The subquery is represented by a column node whose query field points at the object the owner
// created. The opening parenthesis is already read and the closing one is left to ParsePredicate.
void TExpressionParser::ParseSubQueryArgument(TExpToken* predicate, TParseFlags flags) {
  if ((flags & pfSubQueries) == 0) RaiseInvalidExpression();
  void* subQuery = owner_ != nullptr ? owner_->CreateSubQuery(currentQuery) : nullptr;
  // Without an SQL engine behind the owner there is nothing to run it.
  if (subQuery == nullptr) RaiseInvalidExpression();
  auto* arg = new TExpToken();
  arg->kind = etColumnName;
  arg->line = token_.line;
  arg->column = ColumnOf(token_);
  arg->query = subQuery;
  // Attached before the subquery is parsed, so an error inside it frees this node together with
  // the predicate.
  predicate->arguments.push_back(arg);

  void* parentQuery = currentQuery;
  // While the owner parses, nodes made by this parser must carry the inner query. The restore is
  // armed before the switch and also runs when ParseSubQuery throws, so the outer expression goes
  // on with its own query.
  TScopeExit restore([this, parentQuery] { currentQuery = parentQuery; });
  currentQuery = subQuery;
  arg->text = owner_->ParseSubQuery(subQuery, parentQuery, *this);
}

// Left-associative, which matters for subtraction: 10 - 4 - 3 is (10 - 4) - 3 = 3. Multiplicative
// operands make * and / bind tighter.
TExpToken* TExpressionParser::ParseAdditiveLevel(TParseFlags flags) {
  TExpressionPtr left(ParseMultiplicative(flags));
  for (;;) {
    TExpCode code;
    if (TokenIs('+') || TokenIs('|')) {
      code = ocAdd;
    } else if (TokenIs('-')) {
      code = ocSubtract;
    } else {
      break;
    }
    CheckNotStar(left.get());
    const TPosition at = token_;
    const bool concat = TokenIs('|');
    NextToken();
    // The concatenation sign arrives as two separate tokens, and a single bar is an error. It
    // shares its code with plus, so the tree does not tell the two apart by code.
    if (concat) SkipExpected('|');
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = code;
    // The type comes from the left operand alone, as the right one is not parsed yet, and it must
    // be copied before left is released below.
    TakeTypeOf(node.get(), left.get());
    node->right = ParseMultiplicative(flags & ~pfStar);
    node->left = left.release();
    Seal(node.get());
    left = std::move(node);
  }
  return left.release();
}

TExpToken* TExpressionParser::ParseMultiplicative(TParseFlags flags) {
  TExpressionPtr left(ParseUnary(flags));
  for (;;) {
    TExpCode code;
    if (TokenIs('*')) {
      code = ocMultiply;
    } else if (TokenIs('/')) {
      code = ocDivide;
    } else if (IsKeyword("MOD")) {
      // MOD used between two operands is a binary operator node, although its code comes from the
      // function codes.
      code = fcMod;
    } else {
      break;
    }
    CheckNotStar(left.get());
    const TPosition at = token_;
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etBinaryOperator;
    node->code = code;
    TakeTypeOf(node.get(), left.get());
    node->right = ParseUnary(flags & ~pfStar);
    node->left = left.release();
    Seal(node.get());
    left = std::move(node);
  }
  return left.release();
}

// The sign takes a single primary, so -a * b is (-a) * b. A second sign directly after the first
// is no primary and fails; it needs parentheses, as in -(-a).
TExpToken* TExpressionParser::ParseUnary(TParseFlags flags) {
  if (!TokenIs('+') && !TokenIs('-')) return ParsePrimaryLevel(flags);
  const TPosition at = token_;
  const TExpCode code = TokenIs('-') ? ocNegate : ocUnaryPlus;
  NextToken();
  TExpressionPtr operand(ParsePrimaryLevel(flags & ~pfStar));
  // The node's text spans the sign and its operand as written.
  TExpressionPtr node(NewSpanToken(at));
  node->kind = etUnaryOperator;
  node->code = code;
  TakeTypeOf(node.get(), operand.get());
  node->left = operand.release();
  Seal(node.get());
  return node.release();
}

// Reads one operand without any operator around it. Each case that needs the token's text or value
// fetches it before NextToken replaces the token.
TExpToken* TExpressionParser::ParsePrimaryLevel(TParseFlags flags) {
  TNestingGuard guard(*this);
  const TPosition at = token_;
  switch (tokenType_) {
    case ttIdentifier:
      return ParseIdentifier(flags);
    case ttBracketName:
    case ttQuotedName:
      return ParseColumn(flags);
    case ttString: {
      const std::string value = GetTokenValue();
      NextToken();
      TExpressionPtr node(NewSpanToken(at));
      node->kind = etConstantValue;
      // An empty string literal becomes a NULL constant, not a string of length zero.
      if (value.empty()) {
        node->isNull = true;
      } else {
        node->SetStringValue(value);
      }
      return node.release();
    }
    case ttCharCode:
      return ParseCharCode();
    case ttInteger:
    case ttFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses leave no node of their own, only the shape of the tree. The star is switched
      // off inside them, so COUNT((*)) is rejected.
      TExpressionPtr inner(ParseOr(flags & ~pfStar));
      SkipExpected(')');
      return inner.release();
    }
    case '*': {
      if ((flags & pfStar) == 0) RaiseInvalidExpression();
      NextToken();
      TExpressionPtr node(NewSpanToken(at));
      node->kind = etColumnName;
      node->columnName = "*";
      return node.release();
    }
    case '?': {
      if ((flags & pfParameters) == 0) RaiseInvalidExpression();
      NextToken();
      TExpressionPtr node(NewSpanToken(at));
      node->kind = etConstantValue;
      node->isNull = true;
      // The node starts as NULL and stays owned by the tree; the list only borrows the pointer
      // until Entry passes it to the owner.
      pendingParameters_.push_back(node.get());
      return node.release();
    }
    default:
      RaiseExpected("expression");
  }
}

// Picks the narrowest of three types that holds the literal: 2147483647 is a 32-bit integer,
// 2147483648 a 64-bit one, and 9223372036854775808 overflows that and is read again as a double.
TExpToken* TExpressionParser::ParseNumber() {
  const std::string s = GetTokenText();
  const char* first = s.data();
  const char* last = s.data() + s.size();
  const TPosition at = token_;
  TExpressionPtr node(new TExpToken());
  bool done = false;
  if (tokenType_ == ttInteger) {
    std::int64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc() && r.ptr == last) {
      if (v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max()) {
        node->SetInt32Value(static_cast<std::int32_t>(v));
      } else {
        node->SetInt64Value(v);
      }
      done = true;
    }
  }
  if (!done) {
    double d = 0;
    const auto r = std::from_chars(first, last, d, std::chars_format::general);
    // The whole token must be consumed and the result finite, so a literal beyond the range of a
    // double is an error and not infinity.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
      RaiseExpected("numeric expression");
    }
    node->SetFloatValue(d);
  }
  NextToken();
  TExpressionPtr made(NewSpanToken(at));
  // The value was built in a scratch node because the final node can only be made after NextToken,
  // while errors should be raised with the number still current.
  made->AssignValue(*node);
  made->kind = etConstantValue;
  return made.release();
}

// The first character of the token is a prefix and is dropped. One to three digits up to 255 give
// a string of that single byte: 65 gives "A", 256 is an error. Minus one marks whatever could not
// be read.
TExpToken* TExpressionParser::ParseCharCode() {
  const std::string digits = GetTokenText().substr(1);
  int code = -1;
  if (!digits.empty() && digits.size() <= 3) {
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) code = -1;
  }
  if (code < 0 || code > 255) RaiseExpected("character constant");
  const TPosition at = token_;
  NextToken();
  TExpressionPtr node(NewSpanToken(at));
  node->kind = etConstantValue;
  node->SetStringValue(std::string(1, static_cast<char>(code)));
  return node.release();
}

// The order of the tests decides what a name means: aggregate, built-in function, TRUE, FALSE or
// NULL, custom function, and last a column. A column that shares one of these names must be
// written in brackets or quotes, as those tokens go straight to ParseColumn.
TExpToken* TExpressionParser::ParseIdentifier(TParseFlags flags) {
  const std::string name = GetTokenText();
  const TPosition at = token_;

  if (const TExpCode aggregate = AggregateCode(name); aggregate != ocNone) {
    if ((flags & pfAggregates) == 0) RaiseInvalidExpression();
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etFunctionName;
    node->code = aggregate;
    SkipExpected('(');
    // COUNT alone may take a star; the other aggregates lose the flag even if the caller allowed
    // it.
    const TParseFlags argFlags = aggregate == fcCount ? (flags | pfStar) : (flags & ~pfStar);
    Adopt(node.get(), TExpressionPtr(ParseAdditiveLevel(argFlags)));
    SkipExpected(')');
    Seal(node.get());
    return node.release();
  }

  if (const int index = FindBuiltinFunction(name); index >= 0) return ParseFunction(flags, index);

  if (IsKeyword("TRUE") || IsKeyword("FALSE") || IsKeyword("NULL")) {
    // Both tests look at the current token, so they have to come before NextToken.
    const bool isNull = IsKeyword("NULL");
    const bool value = IsKeyword("TRUE");
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etConstantValue;
    if (isNull) {
      node->isNull = true;
    } else {
      node->SetBooleanValue(value);
    }
    return node.release();
  }

  TCustomFunctionInfo info;
  if (customFunctions != nullptr && customFunctions->FindCustomFunction(name, info)) {
    NextToken();
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etFunctionName;
    node->code = fcCustom;
    node->type = info.resultType;
    node->subType = info.resultSubType;
    // A negative result size from the registration is treated as zero.
    node->SetValueSize(std::max<std::int32_t>(info.resultSize, 0));
    SkipExpected('(');
    // The registered count is exact: too few arguments fail at the missing comma, too many at the
    // closing parenthesis. With a count of zero the empty parentheses are still required.
    for (std::int32_t i = 0; i < info.argumentCount; ++i) {
      if (i > 0) SkipExpected(',');
      Adopt(node.get(), TExpressionPtr(ParseOr(flags & ~pfStar)));
    }
    SkipExpected(')');
    Seal(node.get());
    return node.release();
  }

  return ParseColumn(flags);
}

// Reads name or table.name, where the part after the dot may be a star if pfStar is set. Callers
// come here with a name as the current token, so the first part is not checked again.
TExpToken* TExpressionParser::ParseColumn(TParseFlags flags) {
  const TPosition at = token_;
  const std::string first = TrimBlanks(GetTokenValue());
  NextToken();
  if (!TokenIs('.')) {
    TExpressionPtr node(NewSpanToken(at));
    node->kind = etColumnName;
    node->columnName = first;
    return node.release();
  }
  if ((flags & pfQualifiedNames) == 0) RaiseInvalidExpression();
  NextToken();
  std::string second;
  if (IsIdentifierToken()) {
    second = TrimBlanks(GetTokenValue());
  } else if (TokenIs('*')) {
    if ((flags & pfStar) == 0) RaiseInvalidExpression();
    second = "*";
  } else {
    RaiseExpected("identifier");
  }
  NextToken();
  TExpressionPtr node(NewSpanToken(at));
  node->kind = etColumnName;
  // Whether the first name is a table is known only after the dot, so the extraction happens here
  // and not when it is read.
  node->tableName = ExtractTableName(first, dataExtension);
  node->columnName = second;
  return node.release();
}

// Lets one call accept both spellings of a function, such as CAST(x AS type) and CAST(x, type). An
// empty word means that only the comma will do, and the error text follows suit.
void TExpressionParser::SkipKeywordOrComma(std::string_view word) {
  if (SkipIfKeywordOrComma(word)) return;
  if (word.empty()) RaiseExpectedChar(',');
  RaiseExpected(std::string(word) + " or ,");
}

bool TExpressionParser::SkipIfKeywordOrComma(std::string_view word) {
  if ((!word.empty() && IsKeyword(word)) || TokenIs(',')) {
    NextToken();
    return true;
  }
  return false;
}

// Builds the node from its entry in the function table, then reads the arguments in the form the
// entry's syntax names. Some forms replace the code or type taken from the table.
TExpToken* TExpressionParser::ParseFunction(TParseFlags flags, int index) {
  const TBuiltinFunction& f = BuiltinFunctions()[static_cast<std::size_t>(index)];
  const TPosition at = token_;
  NextToken();
  TExpressionPtr node(NewSpanToken(at));
  node->kind = etFunctionName;
  node->code = f.code;
  node->type = f.type;
  if (f.size > 0) node->SetValueSize(f.size);
  // A star is never passed on to the arguments. Predicates can be switched on here even where the
  // caller did not allow them, and the flag then reaches everything nested inside.
  TParseFlags argFlags = flags & ~pfStar;
  if (f.predicatesAllowed) argFlags |= pfPredicates;
  TExpToken* n = node.get();

  switch (f.syntax) {
    case TFunctionSyntax::Arguments: {
      SkipExpected('(');
      for (std::size_t i = 0; i < std::size(f.steps); ++i) {
        const TArgumentStep& step = f.steps[i];
        // The steps end at the first None or at the end of the array, whichever comes first.
        if (step.level == TArgumentLevel::None) break;
        if (i > 0) {
          if (step.optional) {
            // The first optional argument whose separator is missing ends the list, so later ones
            // cannot be given without it.
            if (!SkipIfKeywordOrComma(step.separator)) break;
          } else {
            SkipKeywordOrComma(step.separator);
          }
        }
        const int level = step.level == TArgumentLevel::Expression ? kLevelExpression
                          : step.level == TArgumentLevel::Additive ? kLevelAdditive
                                                                   : kLevelPrimary;
        Adopt(n, TExpressionPtr(ParseLevel(level, argFlags)));
      }
      SkipExpected(')');
      break;
    }
    case TFunctionSyntax::OptionalEmpty:
      if (SkipIf('(')) SkipExpected(')');
      break;
    case TFunctionSyntax::Rand:
      // Three forms are accepted: no parentheses, empty ones, or one argument with the word RANGE
      // before it if wanted.
      if (SkipIf('(')) {
        if (!TokenIs(')')) {
          if (IsKeyword("RANGE")) NextToken();
          Adopt(n, TExpressionPtr(ParseAdditiveLevel(argFlags)));
        }
        SkipExpected(')');
      }
      break;
    case TFunctionSyntax::Cast:
      SkipExpected('(');
      Adopt(n, TExpressionPtr(ParseOr(argFlags)));
      SkipKeywordOrComma("AS");
      // The value to convert is argument 0; the type's precision or length goes into the slots
      // after it, and the node's type is overwritten.
      ParseDataType(n, flags, false);
      SkipExpected(')');
      break;
    case TFunctionSyntax::Trim:
      // One of the three words is required and replaces the table's code. Argument 0 holds the
      // characters to trim and argument 1 the source.
      SkipExpected('(');
      if (IsKeyword("LEADING")) {
        n->code = fcTrimLeading;
      } else if (IsKeyword("TRAILING")) {
        n->code = fcTrimTrailing;
      } else if (IsKeyword("BOTH")) {
        n->code = fcTrimBoth;
      } else {
        RaiseExpected("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      Adopt(n, TExpressionPtr(ParsePrimaryLevel(argFlags)));
      SkipKeywordOrComma("FROM");
      Adopt(n, TExpressionPtr(ParseAdditiveLevel(argFlags)));
      SkipExpected(')');
      break;
    case TFunctionSyntax::ShortTrim: {
      SkipExpected('(');
      // A blank constant is supplied as argument 0, so the node has the same argument layout as
      // the long form of TRIM.
      TExpressionPtr blank(new TExpToken());
      blank->kind = etConstantValue;
      blank->text = "' '";
      blank->line = n->line;
      blank->column = n->column;
      blank->query = currentQuery;
      blank->SetStringValue(" ");
      Adopt(n, std::move(blank));
      Adopt(n, TExpressionPtr(ParseAdditiveLevel(argFlags)));
      SkipExpected(')');
      break;
    }
    case TFunctionSyntax::Extract: {
      SkipExpected('(');
      const auto parts = ExtractParts();
      std::size_t part = 0;
      while (part < parts.size() && !IsKeyword(parts[part])) ++part;
      if (part == parts.size()) {
        RaiseExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      }
      // The part's index is added to the first extract code, so the names in ExtractParts must
      // stay in the order of those codes: index 0 is fcExtractYear, index 2 the code two above it.
      n->code = static_cast<TExpCode>(fcExtractYear + part);
      NextToken();
      SkipKeywordOrComma("FROM");
      Adopt(n, TExpressionPtr(ParseAdditiveLevel(argFlags)));
      SkipExpected(')');
      break;
    }
    case TFunctionSyntax::Case:
      ParseCase(n, argFlags);
      break;
    case TFunctionSyntax::Coalesce:
      SkipExpected('(');
      Adopt(n, TExpressionPtr(ParseOr(argFlags)));
      while (SkipIf(',')) Adopt(n, TExpressionPtr(ParseOr(argFlags)));
      SkipExpected(')');
      break;
  }
  // Sealing comes last because the height depends on the arguments attached above.
  Seal(n);
  return node.release();
}

// Fills the caller's node with two lists: argument 0 has the conditions, argument 1 the results.
// Result i belongs to condition i, and one extra result at the end is the ELSE value. The returned
// pointer is the node passed in, which the caller still owns.
TExpToken* TExpressionParser::ParseCase(TExpToken* node, TParseFlags flags) {
  TExpressionPtr operand;
  // Anything before the first WHEN is the operand of the simple form. Either way at least one WHEN
  // is present when the loop starts.
  if (!IsKeyword("WHEN")) {
    operand.reset(ParseOr(flags));
    ExpectKeyword("WHEN");
  }
  const auto makeList = [&](TExpCode code) {
    auto* list = new TExpToken();
    list->kind = etFunctionName;
    list->code = code;
    list->line = node->line;
    list->column = node->column;
    list->query = currentQuery;
    // The list is attached at once, so an error in a later branch frees it along with the node.
    node->arguments.push_back(list);
    return list;
  };
  TExpToken* conditions = makeList(fcCaseWhenList);
  TExpToken* results = makeList(fcCaseResultList);

  while (IsKeyword("WHEN")) {
    NextToken();
    TExpressionPtr condition(ParseOr(flags));
    // The simple form is rewritten into the searched one: CASE x WHEN 1 becomes a condition x = 1.
    // Each equality owns its left side, so it gets its own copy of the operand, and the original
    // is freed on return.
    if (operand) {
      TExpressionPtr equal(new TExpToken());
      equal->text = "=";
      equal->kind = etBinaryOperator;
      equal->code = ocEqual;
      equal->type = ftBoolean;
      equal->line = condition->line;
      equal->column = condition->column;
      equal->query = currentQuery;
      equal->left = CopyExpression(operand.get());
      equal->right = condition.release();
      Seal(equal.get());
      condition = std::move(equal);
    }
    Adopt(conditions, std::move(condition));
    ExpectKeyword("THEN");
    NextToken();
    Adopt(results, TExpressionPtr(ParseOr(flags)));
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    Adopt(results, TExpressionPtr(ParseOr(flags)));
  } else {
    // A missing ELSE is filled with NULL, which keeps the results one longer than the conditions.
    TExpressionPtr null(new TExpToken());
    null->text = "NULL";
    null->kind = etConstantValue;
    null->isNull = true;
    null->line = token_.line;
    null->column = ColumnOf(token_);
    null->query = currentQuery;
    Adopt(results, std::move(null));
  }
  ExpectKeyword("END");
  NextToken();
  // The lists must be sealed before ParseFunction seals the CASE node, which reads their heights.
  Seal(conditions);
  Seal(results);
  return node;
}

// Sets the node's type from an SQL type name and stores its length or precision from argument 1
// on, leaving argument 0 alone. It returns false only for an optional type that is not there, with
// no token consumed.
bool TExpressionParser::ParseDataType(TExpToken* node, TParseFlags flags, bool optional) {
  const TSqlDataType* t = tokenType_ == ttIdentifier ? FindSqlDataType(GetTokenText()) : nullptr;
  if (t == nullptr) {
    if (optional) return false;
    RaiseExpected("SQL data type");
  }
  NextToken();
  node->type = t->type;
  node->subType = t->subType;
  const TParseFlags argFlags = flags & ~pfStar;
  const auto setArgument = [&](std::size_t index) {
    TExpToken* old = node->GetArgument(index);
    FreeExpression(old);
    // The slot is cleared before the new argument is parsed; if that throws, the node must not
    // still hold the pointer just freed.
    node->SetArgument(index, nullptr);
    node->SetArgument(index, ParsePrimaryLevel(argFlags));
  };
  switch (t->arguments) {
    case TTypeArguments::None:
      break;
    case TTypeArguments::Identity:
      if (IsKeyword("IDENTITY")) {
        NextToken();
        node->subType = fstAutoInc;
      }
      break;
    case TTypeArguments::OptionalPrecision:
      // Precision and scale come together or not at all: (10, 2) puts 10 in argument 1 and 2 in
      // argument 2, while (10) fails at the comma.
      if (SkipIf('(')) {
        setArgument(1);
        SkipExpected(',');
        setArgument(2);
        SkipExpected(')');
      }
      break;
    case TTypeArguments::RequiredLength:
      SkipExpected('(');
      setArgument(1);
      SkipExpected(')');
      break;
  }
  return true;
}

}  // namespace quarix
