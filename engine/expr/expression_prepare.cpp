/*
 * Builds a second expression tree from a parsed one, ready to be evaluated against many records.
 * PrepareExpression walks the source through TPreparer, which copies the nodes that read columns
 * and hands column-free operands to FoldConstant, so that they are evaluated once. FoldConstant
 * then uses ConvertConstant to bring the value into the type of the operand it is compared with,
 * unless that would change its meaning. Text comparisons and LIKE patterns that amount to "starts
 * with" become etCompareOperator nodes with a prefix length. Folding evaluates the source nodes in
 * place, so the source tree gets values written into it although its shape stays the same.
 */
#include "engine/expr/expression_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "platform/db/rounding.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_values.h"
#include "engine/expr/expression_verifier.h"

namespace quarix {

namespace {

// Two to the 63rd, which floating point holds exactly while the largest 64-bit integer may get
// rounded up to it. Range tests therefore exclude this bound at the top and include its negative
// at the bottom.
constexpr long double kTwo63 = 9223372036854775808.0L;

// Copies bytes instead of casting the pointer, so the buffer needs no alignment. A span shorter
// than T reads as zero.
template <class T>
T Load(std::span<const std::uint8_t> s) {
  T v{};
  if (s.size() >= sizeof v) std::memcpy(&v, s.data(), sizeof v);
  return v;
}

// A span too short for T is left unwritten. The width written follows T, so callers name the type
// or cast the value first; a plain literal 1 would be stored as an int.
template <class T>
void Store(std::span<std::uint8_t> out, T v) {
  if (out.size() >= sizeof v) std::memcpy(out.data(), &v, sizeof v);
}

// Widens to 64 bits by the field's own signedness: the bytes FF FF give -1 as ftSmallInt and 65535
// as ftWord. A type not listed is read as eight bytes.
std::int64_t LoadInteger(TFieldType type, std::span<const std::uint8_t> s) {
  switch (type) {
    case ftSmallInt:
      return Load<std::int16_t>(s);
    case ftWord:
      return Load<std::uint16_t>(s);
    case ftInteger:
      return Load<std::int32_t>(s);
    default:
      return Load<std::int64_t>(s);
  }
}

// Gives 0 both for a short buffer and for a BCD that BCDToCurrency rejects, so a caller cannot
// tell these from a real zero.
TCurrency LoadCurrency(std::span<const std::uint8_t> s) {
  TCurrency v = 0;
  if (s.size() < kBcdSize || !BCDToCurrency(s.data(), v)) return 0;
  return v;
}

// A float or an amount truncated toward zero into 64 bits.
std::int64_t TruncatedValue(TFieldType type, std::span<const std::uint8_t> s, bool& didNotFit) {
  // An amount is an integer scaled by kCurrencyScale, so division drops the decimals toward zero
  // and a nonzero remainder means something was lost: 2.75 gives 2 and sets didNotFit.
  if (type == ftBCD) {
    const TCurrency amount = LoadCurrency(s);
    if (amount % kCurrencyScale != 0) didNotFit = true;
    return amount / kCurrencyScale;
  }
  const long double v = Load<double>(s);
  if (std::isnan(v)) {
    didNotFit = true;
    return 0;
  }
  const long double t = std::trunc(v);
  if (t != v) didNotFit = true;
  // The bounds are tested before the cast at the end, because casting a floating value outside the
  // 64-bit range is undefined. Infinities end here too, as the nearest limit.
  if (t >= kTwo63) {
    didNotFit = true;
    return std::numeric_limits<std::int64_t>::max();
  }
  if (t < -kTwo63) {
    didNotFit = true;
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(t);
}

// Returns false when the source is neither an integer nor a float. An overflow still returns true,
// with amount 0 and didNotFit set, so the result must be read together with the flag.
bool ToCurrency(TFieldType type, std::span<const std::uint8_t> s, TCurrency& amount,
                bool& didNotFit) {
  if (IsIntegerType(type)) {
    const std::int64_t v = LoadInteger(type, s);
    // Checked by division before multiplying, since the product itself could overflow.
    if (v > std::numeric_limits<TCurrency>::max() / kCurrencyScale ||
        v < std::numeric_limits<TCurrency>::min() / kCurrencyScale) {
      didNotFit = true;
      amount = 0;
      return true;
    }
    amount = v * kCurrencyScale;
    return true;
  }
  if (type != ftFloat) return false;
  const double x = Load<double>(s);
  const long double scaled = std::nearbyint(static_cast<long double>(x) * kCurrencyScale);
  // Written as a negated range test so that NaN, for which both comparisons are false, also lands
  // here.
  if (!(scaled >= -kTwo63 && scaled < kTwo63)) {
    didNotFit = true;
    amount = 0;
    return true;
  }
  // Rounding to a whole scaled unit and dividing back shows whether the amount still stands for
  // the same double. 0.1 comes back as 0.1 and passes although binary cannot hold it exactly;
  // 0.00001 becomes 0 and is flagged.
  amount = static_cast<TCurrency>(scaled);
  // A float that is not the nearest double to a value of four decimals
  // loses digits as an amount.
  if (static_cast<double>(amount) / static_cast<double>(kCurrencyScale) != x) didNotFit = true;
  return true;
}

}  // namespace

// Converts one stored value between field types. False means the pair of types is not supported
// and output is untouched. True with didNotFit set means the result differs from the source value,
// or that nothing usable was written. The flag is only raised here, so the caller must clear it
// first.
bool ConvertConstant(TFieldType sourceType, std::span<const std::uint8_t> source,
                     TFieldType targetType, std::uint8_t targetScale,
                     std::span<std::uint8_t> output, bool& didNotFit) {
  const bool integerSource = IsIntegerType(sourceType);
  switch (targetType) {
    case ftBoolean:
      if (!integerSource) return false;
      Store<std::uint16_t>(output, LoadInteger(sourceType, source) != 0 ? 1 : 0);
      return true;
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftLargeInt: {
      std::int64_t v = 0;
      if (sourceType == ftBoolean) {
        v = Load<std::uint16_t>(source) != 0 ? 1 : 0;
      } else if (integerSource) {
        v = LoadInteger(sourceType, source);
      } else if (sourceType == ftFloat || sourceType == ftBCD) {
        v = TruncatedValue(sourceType, source, didNotFit);
      } else {
        return false;
      }
      // Keeps the bit pattern instead of clamping: -1 becomes 65535, where the range check below
      // would have made it 0.
      if (targetType == ftWord && sourceType == ftSmallInt && v < 0) {
        // The same 16 bits, which stand for another number.
        didNotFit = true;
        Store<std::uint16_t>(output, static_cast<std::uint16_t>(v));
        return true;
      }
      std::int64_t low = std::numeric_limits<std::int64_t>::min();
      std::int64_t high = std::numeric_limits<std::int64_t>::max();
      if (targetType == ftSmallInt) {
        low = INT16_MIN;
        high = INT16_MAX;
      } else if (targetType == ftWord) {
        low = 0;
        high = UINT16_MAX;
      } else if (targetType == ftInteger) {
        low = INT32_MIN;
        high = INT32_MAX;
      }
      // Out-of-range values go to the nearest limit, so 70000 for ftWord is stored as 65535 with
      // didNotFit set.
      if (v < low || v > high) {
        didNotFit = true;
        v = std::clamp(v, low, high);
      }
      if (targetType == ftSmallInt) {
        Store(output, static_cast<std::int16_t>(v));
      } else if (targetType == ftWord) {
        Store(output, static_cast<std::uint16_t>(v));
      } else if (targetType == ftInteger) {
        Store(output, static_cast<std::int32_t>(v));
      } else {
        Store(output, v);
      }
      return true;
    }
    case ftFloat:
      if (integerSource) {
        const std::int64_t v = LoadInteger(sourceType, source);
        const auto d = static_cast<double>(v);
        if (static_cast<long double>(d) != static_cast<long double>(v)) didNotFit = true;
        Store(output, d);
        return true;
      }
      if (sourceType == ftBCD) {
        Store(output,
              static_cast<double>(LoadCurrency(source)) / static_cast<double>(kCurrencyScale));
        return true;
      }
      return false;
    case ftBCD: {
      TCurrency amount = 0;
      if (!ToCurrency(sourceType, source, amount, didNotFit)) return false;
      // An amount carries four decimals, so a larger target scale adds nothing. With a scale of 2,
      // 1.2345 rounds to 1.23, differs from the original amount and is flagged.
      const int places = std::min<int>(targetScale, 4);
      try {
        if (RoundCurrency(amount, places) != amount) didNotFit = true;
        const TBcd bcd = CurrencyToBCD(amount, places);
        if (output.size() >= bcd.size()) std::memcpy(output.data(), bcd.data(), bcd.size());
      } catch (const EFloatRangeError&) {
        didNotFit = true;
      }
      return true;
    }
    case ftDate: {
      if (sourceType != ftTimeStamp) return false;
      const double ms = std::round(Load<double>(source));
      std::int64_t day = 0;
      if (!(ms >= -kTwo63 && ms < kTwo63)) {
        didNotFit = true;
      } else {
        const auto total = static_cast<std::int64_t>(ms);
        day = total / kMSecsPerDay;
        std::int64_t rest = total % kMSecsPerDay;
        // Division truncates toward zero, so times before day 0 need a step down to reach the day
        // that contains them. For -1 ms the quotient is 0 and the rest -1; the rest becomes one
        // day less 1 ms and the day -1.
        if (rest < 0) {
          rest += kMSecsPerDay;
          --day;
        }
        // A time of day or a fraction of a millisecond is lost in a date, so only an exact
        // midnight counts as fitting.
        if (rest != 0 || ms != Load<double>(source)) didNotFit = true;
      }
      if (day < INT32_MIN || day > INT32_MAX) {
        didNotFit = true;
        day = std::clamp<std::int64_t>(day, INT32_MIN, INT32_MAX);
      }
      Store(output, static_cast<std::int32_t>(day));
      return true;
    }
    case ftTimeStamp: {
      if (sourceType != ftDate) return false;
      // Widened before multiplying, because the milliseconds of even a small day number exceed 32
      // bits.
      const std::int64_t ms = std::int64_t{Load<std::int32_t>(source)} * kMSecsPerDay;
      const auto d = static_cast<double>(ms);
      if (static_cast<std::int64_t>(d) != ms) didNotFit = true;
      Store(output, d);
      return true;
    }
    default:
      return false;
  }
}

// Tells whether the pattern is literal text followed by a final run of unescaped wildcards, or
// wildcards alone. "ab%%" qualifies; "a%b%", "ab" and the empty pattern do not. An escape of 0
// means there is none.
bool IsPrefixPattern(std::string_view pattern, char wildcard, char escape) {
  if (pattern.empty()) return false;
  if (pattern.front() == wildcard && wildcard != escape) {
    return std::all_of(pattern.begin(), pattern.end(), [&](char c) { return c == wildcard; });
  }
  // Marks the wildcards that are not escaped. With '!' as escape, "a!%%" marks only the last
  // character, so it is a prefix pattern for the text "a%". An escape at the very end has nothing
  // to escape and is treated like any other character.
  std::vector<bool> open(pattern.size(), false);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (escape != 0 && pattern[i] == escape && i + 1 < pattern.size()) {
      ++i;
    } else if (pattern[i] == wildcard) {
      open[i] = true;
    }
  }
  if (!open.back()) return false;
  std::size_t runStart = pattern.size() - 1;
  while (runStart > 0 && open[runStart - 1]) --runStart;
  return std::none_of(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(runStart),
                      [](bool b) { return b; });
}

TExpToken* FoldConstant(const TExpToken& reference, TExpToken* expression,
                        const std::uint8_t* record, TLocaleId locale, TColumnValueProc* columnValue,
                        void* owner) {
  TExpressionPtr constant(new TExpToken());
  constant->kind = etConstantValue;
  // Points at the source expression itself, not at a copy.
  constant->foldedFrom = expression;
  if (expression == nullptr) return constant.release();
  constant->line = expression->line;
  constant->column = expression->column;
  // The result is left in the expression node, from which AssignValue takes it on the next step.
  EvaluateExpression(expression, record, owner, locale, columnValue);
  constant->AssignValue(*expression);
  constant->converted = false;
  // Text is never converted to the reference's type, and this test comes before the NULL case, so
  // a NULL string keeps type ftString as well.
  if (constant->type == ftString || constant->type == reference.type) return constant.release();
  if (constant->isNull) {
    constant->type = reference.type;
    constant->subType = reference.subType;
    constant->SetValueSize(std::max(reference.size, 0));
    constant->scale = reference.scale;
    return constant.release();
  }
  // A boolean against an integer compares only whether each is zero; as
  // the number 1 it would compare exactly.
  if (constant->type == ftBoolean && IsIntegerType(reference.type)) return constant.release();
  // Sized for a BCD, the widest value ConvertConstant writes. It starts zeroed, so the bytes
  // behind a shorter value are zero when the whole buffer is copied into the node.
  std::array<std::uint8_t, kBcdSize> out{};
  bool didNotFit = false;
  const auto source = std::span<const std::uint8_t>(
      constant->Value(), static_cast<std::size_t>(std::max(constant->ValueCapacity(), 0)));
  if (!ConvertConstant(constant->type, source, reference.type, reference.scale, out, didNotFit)) {
    return constant.release();
  }
  if (didNotFit) {
    // Compared as it is, the value keeps its meaning; the flag tells that
    // it is not in the operand's type.
    constant->converted = true;
    return constant.release();
  }
  constant->type = reference.type;
  constant->subType = reference.subType;
  constant->SetValueSize(std::max(reference.size, 0));
  constant->scale = reference.scale;
  // The whole buffer is copied next, which can be more than the size just set from the reference,
  // so room for all of it must be reserved first.
  constant->ReserveValue(static_cast<std::int32_t>(out.size()));
  std::memcpy(constant->Value(), out.data(), out.size());
  return constant.release();
}

namespace {

// A range test: it relies on the comparison codes lying next to each other in TExpCode, from
// ocEqual to ocLessEqual.
bool IsComparison(TExpCode code) { return code >= ocEqual && code <= ocLessEqual; }

bool IsCaseList(const TExpToken* n) {
  return n != nullptr && n->kind == etFunctionName &&
         (n->code == fcCaseWhenList || n->code == fcCaseResultList);
}

TExpressionPtr BooleanTrue(const TExpToken& at) {
  TExpressionPtr c(new TExpToken());
  c->kind = etConstantValue;
  c->SetBooleanValue(true);
  c->line = at.line;
  c->column = at.column;
  return c;
}

// The text before the final run of wildcards, with the escapes taken out:
// an escaped character stands for itself.
std::string PrefixOf(std::string_view pattern, char wildcard, char escape) {
  std::string prefix;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escape != 0 && c == escape && i + 1 < pattern.size()) {
      prefix += pattern[++i];
    } else if (c == wildcard) {
      // Every wildcard before the final run is escaped, so this one
      // starts it.
      break;
    } else {
      prefix += c;
    }
  }
  return prefix;
}

// Recursive walk that returns a new node for each source node it handles. Prepare copies
// structure, Operand chooses between Prepare and folding, and the comparison and LIKE methods may
// change the kind and code of the copy they build.
class TPreparer {
 public:
  TPreparer(void* owner, TColumnValueProc* columnValue, bool noPartialCompare, bool caseInsensitive,
            TLocaleId locale)
      : owner_(owner),
        columnValue_(columnValue),
        noPartial_(noPartialCompare),
        caseInsensitive_(caseInsensitive),
        locale_(locale) {}

  TExpressionPtr Prepare(TExpToken* n) {
    if (n == nullptr) return nullptr;
    switch (n->kind) {
      case etUnaryOperator: {
        // Without columns the whole operator folds into one constant, so -5 becomes a single node
        // instead of an operator over 5.
        if (!ReferencesColumns(n->left)) return Fold(*n, n);
        TExpressionPtr copy = Copy(*n);
        Attach(*copy, copy->left, Prepare(n->left));
        return copy;
      }
      case etBinaryOperator:
        if (IsComparison(n->code)) return PrepareComparison(n);
        {
          TExpressionPtr copy = Copy(*n);
          // Each side is its own reference, so a folded operand is not pulled toward the type of
          // the other side as it would be in a comparison.
          Attach(*copy, copy->left, Operand(n->left, n->left));
          Attach(*copy, copy->right, Operand(n->right, n->right));
          return copy;
        }
      case etExtendedOperator:
        return PreparePredicate(n);
      case etColumnName:
      case etConstantValue:
        return Copy(*n);
      case etFunctionName: {
        TExpressionPtr copy = Copy(*n);
        for (TExpToken* a : n->arguments) {
          // The condition and result lists of a CASE are no values of their
          // own: their items are prepared or folded one by one.
          AddArgument(*copy, a == nullptr ? nullptr : IsCaseList(a) ? Prepare(a) : Operand(a, a));
        }
        return copy;
      }
      default:
        return nullptr;
    }
  }

 private:
  // Copies a node without its children. The links are cleared because the source tree keeps its
  // own children; the caller attaches newly prepared ones.
  TExpressionPtr Copy(const TExpToken& n) {
    TExpressionPtr copy(new TExpToken());
    copy->Assign(n);
    copy->line = n.line;
    copy->column = n.column;
    copy->foldedFrom = n.foldedFrom;
    copy->parent = nullptr;
    copy->left = nullptr;
    copy->right = nullptr;
    copy->arguments.clear();
    return copy;
  }

  // Takes ownership of child and frees what the slot held, so pointers to the old child are
  // invalid afterwards.
  static void Attach(TExpToken& parent, TExpToken*& slot, TExpressionPtr child) {
    FreeExpression(slot);
    slot = child.release();
    if (slot != nullptr) slot->parent = &parent;
  }

  // A null child is still added, which keeps later arguments at their positions.
  static void AddArgument(TExpToken& parent, TExpressionPtr child) {
    if (child != nullptr) child->parent = &parent;
    parent.arguments.push_back(child.release());
  }

  // No record is passed, so x must not read a column; callers check ReferencesColumns first.
  TExpressionPtr Fold(const TExpToken& reference, TExpToken* x) {
    return TExpressionPtr(FoldConstant(reference, x, nullptr, locale_, columnValue_, owner_));
  }

  // Prepared when it reads a column, else folded against the reference.
  TExpressionPtr Operand(TExpToken* x, const TExpToken* reference) {
    if (x == nullptr) return nullptr;
    if (ReferencesColumns(x)) return Prepare(x);
    return Fold(*reference, x);
  }

  // Asked of source nodes, because a folded operand has become a constant that no longer shows
  // which function produced it.
  static bool SameCaseFunction(const TExpToken* column, const TExpToken* other) {
    return IsCaseFunctionOfColumn(column) && IsCaseFunction(other) && column->code == other->code;
  }

  TExpressionPtr PrepareComparison(TExpToken* n) {
    TExpressionPtr copy = Copy(*n);
    copy->caseInsensitive = SameCaseFunction(n->left, n->right);
    Attach(*copy, copy->left, Prepare(n->left));
    // The right side is folded toward the type of the left, not the reverse; the left side is
    // prepared even when it is a constant.
    Attach(*copy, copy->right, n->left != nullptr ? Operand(n->right, n->left) : nullptr);
    TExpToken* right = copy->right;
    if (right == nullptr || right->kind != etConstantValue || right->type != ftString ||
        right->isNull || (n->code != ocEqual && n->code != ocNotEqual)) {
      return copy;
    }
    // A copy of the text, since SetTextValue below writes a part of it back into the same node.
    const std::string text(TextOf(*right));
    const bool pattern = IsPrefixPattern(text, '*', 0);
    if (!caseInsensitive_ && !pattern) return copy;
    copy->kind = etCompareOperator;
    copy->caseInsensitive = caseInsensitive_;
    copy->compareLength = 0;
    // With partial comparison off, the text keeps its '*' and compareLength stays 0.
    if (!pattern || noPartial_) return copy;
    // For "Sm*" the last other character is at index 1, so the length is 2 and the constant
    // becomes "Sm". For a text of stars alone the search finds nothing, which the next test
    // handles.
    const std::size_t length = text.find_last_not_of('*') + 1;
    if (text.find_last_not_of('*') == std::string::npos) {
      MakeTrueComparison(*copy);
      return copy;
    }
    copy->compareLength = static_cast<std::int32_t>(length);
    SetTextValue(*right, std::string_view(text).substr(0, length));
    return copy;
  }

  // TRUE = TRUE, or TRUE <> TRUE for '<>'.
  static void MakeTrueComparison(TExpToken& node) {
    node.kind = etBinaryOperator;
    node.compareLength = 0;
    node.caseInsensitive = false;
    node.arguments.clear();
    Attach(node, node.left, BooleanTrue(node));
    Attach(node, node.right, BooleanTrue(node));
  }

  TExpressionPtr PreparePredicate(TExpToken* n) {
    TExpressionPtr copy = Copy(*n);
    TExpToken* value = n->GetArgument(0);
    switch (n->code) {
      case ocLike:
      case ocNotLike:
        return PrepareLike(n, std::move(copy));
      case ocInList:
      case ocNotInList:
      case ocBetween:
      case ocNotBetween: {
        // Case may be ignored only if the value applies a case function to a column and every
        // other argument uses the same function; one plain item clears the flag for the whole
        // list.
        bool caseFlag = IsCaseFunctionOfColumn(value) && n->arguments.size() > 1;
        for (std::size_t i = 1; i < n->arguments.size(); ++i) {
          if (!SameCaseFunction(value, n->arguments[i])) caseFlag = false;
        }
        copy->caseInsensitive = caseFlag;
        AddArgument(*copy, Prepare(value));
        for (std::size_t i = 1; i < n->arguments.size(); ++i) {
          // Each item is folded against the value on its own, so with an integer column and the
          // list 1.0, 2.5 the first becomes an integer and the second stays a float.
          AddArgument(*copy, value != nullptr ? Operand(n->arguments[i], value) : nullptr);
        }
        return copy;
      }
      case ocInSelect:
      case ocNotInSelect:
        for (TExpToken* a : n->arguments) AddArgument(*copy, Prepare(a));
        return copy;
      default:
        return copy;
    }
  }

  // Prepares value, pattern and escape, then replaces LIKE by a prefix comparison where the
  // pattern allows it: LIKE 'Sm%' becomes ocEqual with text "Sm" and compareLength 2, and NOT LIKE
  // becomes ocNotEqual. In the other cases the LIKE node is returned with its arguments.
  TExpressionPtr PrepareLike(TExpToken* n, TExpressionPtr copy) {
    TExpToken* value = n->GetArgument(0);
    TExpToken* pattern = n->GetArgument(1);
    TExpToken* escape = n->GetArgument(2);
    copy->caseInsensitive = SameCaseFunction(value, pattern);
    AddArgument(*copy, Prepare(value));
    AddArgument(*copy, value != nullptr ? Operand(pattern, value) : Prepare(pattern));
    if (escape != nullptr) AddArgument(*copy, Prepare(escape));

    const TExpToken* p = copy->GetArgument(1);
    const TExpToken* e = copy->GetArgument(2);
    // An escape that is no constant is known only when the pattern is
    // matched, so the pattern stays a pattern.
    if (e != nullptr && e->kind != etConstantValue) return copy;
    if (p == nullptr || p->kind != etConstantValue || p->type != ftString || p->isNull) {
      return copy;
    }
    const std::string_view escapeText = e != nullptr && !e->isNull ? TextOf(*e) : "";
    const char escapeChar = escapeText.empty() ? '\0' : escapeText.front();
    const std::string text(TextOf(*p));
    // A '_' anywhere keeps the pattern, even an escaped one.
    if (text.find('_') != std::string::npos || !IsPrefixPattern(text, '%', escapeChar)) {
      return copy;
    }
    const std::string prefix = PrefixOf(text, '%', escapeChar);
    // The first two nodes move from the argument list to left and right, and the rest are freed.
    // The escape node goes with them, which is why its character and the prefix were copied out
    // before.
    TExpToken* left = copy->arguments[0];
    TExpToken* right = copy->arguments[1];
    for (std::size_t i = 2; i < copy->arguments.size(); ++i) FreeExpression(copy->arguments[i]);
    copy->arguments.clear();
    copy->left = left;
    copy->right = right;
    const bool like = n->code == ocLike;
    copy->code = like ? ocEqual : ocNotEqual;
    if (prefix.empty()) {
      // Every text matches '%', but NULL matches nothing: the value is
      // compared with NULL, so NULL stays apart as LIKE itself keeps it.
      copy->kind = etBinaryOperator;
      copy->code = like ? ocNotEqual : ocEqual;
      copy->caseInsensitive = false;
      TExpressionPtr null(new TExpToken());
      null->kind = etConstantValue;
      null->isNull = true;
      null->line = right->line;
      null->column = right->column;
      Attach(*copy, copy->right, std::move(null));
      return copy;
    }
    copy->kind = etCompareOperator;
    copy->compareLength = static_cast<std::int32_t>(prefix.size());
    SetTextValue(*right, prefix);
    return copy;
  }

  void* owner_;
  TColumnValueProc* columnValue_;
  bool noPartial_;
  bool caseInsensitive_;
  TLocaleId locale_;
};

}  // namespace

// Returns a new tree that the caller owns, or null when the root is missing or of a kind that is
// not prepared. An etCompareOperator root is refused, so a tree whose root was already rewritten
// that way cannot be prepared again.
TExpToken* PrepareExpression(TExpToken* tree, void* owner, TColumnValueProc* columnValue,
                             bool noPartialCompare, bool caseInsensitive, TLocaleId locale) {
  if (tree == nullptr || tree->kind == etNone || tree->kind == etCompareOperator ||
      tree->kind == etUnnamed) {
    return nullptr;
  }
  return TPreparer(owner, columnValue, noPartialCompare, caseInsensitive, locale)
      .Prepare(tree)
      .release();
}

}  // namespace quarix
