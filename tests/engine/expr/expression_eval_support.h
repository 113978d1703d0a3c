// Shared pieces of the evaluation tests: constant nodes of every type, and
// a small table with one record that stands in for the cursor's column
// binding and column values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/record_layout.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"

namespace quarix::testing {

// The value size is sizeof(T), so the argument must already have the exact stored width of the
// type: 32 bits for a date, 16 for a boolean, a double for a timestamp. A plain int passed for a
// SMALLINT would give a node of the wrong size.
template <class T>
TExpressionPtr Constant(TFieldType type, T value, std::uint8_t scale = 0) {
  TExpressionPtr n(new TExpToken());
  n->kind = etConstantValue;
  n->type = type;
  n->SetValueSize(static_cast<std::int32_t>(sizeof(T)));
  std::memcpy(n->Value(), &value, sizeof(T));
  n->scale = scale;
  return n;
}

inline TExpressionPtr IntNode(std::int32_t v) { return Constant(ftInteger, v); }
inline TExpressionPtr SmallNode(std::int16_t v) { return Constant(ftSmallInt, v); }
inline TExpressionPtr WordNode(std::uint16_t v) { return Constant(ftWord, v); }
inline TExpressionPtr LargeNode(std::int64_t v) { return Constant(ftLargeInt, v); }
inline TExpressionPtr FloatNode(double v) { return Constant(ftFloat, v); }
inline TExpressionPtr DateNode(std::int32_t day) { return Constant(ftDate, day); }
inline TExpressionPtr TimeNode(std::int32_t ms) { return Constant(ftTime, ms); }
inline TExpressionPtr StampNode(double ms) { return Constant(ftTimeStamp, ms); }
inline TExpressionPtr BoolNode(bool v) { return Constant<std::uint16_t>(ftBoolean, v ? 1 : 0); }
// Amounts are counted in ten-thousandths whatever the scale, so BcdNode(120'000, 4) is 12 and
// BcdNode(12'500, 2) is 1.25.
inline TExpressionPtr BcdNode(TCurrency amount, int scale) {
  return Constant(ftBCD, CurrencyToBCD(amount, scale), static_cast<std::uint8_t>(scale));
}
inline TExpressionPtr StrNode(std::string_view s) {
  TExpressionPtr n(new TExpToken());
  n->kind = etConstantValue;
  n->SetStringValue(s);
  return n;
}
// Type 0 stands for a NULL without a type, as the literal gives. No value is stored, so only the
// flag and the type carry meaning.
inline TExpressionPtr NullNode(TFieldType type = 0) {
  TExpressionPtr n(new TExpToken());
  n->kind = etConstantValue;
  n->type = type;
  n->isNull = true;
  return n;
}

// Stored day number of a calendar date.
inline std::int32_t Day(int y, int m, int d) {
  TDateTime dt = 0;
  // An impossible date gives 0 and no test failure, so callers should pass real calendar dates.
  if (!TryEncodeDate(y, m, d, dt)) return 0;
  return static_cast<std::int32_t>(dt) + kDateDelta;
}

// Copies the bytes out, which avoids alignment trouble. The node's buffer must hold at least
// sizeof(T) bytes, and T must match the node's type because nothing is converted.
template <class T>
T As(const TExpToken& n) {
  T v{};
  std::memcpy(&v, n.Value(), sizeof(T));
  return v;
}
inline TCurrency AmountOf(const TExpToken& n) {
  TCurrency v = 0;
  EXPECT_TRUE(BCDToCurrency(n.Value(), v));
  return v;
}

// One table with one record. Field names, types and what the record holds:
//   Id INTEGER 7, Name VARCHAR(20) 'Smith', Born DATE 1990-05-17,
//   Price FLOAT 12.5, Amount DECIMAL(,2) 1234.50, Active BOOLEAN TRUE,
//   Qty SMALLINT 3, Big LARGEINT 5000000000, Stamp TIMESTAMP
//   2024-03-01 10:30:15.250, At TIME 13:45:00, Code WORD 65000,
//   Fixed CHAR(5) 'ab', Guid GUID, Wide WIDECHAR(10), Notes MEMO 'a note',
//   Pic GRAPHIC, Raw BYTES(4) 01 02 03 04, and the NULL fields NoInt
//   INTEGER, NoStr VARCHAR(10), NoDate DATE, NoFlag BOOLEAN, NoAmount
//   DECIMAL(,2), NoFloat FLOAT; and Fee MONEY 2.5.
class TTestTable {
 public:
  TTestTable() {
    Add("Id", ftInteger, 0, 0);
    Add("Name", ftString, 0, 20);
    Add("Born", ftDate, 0, 0);
    Add("Price", ftFloat, 0, 0);
    Add("Amount", ftBCD, 0, 0, 2);
    Add("Active", ftBoolean, 0, 0);
    Add("Qty", ftSmallInt, 0, 0);
    Add("Big", ftLargeInt, 0, 0);
    Add("Stamp", ftTimeStamp, 0, 0);
    Add("At", ftTime, 0, 0);
    Add("Code", ftWord, 0, 0);
    Add("Fixed", ftString, fstFixed, 5);
    Add("Guid", ftString, fstGUID, 38);
    Add("Wide", ftString, fstWide, 10);
    Add("Notes", ftBlob, fstMemo, 0);
    Add("Pic", ftBlob, fstGraphic, 0);
    Add("Raw", ftBytes, 0, 4);
    Add("NoInt", ftInteger, 0, 0);
    Add("NoStr", ftString, 0, 10);
    Add("NoDate", ftDate, 0, 0);
    Add("NoFlag", ftBoolean, 0, 0);
    Add("NoAmount", ftBCD, 0, 0, 2);
    Add("NoFloat", ftFloat, 0, 0);
    Add("Fee", ftFloat, fstMoney, 0);
    // Every field must be added before this line, since the record length is computed from the
    // whole list. The zero fill is what leaves the fields that are never set, such as NoInt,
    // reading as NULL.
    record.assign(ComputeRecordLength(fields), 0);
    Set("Id", std::int32_t{7});
    SetText("Name", "Smith");
    Set("Born", Day(1990, 5, 17));
    Set("Price", 12.5);
    // 1234.50 in ten-thousandths is 12'345'000.
    Set("Amount", CurrencyToBCD(12'345'000, 2));
    Set("Active", std::uint16_t{1});
    Set("Qty", std::int16_t{3});
    Set("Big", std::int64_t{5'000'000'000});
    // Milliseconds counted from the stored day number: 10:30:15.250 is 36'000'000 + 1'800'000 +
    // 15'000 + 250 = 37'815'250 on top of the whole days.
    Set("Stamp", static_cast<double>(Day(2024, 3, 1)) * 86'400'000.0 + 37'815'250.0);
    Set("At", std::int32_t{49'500'000});
    Set("Code", std::uint16_t{65000});
    SetText("Fixed", "ab");
    SetText("Guid", "{00000000-0000-0000-0000-000000000001}");
    SetText("Wide", "w");
    // The record holds only a number for the memo. Its text is kept in memos under the field
    // number, where Value looks it up.
    Set("Notes", std::uint64_t{1});
    memos[Field("Notes").FieldNo] = "a note";
    Set("Raw", std::uint32_t{0x04030201});
    Set("Fee", 2.5);
  }

  const TFieldDesc* Find(std::string_view name) const {
    for (const TFieldDesc& f : fields) {
      if (SameTextFold(f.Name, name)) return &f;
    }
    return nullptr;
  }
  // Dereferences the result of Find directly, so the name must be one the constructor added.
  const TFieldDesc& Field(std::string_view name) const { return *Find(name); }

  // The bytes go in as they are, so T must be the stored form of the field: std::int16_t for Qty,
  // a TBcd for Amount.
  template <class T>
  void Set(std::string_view name, const T& v) {
    StoreFieldValue(
        Field(name), record,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), sizeof v));
  }
  void SetText(std::string_view name, std::string_view text) {
    StoreStringValue(Field(name), record, text);
  }
  void SetNull(std::string_view name) { SetFieldNull(Field(name), record); }

  // The verifier's column binding: by name, refusing unknown names.
  static bool Bind(void* self, TExpToken& column) {
    const TFieldDesc* f = static_cast<TTestTable*>(self)->Find(column.columnName);
    if (f == nullptr) return false;
    column.fieldNumber = static_cast<std::int16_t>(f->FieldNo);
    column.tableName.clear();
    column.type = f->FieldType;
    column.subType = f->SubType;
    column.SetValueSize(static_cast<std::int32_t>(f->PhysicalSize));
    column.scale = f->Scale;
    column.source = static_cast<TTestTable*>(self)->source;
    return true;
  }

  // The evaluator's column values, from the record.
  static void Value(void* self, const std::uint8_t* record, TExpToken& column) {
    auto* table = static_cast<TTestTable*>(self);
    ++table->columnReads;
    // Field numbers start at 1, hence the - 1. A column that was never bound to a valid number
    // makes at() throw.
    const TFieldDesc& f = table->fields.at(static_cast<std::size_t>(column.fieldNumber) - 1);
    const std::span<const std::uint8_t> rec(record, table->record.size());
    column.isNull = IsFieldNull(f, rec);
    const auto value = FieldValue(f, rec);
    if (f.FieldType == ftString) {
      const auto* chars = reinterpret_cast<const char*>(value.data());
      // A text may fill its field completely and then has no terminating zero, so the search is
      // limited to the field's width.
      column.SetStringValue(std::string_view(chars, ::strnlen(chars, value.size())));
      // Set again after SetStringValue, so the flag comes from the record whatever the setter does
      // with it. The memo branch below does the same, and also puts the type back to ftBlob.
      column.isNull = IsFieldNull(f, rec);
      column.subType = f.SubType;
    } else if (f.FieldType == ftBlob) {
      const auto it = table->memos.find(f.FieldNo);
      column.SetStringValue(it != table->memos.end() && !column.isNull ? it->second : "");
      column.type = ftBlob;
      column.isNull = IsFieldNull(f, rec);
    } else {
      column.SetValueSize(static_cast<std::int32_t>(value.size()));
      std::memcpy(column.Value(), value.data(), value.size());
    }
  }

  std::vector<TFieldDesc> fields;
  std::vector<std::uint8_t> record;
  std::map<std::uint16_t, std::string> memos;
  // Counts the calls of Value over the life of the table. Tests use it to prove that an operand
  // was skipped.
  int columnReads = 0;
  // Given to every bound column.
  TExpressionSource* source = nullptr;

 private:
  void Add(const char* name, TFieldType type, TFieldSubType sub, std::uint16_t size,
           std::uint8_t scale = 0) {
    TFieldDesc f;
    f.FieldNo = static_cast<std::uint16_t>(fields.size() + 1);
    f.Name = name;
    f.FieldType = type;
    f.SubType = sub;
    f.Size = size;
    f.Scale = scale;
    // The physical size must be known before the offsets are worked out. Each field takes one byte
    // more than that size, so a field of 4 bytes moves next_ on by 5.
    SetPhysicalFieldSize(f);
    SetPhysicalFieldScale(f);
    f.RecordOffset = next_;
    next_ = static_cast<std::uint16_t>(next_ + 1 + f.PhysicalSize);
    fields.push_back(f);
  }
  std::uint16_t next_ = static_cast<std::uint16_t>(kRecordHeaderSize);
};

// Parses, verifies and evaluates filters over the test table's record.
class TExpressionHarness {
 public:
  TExpressionHarness() {
    verifier.errorCode = QUARIX_INVALIDFILTER;
    verifier.context = "filter expression";
    // The verifier keeps a pointer to this harness's own table, so the harness must stay where it
    // was built.
    verifier.SetColumnCallback(&table, &TTestTable::Bind);
  }

  static TExpressionPtr Parse(const std::string& text,
                              TParseFlags flags = pfPredicates | pfAggregates) {
    TExpressionParser p;
    p.errorCode = QUARIX_INVALIDFILTER;
    p.context = "filter expression";
    p.SetText(text);
    // Loads the first token; ParseExpression starts from the token that is already current.
    p.NextToken();
    return TExpressionPtr(p.ParseExpression(flags));
  }

  // Note the order of the flags: wrap comes first here, while Verify takes allowUntyped first.
  TExpressionPtr Verified(const std::string& text, bool wrap = true, bool allowUntyped = true) {
    TExpressionPtr tree = Parse(text);
    verifier.Verify(tree.get(), allowUntyped, wrap);
    return tree;
  }

  // The verified tree, evaluated over the record; it stays in `tree`.
  TExpToken& Evaluate(const std::string& text, TLocaleId locale = 0) {
    tree = Verified(text, false);
    EvaluateExpression(tree.get(), table.record.data(), &table, locale, &TTestTable::Value);
    return *tree;
  }

  // The verified tree's executable copy; the verified tree stays in `tree`.
  TExpressionPtr Prepared(const std::string& text, bool noPartialCompare = false,
                          bool caseInsensitive = false, TLocaleId locale = 0, bool wrap = true) {
    tree = Verified(text, wrap);
    return TExpressionPtr(PrepareExpression(tree.get(), &table, &TTestTable::Value,
                                            noPartialCompare, caseInsensitive, locale));
  }

  // The prepared copy, evaluated over the record.
  TExpToken& EvaluatePrepared(const std::string& text, TLocaleId locale = 0) {
    // Goes through Prepared and so replaces tree with a newly verified one. The copy is kept apart
    // in prepared, and the result lives there.
    prepared = Prepared(text, false, false, locale, false);
    EvaluateExpression(prepared.get(), table.record.data(), &table, locale, &TTestTable::Value);
    return *prepared;
  }

  TTestTable table;
  TExpressionVerifier verifier;
  TExpressionPtr tree;
  TExpressionPtr prepared;
};

// Same NULL flag, type and value.
inline ::testing::AssertionResult SameResult(const TExpToken& a, const TExpToken& b) {
  if (a.isNull != b.isNull) return ::testing::AssertionFailure() << "NULL differs";
  if (a.isNull) return ::testing::AssertionSuccess();
  if (a.type != b.type) {
    return ::testing::AssertionFailure() << "types " << int{a.type} << " and " << int{b.type};
  }
  if (a.type == ftString || a.type == ftBlob) {
    if (a.StringValue() == b.StringValue()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.StringValue() << " and " << b.StringValue();
  }
  const auto n = static_cast<std::size_t>(std::min(a.size, b.size));
  if (a.size == b.size && (n == 0 || std::memcmp(a.Value(), b.Value(), n) == 0)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "values differ";
}

// Checks of one evaluated result.
using TCheck = std::function<void(const TExpToken&)>;

// The size must leave room for the terminating zero, so "Smith" needs at least 6. A larger buffer
// size is accepted.
inline TCheck Text(std::string expected) {
  return [expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_TRUE(n.type == ftString || n.type == ftBlob);
    EXPECT_EQ(n.StringValue(), expected);
    EXPECT_GE(n.size, static_cast<std::int32_t>(expected.size()) + 1);
  };
}
inline TCheck Int(std::int32_t expected) {
  return [expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, ftInteger);
    EXPECT_EQ(As<std::int32_t>(n), expected);
  };
}
inline TCheck Large(std::int64_t expected) {
  return [expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, ftLargeInt);
    EXPECT_EQ(As<std::int64_t>(n), expected);
  };
}
inline TCheck Float(double expected) {
  return [expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, ftFloat);
    EXPECT_DOUBLE_EQ(As<double>(n), expected);
  };
}
inline TCheck Amount(TCurrency expected, std::uint8_t scale) {
  return [expected, scale](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, ftBCD);
    EXPECT_EQ(n.scale, scale);
    EXPECT_EQ(AmountOf(n), expected);
  };
}
// Demands exactly 1 for TRUE, so a value of 0xFFFF in a BOOLEAN result would fail.
inline TCheck Bool(bool expected) {
  return [expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, ftBoolean);
    EXPECT_EQ(As<std::uint16_t>(n), expected ? 1 : 0);
  };
}
// Reads 16 bits, signed or unsigned, for SMALLINT and WORD and 32 bits for everything else, so it
// suits dates and times but not 8-byte types.
inline TCheck Of(TFieldType type, std::int32_t expected) {
  return [type, expected](const TExpToken& n) {
    EXPECT_FALSE(n.isNull);
    EXPECT_EQ(n.type, type);
    const std::int32_t v = type == ftSmallInt ? As<std::int16_t>(n)
                           : type == ftWord   ? As<std::uint16_t>(n)
                                              : As<std::int32_t>(n);
    EXPECT_EQ(v, expected);
  };
}
inline TCheck Null() {
  return [](const TExpToken& n) { EXPECT_TRUE(n.isNull); };
}

struct TFunctionCase {
  const char* text;
  TCheck check;
};

// Each case is also evaluated through its prepared copy, which must give
// the same result.
inline void RunCases(TExpressionHarness& h, std::initializer_list<TFunctionCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(h.Evaluate(c.text));
    // The first tree is moved out before the second evaluation, because EvaluatePrepared
    // overwrites h.tree and the reference returned by Evaluate would then dangle.
    const TExpressionPtr plain = std::move(h.tree);
    EXPECT_TRUE(SameResult(h.EvaluatePrepared(c.text), *plain));
  }
}

}  // namespace quarix::testing
