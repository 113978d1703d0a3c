// Parameters: shared values by name, typed accessors and type inference,
// the native and engine forms, and the legacy stream.
#include "platform/db/params.h"

#include <cstring>
#include <string>

#include "engine/components/quarix_params.h"
#include "engine/core/format/type_codes.h"
#include "gtest/gtest.h"
#include "platform/db/database_error.h"
#include "platform/db/date_time.h"
#include "platform/db/stream.h"
#include "platform/db/string_list.h"

namespace quarix {

namespace {

// A value starts one byte after its record offset, because the first byte is the flag that NotNull
// reads: 0 means null.
const std::uint8_t* ValueOf(const TParamDescriptors& form, int i) {
  return form.Buffer.data() + form.Descs[static_cast<std::size_t>(i)].RecordOffset + 1;
}
bool NotNull(const TParamDescriptors& form, int i) {
  return form.Buffer[form.Descs[static_cast<std::size_t>(i)].RecordOffset] != 0;
}

}  // namespace

// The limit is 512 characters: 513 go as a memo blob, 512 still as a string. Blanks count as no
// value for a string but are kept for fixed characters.
TEST(QuarixParams, LongTextsGoAsMemoBlobsAndBlankTextsAsNull) {
  TQuarixParams params;
  params.AddParam()->SetName("Larga");
  params.Items(0)->SetAsString(std::string(513, 'a'));
  params.AddParam()->SetName("Justa");
  params.Items(1)->SetAsString(std::string(512, 'b'));
  params.AddParam()->SetName("Blancos");
  params.Items(2)->SetAsString("   ");
  params.AddParam()->SetName("Fija");
  params.Items(3)->SetDataType(db::ftFixedChar);
  params.Items(3)->SetValue(db::Variant("   "));
  params.AddParam()->SetName("Recortada");
  // Trailing blanks of an ordinary string are cut in the engine form, so "ab  " arrives as "ab".
  params.Items(4)->SetAsString("ab  ");
  TParamDescriptors form;
  params.BuildDescriptors(form);
  ASSERT_EQ(form.Descs.size(), 5u);

  EXPECT_EQ(form.Descs[0].FieldType, ftBlob);
  EXPECT_EQ(form.Descs[0].SubType, fstMemo);
  EXPECT_EQ(form.Descs[0].Size, kMemoParamSlotSize);
  std::int32_t length = 0;
  // A memo slot holds a 4-byte length followed by the address of the text. The copies avoid
  // reading from a position in the buffer that may not be aligned.
  std::memcpy(&length, ValueOf(form, 0), 4);
  EXPECT_EQ(length, 513);
  const std::uint8_t* address = nullptr;
  std::memcpy(&address, ValueOf(form, 0) + 4, sizeof address);
  // The text itself lies outside the record buffer, so the address is good only while its owner
  // lives; form has to outlive any use of it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(address), 513), std::string(513, 'a'));
  EXPECT_EQ(form.Blobs.size(), 1u);

  EXPECT_EQ(form.Descs[1].FieldType, ftString);
  // 512 characters and the terminator.
  EXPECT_EQ(form.Descs[1].Size, 513);
  EXPECT_TRUE(NotNull(form, 1));

  EXPECT_FALSE(NotNull(form, 2)) << "a text of blanks is no value";
  EXPECT_TRUE(NotNull(form, 3)) << "fixed characters keep their blanks";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ValueOf(form, 3))), "   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ValueOf(form, 4))), "ab");
}

// Names match regardless of case. Parameters of one name share value and type in both directions,
// so it doesn't matter which of them is written.
TEST(QuarixParams, ParametersOfOneNameShareTheirValue) {
  TQuarixParams params;
  params.AddParam()->SetName("Fecha");
  params.AddParam()->SetName("FECHA");
  params.Items(1)->SetAsInteger(7);
  EXPECT_EQ(params.Items(0)->AsInteger(), 7);
  EXPECT_EQ(params.Items(0)->DataType(), db::ftInteger);
  params.Items(0)->SetAsString("x");
  EXPECT_EQ(params.Items(1)->AsString(), "x");
  // With several parameters of that name, the first one is returned.
  EXPECT_EQ(params.ParamByName("fecha"), params.Items(0));
  try {
    params.ParamByName("Importe");
    FAIL() << "an absent parameter was found";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parámetro 'Importe' no encontrado");
  }
}

TEST(QuarixParams, AnUntypedParameterTakesTheTypeOfItsValue) {
  // Pairs each value with the type it must give. A currency value gives BCD, not currency, and a
  // null value leaves the type unknown.
  const struct {
    db::Variant value;
    db::TFieldType type;
  } cases[] = {
      {db::Variant(5), db::ftInteger},
      {db::Variant(std::int16_t{5}), db::ftSmallint},
      {db::Variant(2.5), db::ftFloat},
      {db::Variant(db::Currency{12345}), db::ftBCD},
      {db::Variant("abc"), db::ftString},
      {db::Variant(true), db::ftBoolean},
      {db::Variant::FromDateTime(45000.5), db::ftDateTime},
      {db::Variant(5LL), db::ftLargeint},
      {db::Variant::Null(), db::ftUnknown},
  };
  for (const auto& c : cases) {
    // A fresh list per case, so that no parameter starts with the type of the case before.
    TQuarixParams params;
    TQuarixParam* p = params.AddParam();
    p->SetValue(c.value);
    EXPECT_EQ(p->DataType(), c.type) << c.value.VarType();
    EXPECT_EQ(p->IsNull(), c.value.IsNull());
    // Bound tells that a value was set, even a null one.
    EXPECT_TRUE(p->Bound());
  }
}

// Setting the type empties the parameter, and a null parameter reads as 0 when asked for an
// integer.
TEST(QuarixParams, ChoosingATypeDiscardsTheValue) {
  TQuarixParams params;
  TQuarixParam* p = params.AddParam();
  p->SetAsInteger(3);
  p->SetDataType(db::ftDate);
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->AsInteger(), 0);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "Verdadero");
  p->SetAsBoolean(false);
  EXPECT_EQ(p->AsString(), "Falso");
  p->SetDataType(db::ftBytes);
  // A text is no byte array, so a bytes parameter given one reports no data instead of failing.
  p->SetValue(db::Variant("no es un array"));
  EXPECT_EQ(p->GetDataSize(), 0u);
  // Unknown and cursor types have no data size, so asking for one throws.
  p->SetDataType(db::ftUnknown);
  p->SetName("Raro");
  EXPECT_THROW(p->GetDataSize(), db::EDatabaseError);
  p->SetDataType(db::ftCursor);
  EXPECT_THROW(p->GetDataSize(), db::EDatabaseError);
}

// Builds the engine form from one parameter of each kind, loads it into a second list and compares
// the two one by one.
TEST(QuarixParams, TheEngineFormRoundTripsEveryType) {
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, date));
  ASSERT_TRUE(TryEncodeTime(13, 45, 10, 250, time));
  TQuarixParams params;
  auto add = [&](const char* name) {
    TQuarixParam* p = params.AddParam();
    p->SetName(name);
    return p;
  };
  add("Smallint")->SetAsSmallInt(-12);
  add("Word")->SetAsWord(65000);
  add("Boolean")->SetAsBoolean(true);
  add("Integer")->SetAsInteger(-123456);
  add("Largeint")->SetAsLargeInt(1234567890123LL);
  add("Float")->SetAsFloat(3.25);
  add("Currency")->SetAsCurrency(db::Currency{1234500});
  add("BCD")->SetAsBCD(db::Currency{-98765});
  add("Date")->SetAsDate(date);
  add("Time")->SetAsTime(time);
  add("DateTime")->SetAsDateTime(date + time);
  add("String")->SetAsString("Año");
  add("Memo")->SetAsMemo("línea");
  // The length is given explicitly because the first byte is zero and would otherwise end the text
  // at once.
  add("Blob")->SetAsBlob(std::string("\x00\x01\x02", 3));
  // 600 characters exceed the 512 of a string, so this one travels as a memo and comes back as
  // one. The loop below makes an exception for it by name.
  add("Long")->SetAsString(std::string(600, 'z'));
  TQuarixParam* fixed = add("Fixed");
  fixed->SetDataType(db::ftFixedChar);
  fixed->SetValue(db::Variant("AB "));
  // Has a type but no value, to show that the type survives when the value is null.
  add("Nulo")->SetDataType(db::ftInteger);

  TParamDescriptors form;
  params.BuildDescriptors(form);
  TQuarixParams back;
  // Long values are reached through addresses inside the buffer, so form must still be alive while
  // this runs.
  back.LoadFromDescriptors(form.Descs.size(), form.Descs.data(), form.Buffer.data(),
                           form.Buffer.size());
  ASSERT_EQ(back.Count(), params.Count());
  for (int i = 0; i < params.Count(); ++i) {
    const TQuarixParam* a = params.Items(i);
    const TQuarixParam* b = back.Items(i);
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->IsNull(), a->IsNull()) << a->Name();
    if (a->Name() == std::string("Long"))
      EXPECT_EQ(b->DataType(), db::ftMemo);
    else
      EXPECT_EQ(b->DataType(), a->DataType()) << a->Name();
    // Comparing as text lets one check serve all the types.
    EXPECT_EQ(b->AsString(), a->AsString()) << a->Name();
  }
  EXPECT_EQ(back.Items(8)->AsDateTime(), date);
  // The tolerance is in days: 1e-8 of a day is about 0.9 milliseconds, so the 250 milliseconds in
  // the time must survive the trip.
  EXPECT_NEAR(back.Items(10)->AsDateTime(), date + time, 1e-8);
}

TEST(QuarixParams, AProcedureBlockTravelsWholeAndABadOneIsRefused) {
  TQuarixParams params;
  params.AddParam()->SetName("Cliente");
  params.Items(0)->SetAsString("430000001");
  params.AddParam()->SetName("Nota");
  params.Items(1)->SetAsBlob("texto largo");
  const std::vector<std::uint8_t> block = params.PackBlock();
  TQuarixParams back;
  back.UnpackBlock(2, block.data(), block.size());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(0)->AsString(), "430000001");
  EXPECT_EQ(back.Items(1)->AsString(), "texto largo");
  // An empty block, one cut at 700 bytes and one short by a single byte must all be refused. The
  // parameters of the earlier good block must be gone too, so a failed call leaves the list empty.
  for (std::size_t cut : {std::size_t{0}, std::size_t{700}, block.size() - 1}) {
    EXPECT_THROW(back.UnpackBlock(2, block.data(), cut), db::EStreamError) << cut;
    EXPECT_EQ(back.Count(), 0);
  }
}

TEST(QuarixParams, TheLegacyDataStreamIsCheckedAgainstItsLength) {
  auto put32 = [](db::TMemoryStream& s, std::uint32_t v) { s.WriteBuffer(&v, 4); };
  auto put8 = [](db::TMemoryStream& s, std::uint8_t v) { s.WriteBuffer(&v, 1); };
  db::TMemoryStream good;
  // Written by hand in stream order: one parameter, a name length of 5, the name, the type byte, a
  // data size of 4, the value 42 and two flag bytes.
  put32(good, 1);
  put32(good, 5);
  good.WriteBuffer("Fecha", 5);
  put8(good, db::ftInteger);
  put32(good, 4);
  put32(good, 42);
  put8(good, 0);
  put8(good, 1);
  // Writing leaves the position at the end, so the stream has to be rewound before it is read.
  good.SetPosition(0);
  TQuarixParams params;
  params.ReadData(good);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), "Fecha");
  EXPECT_EQ(params.Items(0)->AsInteger(), 42);
  EXPECT_TRUE(params.Items(0)->Bound());

  db::TMemoryStream bad;
  put32(bad, 1);
  // Claims a name of 1000000 bytes although only 7 follow. The length must be checked against what
  // is left in the stream.
  put32(bad, 1000000);
  bad.WriteBuffer("Fecha", 5);
  put8(bad, 0);
  put8(bad, 0);
  bad.SetPosition(0);
  EXPECT_THROW(params.ReadData(bad), db::EStreamError);
  // The parameter from the good stream is gone as well: a failed read doesn't keep the old
  // contents.
  EXPECT_EQ(params.Count(), 0);
}

// Assign makes an independent copy, so changing b leaves a as it was and the two stop being equal.
// AssignValues copies into parameters that already exist, matching "UNO" to "Uno" regardless of
// case.
TEST(QuarixParams, EqualityAndAssignment) {
  TQuarixParams a, b;
  a.AddParam()->SetName("Uno");
  a.Items(0)->SetAsInteger(1);
  b.Assign(&a);
  EXPECT_TRUE(a.IsEqual(b));
  b.Items(0)->SetAsInteger(2);
  EXPECT_FALSE(a.IsEqual(b));
  TQuarixParams c;
  c.AddParam()->SetName("UNO");
  c.AssignValues(b);
  EXPECT_EQ(c.Items(0)->AsInteger(), 2);
}

}  // namespace quarix

namespace quarix {

// Takes one parameter through each kind of exchange in turn; every step replaces its value and
// type.
TEST(QuarixParams, ExchangeWithPlatformParametersStreamsAndStringLists) {
  db::TParams platform;
  db::TParam* source = platform.CreateParam(db::ftInteger, "Ejercicio", db::ptInput);
  source->SetValue(db::Variant(2024));
  TQuarixParams params;
  TQuarixParam* p = params.AddParam();
  p->Assign(source);
  EXPECT_EQ(p->Name(), "Ejercicio");
  EXPECT_EQ(p->DataType(), db::ftInteger);
  EXPECT_EQ(p->AsInteger(), 2024);

  // Setting a text turns the integer parameter into a string one, but the name taken over from the
  // platform parameter stays.
  p->SetAsString("Año");
  db::TParams target;
  db::TParam* dest = target.AddParam();
  dest->Assign(p);
  EXPECT_EQ(dest->Name(), "Ejercicio");
  EXPECT_EQ(dest->DataType(), db::ftString);
  EXPECT_EQ(dest->AsString(), "Año");

  db::TStringList lines;
  lines.Add("uno");
  lines.Add("dos");
  // A list of lines becomes a single memo holding the list's whole text.
  p->Assign(&lines);
  EXPECT_EQ(p->DataType(), db::ftMemo);
  EXPECT_EQ(p->AsString(), lines.Text());

  db::TMemoryStream stream;
  stream.WriteBuffer("\x01\x02\x03", 3);
  // The stream still stands at its end after the write, yet all 3 bytes are loaded: the whole
  // stream counts, not just what follows the position.
  p->LoadFromStream(stream, db::ftGraphic);
  EXPECT_EQ(p->DataType(), db::ftGraphic);
  EXPECT_EQ(p->GetDataSize(), 3u);
  db::TMemoryStream out;
  p->SaveToStream(out);
  EXPECT_EQ(out.Size(), 3);
}

}  // namespace quarix
