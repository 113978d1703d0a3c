/*
 * Computes one function node of an expression tree for the current record. The node's code picks a
 * group of functions. These evaluate the arguments they need through EvaluateExpression, which
 * leaves each value in the argument's own buffer, and then write the result into the node.
 * Conditional functions pass the chosen value through CastValue, which brings it into the type and
 * size the node already has. Date parts and custom functions have routines of their own that take
 * the node directly. The state kept between calls is the replaceable clock function.
 */
#include "engine/expr/expression_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "engine/core/data_engine.h"
#include "engine/core/os/engine_random.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/os/os_time.h"
#include "platform/db/rounding.h"
#include "engine/core/text/string_routines.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_values.h"
#include "engine/expr/value_conversion.h"

namespace quarix {

namespace {

// 2 to the power 63 is exact in floating point, while the largest 64-bit integer may not be. Range
// tests therefore include -kTwo63 and exclude +kTwo63.
constexpr long double kTwo63 = 9223372036854775808.0L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;
// The largest value CastValue converts in its work buffer without a
// special case: a text of 512 characters with its terminator.
constexpr std::size_t kCastWorkSize = 513;
constexpr std::size_t kCustomFunctionDescRoom = 1024;

// Null means the system clock. It is atomic so that the function can be exchanged while other
// threads evaluate expressions.
std::atomic<TLocalNowFunc> gLocalNow{nullptr};

// Returns 0 when the local time can't be determined or encoded. The C library may report second 60
// for a leap second; it is counted as 59, since the value is built from an ordinary time of day.
TDateTime ClockLocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  TDateTime date = 0;
  TDateTime time = 0;
  if (localtime_r(&now.tv_sec, &local) == nullptr ||
      !TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                     static_cast<int>(now.tv_nsec / 1'000'000), time)) {
    return 0;
  }
  return CombineDateTime(date, time);
}

TDateTime LocalNow() {
  // The pointer is loaded once, so the test and the call see the same function even if another
  // thread replaces it in between.
  const TLocalNowFunc f = gLocalNow.load();
  return f != nullptr ? f() : ClockLocalNow();
}

// Truncated toward zero into 64 bits; beyond them the platform's
// floating-point error.
std::int64_t TruncateToInt64(long double v) {
  const long double t = std::trunc(v);
  // The test is written as a negation so that NaN, which fails both comparisons, is refused too.
  // The value -2^63 passes and 2^63 does not; casting a value outside this range would be
  // undefined.
  if (!(t >= -kTwo63 && t < kTwo63)) throw EFloatRangeError();
  return static_cast<std::int64_t>(t);
}

// Keeps the low 32 bits instead of raising an error: 4294967297 becomes 1.
std::int32_t Wrap32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

void WriteInt32(TExpToken& node, std::int32_t v) { WriteValue<std::int32_t>(node, v); }
void WriteFloat(TExpToken& node, long double v) {
  WriteValue<double>(node, static_cast<double>(v));
}

// A computation whose result is not a number passes out as the platform's
// floating-point error.
long double Checked(long double v) {
  if (!std::isfinite(v)) throw EFloatRangeError();
  return v;
}

// Lives for one evaluation of one node. It refers to the node, record and owner without owning
// them, and n_ is both the source of the arguments and the place of the result. The Run... methods
// that return bool answer whether the code belongs to their group, not whether a value was
// produced.
class TFunctionEvaluator {
 public:
  TFunctionEvaluator(TExpToken& node, const std::uint8_t* record, void* owner, TLocaleId locale,
                     TColumnValueProc* columnValue)
      : n_(node), record_(record), owner_(owner), locale_(locale), columnValue_(columnValue) {}

  // The ranges are tested first and rely on the codes between their end points being contiguous.
  // After that each group is asked in turn, and evaluation stops at the first that claims the
  // code. A group must therefore not evaluate arguments before it knows the code is its own.
  void Run() {
    const TExpCode code = n_.code;
    if (code == fcCustom) {
      EvaluateCustomFunction(n_, record_, owner_, locale_, columnValue_);
    } else if (code >= fcSum && code <= fcStdDev) {
      // Nothing is accumulated here: for the codes from fcSum to fcStdDev the node takes over the
      // value its argument has for this record.
      if (TExpToken* a = Arg(0)) n_.AssignValue(*a);
    } else if (code >= fcExtractYear && code <= fcExtractMSecond) {
      if (TExpToken* a = Arg(0)) ExtractPart(*a, n_);
    } else if (code >= fcYearsFromMSecs && code <= fcMSecsFromMSecs) {
      Duration();
    } else if (!RunText() && !RunNumber() && !RunConditional()) {
      RunOther();
    }
  }

 private:
  // Every call evaluates the argument again, so a method calls it once per argument and keeps the
  // pointer. The callers test for null after the evaluation, which means EvaluateExpression must
  // accept a null tree.
  TExpToken* Arg(std::size_t i) {
    TExpToken* a = n_.GetArgument(i);
    EvaluateExpression(a, record_, owner_, locale_, columnValue_);
    return a;
  }

  // Evaluates every argument in order; true (and the node NULL) when one
  // is missing or NULL.
  bool ArgumentsNull() {
    bool null = false;
    // The loop goes on after the first NULL, so that the remaining arguments are evaluated as
    // well. Without arguments the answer is false, which is why callers that read arguments[0]
    // test for an empty list themselves.
    for (std::size_t i = 0; i < n_.arguments.size(); ++i) {
      const TExpToken* a = Arg(i);
      if (a == nullptr || a->isNull) null = true;
    }
    if (null) n_.isNull = true;
    return null;
  }

  // A NULL argument counts as an empty text or as 0, whatever its bytes
  // still hold from an earlier value.
  static std::string_view TextArg(const TExpToken* a) {
    return a == nullptr || a->isNull ? std::string_view() : TextOf(*a);
  }
  static std::int32_t CountArg(const TExpToken* a) {
    return a == nullptr || a->isNull ? 0 : NumericValueAsInteger(*a);
  }

  // An empty text result is NULL in this engine's functions. The flag is set after the text is
  // stored, so that storing can't undo it.
  void SetResultText(std::string_view text) {
    SetTextValue(n_, text);
    if (text.empty()) n_.isNull = true;
  }

  bool RunText() {
    switch (n_.code) {
      case fcUpper:
      case fcLower: {
        const TExpToken* s = Arg(0);
        if (s == nullptr) return true;
        // The node first becomes a copy of the argument, with its size and NULL flag, and the
        // mapped characters then go over the copy.
        n_.AssignValue(*s);
        const std::string_view text = TextOf(n_);
        const std::string mapped =
            n_.code == fcUpper ? LocaleUpperCase(locale_, text) : LocaleLowerCase(locale_, text);
        // Case mapping can change the number of bytes. At most the old length is written back, so
        // the write stays inside the text and leaves its terminator alone.
        const std::size_t n = std::min(mapped.size(), text.size());
        if (n > 0) std::memcpy(n_.Value(), mapped.data(), n);
        return true;
      }
      case fcSubstring: {
        const TExpToken* s = Arg(0);
        const TExpToken* p = Arg(1);
        const TExpToken* count = Arg(2);
        const std::string_view text = TextArg(s);
        // A start below 1 counts as 1 and doesn't shorten the count: for 'abcdef', start 0 and
        // count 3 give n = min(6, 3) = 3 and so 'abc'. Without a count the rest is taken: start 4
        // gives n = 6 - 4 + 1 = 3, 'def'. A NULL count is 0 and leads to a NULL result. The
        // arithmetic is in 64 bits so that extreme starts don't overflow.
        const std::int64_t start = std::max<std::int64_t>(CountArg(p), 1);
        std::int64_t n = static_cast<std::int64_t>(text.size()) - start + 1;
        if (count != nullptr) n = std::min<std::int64_t>(n, CountArg(count));
        if (n <= 0 || start > static_cast<std::int64_t>(text.size())) {
          SetResultText({});
        } else {
          SetResultText(
              text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
        }
        return true;
      }
      case fcReplace: {
        // The text first, then the new and the old part.
        const std::string_view text = TextArg(Arg(2));
        const std::string_view with = TextArg(Arg(1));
        const std::string_view old = TextArg(Arg(0));
        // The length is worked out and checked, with one byte for the terminator, before the new
        // text is built.
        CheckTextSize(static_cast<std::int64_t>(ReplacedLengthZ(old, with, text)) + 1);
        SetResultText(ReplaceAllZ(old, with, text));
        return true;
      }
      case fcPosition:
      case fcOccurs: {
        const std::string_view sub = TextArg(Arg(0));
        const std::string_view text = TextArg(Arg(1));
        const std::size_t v =
            n_.code == fcPosition ? TextPosZ(sub, text) : CountOccurrencesZ(sub, text);
        WriteInt32(n_, Wrap32(static_cast<std::int64_t>(v)));
        return true;
      }
      case fcTrimLeading:
      case fcTrimTrailing:
      case fcTrimBoth: {
        // The trim character is normally a constant; an expression written
        // in its place is evaluated like any argument.
        const TExpToken* what = Arg(0);
        const TExpToken* s = Arg(1);
        if (s == nullptr) return true;
        const std::string_view trimmed = TextArg(what);
        // Just the first byte of the trim argument counts. A missing, NULL or empty one gives the
        // zero character.
        const char c = trimmed.empty() ? '\0' : trimmed[0];
        n_.AssignValue(*s);
        // Trimming works on a copy, because the result is written back into the same node the text
        // was read from.
        std::string text(TextOf(n_));
        if (n_.code == fcTrimLeading) {
          TrimLeftCharZ(text, c);
        } else if (n_.code == fcTrimTrailing) {
          TrimRightCharZ(text, c);
        } else {
          TrimCharZ(text, c);
        }
        WriteTextValue(n_, text);
        if (text.empty()) n_.isNull = true;
        return true;
      }
      case fcLength:
        // A NULL argument has length 0 here; it doesn't make the result NULL.
        WriteInt32(n_, Wrap32(static_cast<std::int64_t>(TextArg(Arg(0)).size())));
        return true;
      case fcLeft:
      case fcRight: {
        const std::string_view text = TextArg(Arg(0));
        // A negative count must become 0 before the cast; as an unsigned number it would be huge
        // and select the whole text. Count 0 gives an empty text and so NULL.
        const auto k = static_cast<std::size_t>(std::max(CountArg(Arg(1)), 0));
        SetResultText(n_.code == fcLeft ? LeftCharsZ(text, k) : RightCharsZ(text, k));
        return true;
      }
      case fcRepeat: {
        const std::string_view text = TextArg(Arg(0));
        const std::int64_t count = std::max(CountArg(Arg(1)), 0);
        // The product is formed in 64 bits and checked before memory is reserved: 'ab' three times
        // needs 2 * 3 + 1 = 7 bytes. A count of 0 or less yields NULL through SetResultText.
        CheckTextSize(static_cast<std::int64_t>(text.size()) * count + 1);
        std::string repeated;
        repeated.reserve(text.size() * static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) repeated.append(text);
        SetResultText(repeated);
        return true;
      }
      case fcConcat: {
        const TExpToken* a = Arg(0);
        const TExpToken* b = Arg(1);
        if (a == nullptr || b == nullptr) return true;
        // The node's size follows the two texts of this record, so it is set anew on each
        // evaluation, before the operator joins them into the node. What NULL operands lead to is
        // decided by ocAdd.
        const std::int64_t size = JoinedTextSize(*a, *b);
        CheckTextSize(size);
        n_.SetValueSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
        n_.scale = 0;
        EvaluateOperator(ocAdd, *a, *b, locale_, n_);
        return true;
      }
      default:
        return false;
    }
  }

  // Expects evaluated, non-NULL arguments and at least one of them, which RunNumber ensures.
  // Integer types pass through unchanged, and SMALLINT can share the WORD branch because its 16
  // bits are merely copied.
  void RoundOrTruncate() {
    const TExpToken& x = *n_.arguments[0];
    // The low byte of the second argument counts, so 258 means 2 places. Without a second argument
    // the value is rounded or cut to a whole number.
    const int places =
        n_.arguments.size() > 1 ? (NumericValueAsInteger(*n_.arguments[1]) & 0xFF) : 0;
    const bool round = n_.code == fcRound;
    switch (x.type) {
      case ftSmallInt:
      case ftWord:
        WriteValue<std::uint16_t>(n_, ReadValue<std::uint16_t>(x));
        break;
      case ftInteger:
        WriteValue<std::int32_t>(n_, ReadValue<std::int32_t>(x));
        break;
      case ftLargeInt:
        WriteValue<std::int64_t>(n_, ReadValue<std::int64_t>(x));
        break;
      case ftFloat: {
        const double v = ReadValue<double>(x);
        double r = v;
        // Infinity and NaN skip the scaling and are stored as they are.
        if (std::isfinite(v)) {
          try {
            r = round ? RoundFloat(v, places) : TruncateFloat(v, places);
          } catch (const EFloatRangeError&) {
            // Scaled beyond 64 bits, the value has no digits left at that
            // decimal place: it stays as it is.
            r = v;
          }
        }
        WriteValue<double>(n_, r);
        break;
      }
      case ftBCD: {
        const TCurrency amount = ReadCurrency(x);
        if (round) {
          WriteCurrency(n_, RoundCurrency(amount, places), n_.scale);
        } else {
          WriteCurrency(n_, TruncateCurrency(amount, places), x.scale);
        }
        break;
      }
      default:
        break;
    }
  }

  // Has the same preconditions as RoundOrTruncate. Integers are negated as unsigned numbers, where
  // wraparound is defined: SMALLINT -5 is 65531 as a WORD, and 0 - 65531 gives 5 in 16 bits.
  void Absolute() {
    const TExpToken& x = *n_.arguments[0];
    switch (x.type) {
      case ftSmallInt: {
        const auto v = ReadValue<std::int16_t>(x);
        const auto u = static_cast<std::uint16_t>(v);
        WriteValue<std::uint16_t>(n_, v < 0 ? static_cast<std::uint16_t>(0u - u) : u);
        break;
      }
      case ftInteger: {
        const auto v = ReadValue<std::int32_t>(x);
        const auto u = static_cast<std::uint32_t>(v);
        WriteValue<std::uint32_t>(n_, v < 0 ? 0u - u : u);
        break;
      }
      case ftLargeInt: {
        const auto v = ReadValue<std::int64_t>(x);
        const auto u = static_cast<std::uint64_t>(v);
        WriteValue<std::uint64_t>(n_, v < 0 ? 0 - u : u);
        break;
      }
      case ftWord:
        WriteValue<std::uint16_t>(n_, ReadValue<std::uint16_t>(x));
        break;
      case ftFloat:
        WriteValue<double>(n_, std::fabs(ReadValue<double>(x)));
        break;
      case ftBCD: {
        const TCurrency amount = ReadCurrency(x);
        // The smallest amount has no positive counterpart, and negating it would overflow, so it
        // is refused first.
        if (amount == std::numeric_limits<TCurrency>::min()) throw EFloatRangeError();
        WriteCurrency(n_, amount < 0 ? -amount : amount, x.scale);
        break;
      }
      default:
        break;
    }
  }

  bool RunNumber() {
    const TExpCode code = n_.code;
    if (code == fcRand) {
      // This comes before the common NULL test because a missing or NULL range is a valid call
      // here and asks for a random fraction.
      const TExpToken* range = Arg(0);
      if (range == nullptr || range->isNull) {
        WriteValue<double>(n_, EngineRandomFloat());
      } else {
        const std::int32_t count = NumericValueAsInteger(*range);
        // A range of 0 or less gives 0; cast to unsigned, a negative one would turn into a very
        // large range.
        WriteValue<double>(n_, count <= 0 ? 0.0 : EngineRandom(static_cast<std::uint32_t>(count)));
      }
      return true;
    }
    if (code == fcPi) {
      WriteValue<double>(n_, 3.141592653589793);
      return true;
    }
    if (code == fcMod) {
      const TExpToken* a = Arg(0);
      const TExpToken* b = Arg(1);
      // Shares the operator's code, so the function and the infix form treat NULL and a zero
      // divisor alike.
      if (a != nullptr && b != nullptr) EvaluateOperator(fcMod, *a, *b, locale_, n_);
      return true;
    }
    // Lets through the codes that are NULL as soon as one argument is. The test must stand before
    // ArgumentsNull, since that evaluates every argument: the branches of a conditional function
    // would otherwise be evaluated here before RunConditional has chosen one.
    switch (code) {
      case fcAbs:
      case fcRound:
      case fcTruncate:
      case fcAcos:
      case fcAsin:
      case fcAtan:
      case fcAtan2:
      case fcCeiling:
      case fcCos:
      case fcCot:
      case fcDegrees:
      case fcExp:
      case fcFloor:
      case fcLog:
      case fcLog10:
      case fcPower:
      case fcRadians:
      case fcSign:
      case fcSin:
      case fcSqrt:
      case fcTan:
        break;
      default:
        return false;
    }
    if (ArgumentsNull()) return true;
    if (n_.arguments.empty()) return true;
    if (code == fcAbs) {
      Absolute();
      return true;
    }
    if (code == fcRound || code == fcTruncate) {
      RoundOrTruncate();
      return true;
    }
    const long double x = NumericValueAsFloat(*n_.arguments[0]);
    // A missing second argument counts as 0, so a power without exponent gives 1.
    const long double y = n_.arguments.size() > 1 ? NumericValueAsFloat(*n_.arguments[1]) : 0;
    switch (code) {
      case fcAcos:
      case fcAsin:
        // Outside -1 to 1 there is no angle and the result is NULL; the negated form sends NaN the
        // same way.
        if (!(x >= -1 && x <= 1)) {
          n_.isNull = true;
        } else {
          WriteFloat(n_, code == fcAcos ? std::acos(x) : std::asin(x));
        }
        break;
      case fcAtan:
        WriteFloat(n_, std::atan(x));
        break;
      case fcAtan2:
        WriteFloat(n_, Checked(std::atan2(x, y)));
        break;
      case fcCeiling:
      case fcFloor:
        // The result is a 64-bit integer: ceiling of -2.5 is -2 and floor is -3. Values beyond 64
        // bits raise EFloatRangeError.
        WriteValue<std::int64_t>(n_,
                                 TruncateToInt64(code == fcCeiling ? std::ceil(x) : std::floor(x)));
        break;
      case fcCos:
        WriteFloat(n_, std::cos(x));
        break;
      case fcSin:
        WriteFloat(n_, std::sin(x));
        break;
      case fcTan:
        WriteFloat(n_, Checked(std::tan(x)));
        break;
      case fcCot: {
        const long double t = std::tan(x);
        const long double v = 1 / t;
        // Where the tangent is 0 the cotangent has no value, and the result is NULL rather than an
        // error.
        if (t == 0 || !std::isfinite(v)) {
          n_.isNull = true;
        } else {
          WriteFloat(n_, v);
        }
        break;
      }
      case fcDegrees:
        WriteFloat(n_, x * 180 / kPi);
        break;
      case fcRadians:
        WriteFloat(n_, x * kPi / 180);
        break;
      case fcExp: {
        const long double v = std::exp(x);
        // The second test is needed where long double reaches further than double: e^710 is about
        // 2.2e308, finite in the wider type but above the largest double of about 1.8e308. Such
        // results become NULL.
        if (!std::isfinite(v) || !std::isfinite(static_cast<double>(v))) {
          n_.isNull = true;
        } else {
          WriteFloat(n_, v);
        }
        break;
      }
      case fcLog:
      case fcLog10:
        // Zero, negative, infinite and NaN arguments give NULL, unlike the square root below,
        // which raises an error for a negative argument.
        if (!(x > 0) || !std::isfinite(x)) {
          n_.isNull = true;
        } else {
          WriteFloat(n_, code == fcLog ? std::log(x) : std::log10(x));
        }
        break;
      case fcPower:
        // An exponent of 0 gives 1 for any base. A power without a finite value, such as 0 to the
        // power -1, raises an error.
        WriteFloat(n_, y == 0 ? 1 : Checked(std::pow(x, y)));
        break;
      case fcSign:
        WriteInt32(n_, x < 0 ? -1 : (x > 0 ? 1 : 0));
        break;
      case fcSqrt:
        if (x < 0) throw EFloatRangeError();
        WriteFloat(n_, Checked(std::sqrt(x)));
        break;
      default:
        break;
    }
    return true;
  }

  // Converts a number of milliseconds into the unit named by the code. The cases count from
  // fcYearsFromMSecs in the order years, days, hours, minutes, seconds, so the codes must keep
  // that order; the default takes the milliseconds, the rest of the range Run lets in. Fractions
  // of a millisecond are dropped.
  void Duration() {
    if (ArgumentsNull() || n_.arguments.empty()) return;
    const std::int64_t ms = TruncateToInt64(NumericValueAsFloat(*n_.arguments[0]));
    std::int64_t part = 0;
    switch (n_.code) {
      case fcYearsFromMSecs:
        part = YearsFromMSecs(ms);
        break;
      case fcYearsFromMSecs + 1:
        part = DaysFromMSecs(ms);
        break;
      case fcYearsFromMSecs + 2:
        part = HoursFromMSecs(ms);
        break;
      case fcYearsFromMSecs + 3:
        part = MinutesFromMSecs(ms);
        break;
      case fcYearsFromMSecs + 4:
        part = SecondsFromMSecs(ms);
        break;
      default:
        part = MSecsFromMSecs(ms);
        break;
    }
    WriteInt32(n_, Wrap32(part));
  }

  // Evaluates the chosen argument and hands it over into the node's type.
  void HandOver(std::size_t i) {
    if (TExpToken* a = Arg(i)) {
      CastValue(n_, *a);
    } else {
      SetNullValue(n_);
    }
  }

  // Arguments are evaluated on demand, so a branch that isn't chosen can't raise an error, and its
  // node may still hold the value of an earlier record.
  bool RunConditional() {
    switch (n_.code) {
      case fcCast:
        HandOver(0);
        return true;
      case fcIf: {
        const TExpToken* c = Arg(0);
        // The condition is judged by its stored word, not by its NULL flag. A missing branch leads
        // to a NULL result through HandOver.
        HandOver(c != nullptr && ReadWord(*c) != 0 ? 1 : 2);
        return true;
      }
      case fcIfNull: {
        const TExpToken* x = Arg(0);
        // Expects three arguments: the tested value, the result when it is NULL and the result
        // when it is not.
        HandOver(x != nullptr && x->isNull ? 1 : 2);
        return true;
      }
      case fcCoalesce:
        for (std::size_t i = 0; i < n_.arguments.size(); ++i) {
          // Evaluation stops at the first value that is not NULL; later arguments stay untouched.
          const TExpToken* a = Arg(i);
          if (a != nullptr && !a->isNull) {
            CastValue(n_, *a);
            return true;
          }
        }
        SetNullValue(n_);
        return true;
      case fcNullIf: {
        const TExpToken* a = Arg(0);
        const TExpToken* b = Arg(1);
        if (a == nullptr || b == nullptr) return true;
        // The verifier adds the work node; a tree that lacks it compares
        // into a local one.
        TExpToken local;
        local.type = ftBoolean;
        TExpToken* work = n_.GetArgument(2);
        if (work == nullptr) work = &local;
        EvaluateOperator(ocEqual, *a, *b, locale_, *work);
        if (ReadWord(*work) != 0) {
          SetNullValue(n_);
        } else {
          n_.AssignValue(*a);
        }
        return true;
      }
      case fcCase: {
        // The two list nodes are fetched without being evaluated, since evaluating them would run
        // every condition and every result.
        TExpToken* conditions = n_.GetArgument(0);
        TExpToken* results = n_.GetArgument(1);
        if (conditions == nullptr || results == nullptr) return true;
        for (std::size_t i = 0; i < conditions->arguments.size(); ++i) {
          TExpToken* c = conditions->arguments[i];
          EvaluateExpression(c, record_, owner_, locale_, columnValue_);
          if (c != nullptr && ReadWord(*c) != 0) {
            HandOverResult(*results, i);
            return true;
          }
        }
        if (results->arguments.empty()) {
          SetNullValue(n_);
        } else {
          // When no condition holds, the last result serves as the ELSE part: with two conditions
          // the results 0 and 1 belong to them and result 2 is the ELSE value.
          HandOverResult(*results, results->arguments.size() - 1);
        }
        return true;
      }
      case fcCaseWhenList:
      case fcCaseResultList:
        // Reached when a list node is evaluated by itself. It has no value of its own and just
        // brings its elements up to date.
        for (std::size_t i = 0; i < n_.arguments.size(); ++i) Arg(i);
        return true;
      default:
        return false;
    }
  }

  void HandOverResult(const TExpToken& results, std::size_t i) {
    TExpToken* r = results.GetArgument(i);
    if (r == nullptr) {
      SetNullValue(n_);
      return;
    }
    EvaluateExpression(r, record_, owner_, locale_, columnValue_);
    CastValue(n_, *r);
  }

  // The cursor belongs to the column's source. Null means the column can't be searched, and the
  // callers then report no match or a count of 0. A cursor that is not null also proves that
  // column is not null.
  static TExpressionCursor* SearchCursor(const TExpToken* column) {
    if (column == nullptr || column->source == nullptr) return nullptr;
    switch (column->source->SourceKind()) {
      case TExpressionSourceKind::SourceTable:
      case TExpressionSourceKind::TableCursor:
        return column->source->SourceCursor();
      default:
        return nullptr;
    }
  }

  void RunOther() {
    switch (n_.code) {
      case fcTextSearch:
      case fcTextOccurs: {
        const TExpToken* words = Arg(0);
        const TExpToken* column = Arg(1);
        TExpressionCursor* cursor = SearchCursor(column);
        const std::string_view wordText = words != nullptr ? TextOf(*words) : std::string_view();
        if (n_.code == fcTextSearch) {
          bool found = false;
          if (cursor != nullptr) {
            // Drops the terminator from the size, so size 6 gives 5 bytes, and stays within the
            // buffer even if the size claims more. The bytes are passed by length, so a zero byte
            // inside the value doesn't end it.
            const auto length =
                static_cast<std::size_t>(std::clamp(column->size - 1, 0, column->ValueCapacity()));
            const std::string_view value(reinterpret_cast<const char*>(column->Value()), length);
            found = cursor->TextSearch(column->fieldNumber, column->columnName, value, wordText);
          }
          WriteCondition(n_, found);
          NormalizeBooleanNode(n_);
        } else {
          std::int32_t count = 0;
          if (cursor != nullptr) {
            count = cursor->TextOccurs(column->fieldNumber, column->columnName, TextOf(*column),
                                       wordText);
          }
          WriteInt32(n_, count);
        }
        break;
      }
      case fcLastAutoInc:
      case fcIdentCurrent: {
        // Both codes read the last value from the table attached to the node itself, not to an
        // argument; without such a table the result is 0.
        std::int32_t value = 0;
        if (n_.source != nullptr && n_.source->SourceKind() == TExpressionSourceKind::SourceTable) {
          if (TExpressionCursor* cursor = n_.source->SourceCursor()) {
            value = cursor->GetLastAutoIncValue();
          }
        }
        WriteInt32(n_, value);
        break;
      }
      case fcCurrentDate:
      case fcCurrentTime:
      case fcCurrentTimestamp: {
        TTimeStamp now;
        if (!DateTimeToTimeStamp(LocalNow(), now)) {
          SetNullValue(n_);
        } else if (n_.code == fcCurrentDate) {
          WriteInt32(n_, now.date);
        } else if (n_.code == fcCurrentTime) {
          WriteInt32(n_, now.time);
        } else {
          // A timestamp is the day number times the milliseconds of a day plus the time. The
          // product needs 64 bits: day 730000 alone gives 63,072,000,000,000, which a double still
          // holds exactly. ExtractPart takes the value apart in the same way.
          WriteValue<double>(
              n_,
              static_cast<double>(static_cast<std::int64_t>(now.date) * kMSecsPerDay + now.time));
        }
        break;
      }
      case fcCurrentGuid:
        SetTextValue(n_, NewGUIDText());
        break;
      default:
        break;
    }
  }

  TExpToken& n_;
  const std::uint8_t* record_;
  void* owner_;
  TLocaleId locale_;
  TColumnValueProc* columnValue_;
};

// The name a custom function sees for its parameter.
std::string ParameterName(const TExpToken& arg, std::size_t number) {
  std::string name;
  // A column is named after its table, itself and its position, for example orders_total_2; other
  // arguments become Param_2. The table name known to the source takes precedence over the one in
  // the node, and the position keeps repeated columns apart.
  if (arg.kind != etColumnName) {
    name = "Param_" + std::to_string(number);
  } else {
    std::string table = arg.tableName;
    if (arg.source != nullptr && arg.source->SourceKind() != TExpressionSourceKind::Other) {
      table = arg.source->SourceTableName();
    }
    name = table + "_" + arg.columnName + "_" + std::to_string(number);
  }
  if (name.size() > kMaxFieldNameLength) name.resize(kMaxFieldNameLength);
  return name;
}

// Returns the length that remains without trailing spaces, 2 for 'ab' followed by three spaces and
// 0 for a text of spaces. The text itself isn't changed.
std::size_t TrailingBlanksCut(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

// Passing null restores the system clock. The change applies from the next reading of the time.
void SetExpressionLocalNow(TLocalNowFunc func) noexcept { gLocalNow.store(func); }

// The evaluator is a temporary, so nested function nodes each work with one of their own and
// nothing is carried from one record to the next.
void EvaluateFunction(TExpToken& node, const std::uint8_t* record, void* owner, TLocaleId locale,
                      TColumnValueProc* columnValue) {
  TFunctionEvaluator(node, record, owner, locale, columnValue).Run();
}

// The target's type, size and scale must be set beforehand, since they decide the form of the
// result. There are three ways: NULL, a byte copy when the types match or a blob is involved, and
// ConvertValue for the rest.
void CastValue(TExpToken& target, const TExpToken& source) {
  const std::int32_t targetSize = std::max(target.size, 0);
  if (source.isNull) {
    // A blob's size varies with its value, so the size left by an earlier record is reset.
    if (target.type == ftBlob) target.SetValueSize(1);
    SetNullValue(target);
    NormalizeBooleanNode(target);
    return;
  }
  target.isNull = false;
  // Limits the copy to the bytes the source's buffer really has, in case its size says more.
  const std::int32_t sourceSize =
      std::min(std::max(source.size, 0), std::max(source.ValueCapacity(), 0));
  if (source.type == ftBlob || target.type == ftBlob || source.type == target.type) {
    // Cuts or pads to the target's size and ends with a zero byte. With target size 5, 'abcdef' is
    // first copied as 'abcde' and the last byte is then overwritten, leaving 'abcd'. A blob source
    // takes this way too.
    if (target.type == ftString) {
      target.ReserveValue(std::max(targetSize, 1));
      const std::int32_t n = std::min(sourceSize, targetSize);
      if (n > 0) std::memcpy(target.Value(), source.Value(), static_cast<std::size_t>(n));
      if (targetSize > n) {
        std::memset(target.Value() + n, 0, static_cast<std::size_t>(targetSize - n));
      }
      if (targetSize > 0) target.Value()[targetSize - 1] = 0;
    } else if (source.type == target.type && source.type != ftBlob) {
      // Same type: the value as it is, in the target's size.
      target.ReserveValue(std::max(targetSize, 1));
      const std::int32_t n = std::min(sourceSize, targetSize);
      if (n > 0) std::memcpy(target.Value(), source.Value(), static_cast<std::size_t>(n));
      if (targetSize > n) {
        std::memset(target.Value() + n, 0, static_cast<std::size_t>(targetSize - n));
      }
    } else {
      // With a blob on either side and no string target, the target adopts the source's size,
      // which is checked before it is applied. Bytes the source claims but its buffer lacks are
      // filled with zeros.
      CheckTextSize(source.size);
      target.SetValueSize(std::max(source.size, 0));
      target.ReserveValue(std::max(source.size, 1));
      if (sourceSize > 0) {
        std::memcpy(target.Value(), source.Value(), static_cast<std::size_t>(sourceSize));
      }
      if (source.size > sourceSize) {
        std::memset(target.Value() + sourceSize, 0,
                    static_cast<std::size_t>(source.size - sourceSize));
      }
    }
    NormalizeBooleanNode(target);
    return;
  }
  // ConvertValue works in place: the source bytes go in and the result comes out of the same
  // buffer. It must therefore hold the larger of both sizes.
  std::vector<std::uint8_t> work(
      std::max<std::size_t>({kCastWorkSize, static_cast<std::size_t>(sourceSize),
                             static_cast<std::size_t>(targetSize)}),
      0);
  if (sourceSize > 0)
    std::memcpy(work.data(), source.Value(), static_cast<std::size_t>(sourceSize));
  const auto clamp16 = [](std::int32_t v) {
    // The converter takes 16-bit sizes. Limiting them is needed because a plain cast would turn
    // 65536 into 0.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, UINT16_MAX));
  };
  const bool ok = ConvertValue(source.type, clamp16(sourceSize), source.scale, target.type,
                               clamp16(targetSize), target.scale, work);
  // A value that can't be converted becomes NULL rather than an error.
  if (!ok) {
    SetNullValue(target);
  } else {
    target.ReserveValue(std::max(targetSize, 1));
    if (targetSize > 0) {
      std::memcpy(target.Value(), work.data(), static_cast<std::size_t>(targetSize));
      if (target.type == ftString) target.Value()[targetSize - 1] = 0;
    }
  }
  NormalizeBooleanNode(target);
}

// Splits the value into a day number and the milliseconds of that day, then picks the part named
// by the target's code. A part the type doesn't have is 0, such as the year of a time or the hour
// of a date; other source types give NULL.
void ExtractPart(const TExpToken& source, TExpToken& target) {
  if (source.isNull) {
    target.isNull = true;
    return;
  }
  bool hasDate = false;
  bool hasTime = false;
  std::int64_t day = 0;
  std::int64_t ms = 0;
  switch (source.type) {
    case ftDate:
      day = ReadValue<std::int32_t>(source);
      hasDate = true;
      break;
    case ftTime:
      ms = ReadValue<std::int32_t>(source);
      hasTime = true;
      break;
    case ftTimeStamp: {
      const double v = std::round(ReadValue<double>(source));
      // Checked before the cast to 64 bits, which NaN and values out of range would make
      // undefined.
      if (!(v >= -kTwo63 && v < kTwo63)) {
        target.isNull = true;
        return;
      }
      const auto total = static_cast<std::int64_t>(v);
      day = total / kMSecsPerDay;
      ms = total % kMSecsPerDay;
      // Division truncates toward zero, so a value before day 0 leaves a negative remainder.
      // Borrowing a day corrects it: -1 gives day 0 and ms -1, which become day -1 and the last
      // millisecond of that day.
      if (ms < 0) {
        ms += kMSecsPerDay;
        --day;
      }
      hasDate = hasTime = true;
      break;
    }
    default:
      target.isNull = true;
      return;
  }
  // A value outside the calendar or the day has no parts.
  if (hasTime && (ms < 0 || ms >= kMSecsPerDay)) {
    target.isNull = true;
    return;
  }
  // Day numbers and TDateTime count from different days; kDateDelta is the distance. For a pure
  // time the result is meaningless, and hasDate keeps it from being used.
  const TDateTime date = static_cast<TDateTime>(day - kDateDelta);
  int year = 0, month = 0, dayOfMonth = 0;
  if (hasDate && !TryDecodeDate(date, year, month, dayOfMonth)) {
    target.isNull = true;
    return;
  }
  std::int64_t part = 0;
  // The cases rely on the order of the codes from fcExtractYear on. For 45,296,789 ms the hour is
  // 12, the minute 754 % 60 = 34, the second 45,296 % 60 = 56 and the millisecond 789.
  switch (target.code) {
    case fcExtractYear:
      part = year;
      break;
    case fcExtractYear + 1:
      part = month;
      break;
    case fcExtractYear + 2:
      part = hasDate ? WeekOfYearISO(date) : 0;
      break;
    case fcExtractYear + 3:
      part = dayOfMonth;
      break;
    case fcExtractYear + 4:
      part = hasDate ? DayOfWeekISO(date) : 0;
      break;
    case fcExtractYear + 5:
      part = hasDate ? DayOfYear(date) : 0;
      break;
    case fcExtractYear + 6:
      part = ms / 3'600'000;
      break;
    case fcExtractYear + 7:
      part = ms / 60'000 % 60;
      break;
    case fcExtractYear + 8:
      part = ms / 1000 % 60;
      break;
    case fcExtractMSecond:
      part = ms % 1000;
      break;
    default:
      return;
  }
  WriteInt32(target, static_cast<std::int32_t>(part));
}

// Packs the arguments into a descriptor array and one block of values, calls the registered
// function and copies its result into the node. Errors raised while the arguments are evaluated
// pass through; those raised by the function itself give NULL.
void EvaluateCustomFunction(TExpToken& node, const std::uint8_t* record, void* owner,
                            TLocaleId locale, TColumnValueProc* columnValue) {
  const TDataEngine& engine = GetEngine();
  const TCustomFunctionDesc* desc = engine.FindCustomFunction(node.text);
  if (desc == nullptr) return;
  // Arguments beyond what the function declares or the limit allows are neither evaluated nor
  // passed.
  const std::size_t count =
      std::min<std::size_t>({desc->ParamCount, node.arguments.size(), kMaxCustomFunctionParams});
  for (std::size_t i = 0; i < count; ++i) {
    EvaluateExpression(node.arguments[i], record, owner, locale, columnValue);
  }

  std::vector<TFieldDesc> descs(std::max(count, kCustomFunctionDescRoom));
  std::vector<std::uint8_t> values;
  for (std::size_t i = 0; i < count; ++i) {
    const TExpToken* arg = node.arguments[i];
    TFieldDesc& d = descs[i];
    d.FieldNo = static_cast<std::uint16_t>(i + 1);
    // Each parameter occupies a presence byte followed by its value, and the offset points to the
    // presence byte. With sizes 4 and 11 the offsets are 0 and 5, and the block is 17 bytes long.
    d.RecordOffset = static_cast<std::uint16_t>(std::min<std::size_t>(values.size(), UINT16_MAX));
    if (arg == nullptr) {
      d.Name = "Param_" + std::to_string(i + 1);
      // A missing argument is passed as an absent parameter: a presence byte of 0 without value
      // bytes.
      values.push_back(0);
      continue;
    }
    d.Name = ParameterName(*arg, i + 1);
    d.FieldType = arg->GetParamType();
    d.SubType = arg->GetParamSubType();
    const std::int32_t size = arg->GetParamSize();
    if (size > UINT16_MAX) {
      // No parameter of the hook holds such a value.
      node.isNull = true;
      return;
    }
    d.Size = static_cast<std::uint16_t>(size);
    d.Scale = arg->scale;
    const std::size_t at = values.size();
    values.resize(at + 1 + static_cast<std::size_t>(size));
    // Valid for this pass alone, because the next resize may move the block; hence the position at
    // is kept as an index.
    std::uint8_t* value = values.data() + at + 1;
    arg->GetParamValue(value);
    bool present = !arg->isNull;
    if (present && arg->type == ftString) {
      // Trailing blanks are not part of a variable-length text, and a text
      // of nothing but blanks is no value.
      const std::string_view text = TextOf(*arg);
      // Fixed-length text keeps its blanks. For other text 'ab' with two trailing spaces has kept
      // = 2, and the length passed on is shortened to match.
      const std::size_t kept = arg->subType == fstFixed ? text.size() : TrailingBlanksCut(text);
      if (kept == 0) present = false;
      // A string is shortened by a new terminator. Text passed under another type carries its
      // length in the first four bytes, so that number is set instead.
      if (d.FieldType == ftString) {
        if (kept < static_cast<std::size_t>(size)) value[kept] = 0;
      } else {
        const auto length = static_cast<std::int32_t>(kept);
        std::memcpy(value, &length, 4);
      }
    }
    values[at] = present ? 1 : 0;
  }

  std::uint32_t resultSize = 0;
  std::unique_ptr<std::uint8_t[]> result;
  try {
    engine.CallCustomFunction(UpperCase(node.text), static_cast<std::uint8_t>(count), descs.data(),
                              values.data(), node.type, resultSize, result);
  } catch (...) {
    // The function may have set a result before it failed; dropping it makes the test below yield
    // NULL.
    result.reset();
  }
  if (result == nullptr || resultSize == 0 ||
      static_cast<std::int64_t>(resultSize) > kMaxExpressionText) {
    node.isNull = true;
    return;
  }
  // The size is set before the copy so that the node's buffer is ready for the bytes. The
  // function's own buffer is released on return.
  node.SetValueSize(static_cast<std::int32_t>(resultSize));
  std::memcpy(node.Value(), result.get(), resultSize);
}

}  // namespace quarix
