/*
 * Exercises dataset fields on an in-memory dataset: which class each field type gets, the native
 * bytes it stores, and how text, numbers, dates, blobs and variants convert in and out. Most tests
 * share a fixture whose dataset is open on a freshly appended record, so values can be set at
 * once. The remaining ones build their own datasets to cover field and index definitions, name
 * lookup, field ownership and a failed open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/format_routines.h"
#include "platform/db/string_list.h"
#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

// One record of every field type in edit state, with fixed Spanish formats.
class FieldsTest : public ::testing::Test {
 protected:
  // The format settings are shared by the whole process, so the old ones are kept for TearDown.
  // The definitions must be in place before Open, which builds the fields from them, and Append
  // then leaves an empty record in edit state.
  void SetUp() override {
    saved_ = GetFormatSettings();
    TFormatSettings s = saved_;
    s.decimal_separator = ',';
    s.thousand_separator = '.';
    s.short_date_format = "dd/mm/yyyy";
    SetFormatSettings(s);
    // The order matters: field numbers and the list of names follow it, from Texto as 1 to Clave
    // as 18.
    auto& d = ds_.FieldDefs();
    d.Add("Texto", ftString, 20);
    d.Add("Fijo", ftFixedChar, 5);
    d.Add("Corto", ftSmallint);
    d.Add("Entero", ftInteger);
    d.Add("Palabra", ftWord);
    d.Add("Grande", ftLargeint);
    d.Add("Real", ftFloat);
    d.Add("Dinero", ftCurrency);
    d.Add("Decimal", ftBCD, 2);
    d.Add("Logico", ftBoolean);
    d.Add("Fecha", ftDate);
    d.Add("Hora", ftTime);
    d.Add("Momento", ftDateTime);
    d.Add("Octetos", ftBytes, 4);
    d.Add("Variable", ftVarBytes, 6);
    d.Add("Nota", ftMemo);
    d.Add("Datos", ftBlob);
    d.Add("Clave", ftGuid, 38);
    ds_.Open();
    ds_.Append();
  }
  // Without this the Spanish separators would leak into later tests in the same process.
  void TearDown() override { SetFormatSettings(saved_); }
  TField* F(const char* name) { return ds_.FieldByName(name); }

  TFormatSettings saved_;
  TMemoryDataSet ds_;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheClassOfTheirType) {
  EXPECT_NE(dynamic_cast<TStringField*>(F("Texto")), nullptr);
  // Fixed-width text has no class of its own; it is a TStringField with a flag.
  EXPECT_TRUE(dynamic_cast<TStringField*>(F("Fijo"))->FixedChar());
  EXPECT_NE(dynamic_cast<TSmallintField*>(F("Corto")), nullptr);
  EXPECT_NE(dynamic_cast<TWordField*>(F("Palabra")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(F("Grande")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(F("Dinero")), nullptr);
  EXPECT_NE(dynamic_cast<TBCDField*>(F("Decimal")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(F("Fecha")), nullptr);
  EXPECT_NE(dynamic_cast<TTimeField*>(F("Hora")), nullptr);
  EXPECT_NE(dynamic_cast<TVarBytesField*>(F("Variable")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F("Nota")), nullptr);
  EXPECT_NE(dynamic_cast<TGuidField*>(F("Clave")), nullptr);
  EXPECT_EQ(F("Texto")->FieldNo(), 1);
  EXPECT_EQ(F("Clave")->FieldNo(), 18);
  // DataSize is the size of the native buffer, not the declared size: 20 characters plus a
  // terminating zero make 21. GetData writes into a bare pointer, so callers must size their
  // buffers by it.
  EXPECT_EQ(F("Texto")->DataSize(), 21);
  EXPECT_EQ(F("Logico")->DataSize(), 2);
  EXPECT_EQ(F("Fecha")->DataSize(), 4);
  EXPECT_EQ(F("Momento")->DataSize(), 8);
  EXPECT_EQ(F("Decimal")->DataSize(), 34);
}

TEST_F(FieldsTest, AStringFieldStoresWindows1252AndGivesBackUtf8) {
  const std::string text = "Año 2014 – 5 €";
  F("Texto")->SetAsString(text);
  char native[21] = {};
  ASSERT_TRUE(F("Texto")->GetData(native));
  const std::string bytes(native);
  // The ASCII lookalike has one byte per character, 14 in all, while the UTF-8 text takes 19.
  // Equal sizes therefore show that each character was stored as one byte.
  EXPECT_EQ(bytes.size(), std::string("Ano 2014 - 5 E").size());
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xF1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 0x96);
  EXPECT_EQ(static_cast<unsigned char>(bytes[13]), 0x80);
  EXPECT_EQ(F("Texto")->AsString(), text);
  EXPECT_EQ(F("Texto")->DisplayText(), text);
  EXPECT_EQ(F("Texto")->AsVariant().AsString(), text);
  // A character the code page lacks follows the codec's rule.
  F("Texto")->SetAsString("a\u4e00b");
  EXPECT_EQ(F("Texto")->AsString(), "a?b");
  // Longer text is cut at the field size, counted in stored bytes.
  F("Texto")->SetAsString(std::string(25, 'x'));
  EXPECT_EQ(F("Texto")->AsString(), std::string(20, 'x'));
  // An empty text is NULL; a fixed-character field reads without padding.
  F("Texto")->SetAsString("");
  EXPECT_TRUE(F("Texto")->IsNull());
  // The five bytes fill the field exactly; the trailing spaces are lost on reading because padding
  // and typed spaces cannot be told apart.
  F("Fijo")->SetAsString("ab   ");
  EXPECT_EQ(F("Fijo")->AsString(), "ab");
}

// Each text set after another leaves exactly its own bytes, whether plain
// ASCII or not, filling the field or cut at its size.
TEST_F(FieldsTest, AStringFieldKeepsNothingOfTheTextSetBeforeIt) {
  // The size limit counts Windows-1252 bytes. After 19 letters the ñ takes the twentieth byte and
  // the z is dropped, though the text read back is 21 bytes long in UTF-8.
  const struct {
    std::string texto;
    std::string leido;
  } casos[] = {{std::string(20, 'x'), std::string(20, 'x')},
               {"ab", "ab"},
               {"Peña", "Peña"},
               {"cd", "cd"},
               {std::string(19, 'y') + "ñz", std::string(19, 'y') + "ñ"},
               {"e", "e"}};
  // The cases share one record and run in order, long before short, so leftovers of the previous
  // text would show in the next.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    F("Texto")->SetAsString(c.texto);
    EXPECT_EQ(F("Texto")->AsString(), c.leido);
    char native[21];
    // Filled with a nonzero byte so that the zeros checked below must have been written by
    // GetData.
    std::memset(native, 0x55, sizeof native);
    ASSERT_TRUE(F("Texto")->GetData(native));
    const std::string stored = Utf8ToCp1252(c.leido);
    EXPECT_EQ(std::string(native, stored.size()), stored);
    // The rest of the 21 bytes must be zero, not just the terminator: for "ab" that is 19 zero
    // bytes.
    EXPECT_EQ(std::string(native + stored.size(), 21 - stored.size()),
              std::string(21 - stored.size(), '\0'));
  }
}

TEST_F(FieldsTest, NativeBuffersAreTheEngineRecordForms) {
  F("Logico")->SetAsBoolean(true);
  // A boolean is a 16-bit value in the record, so a one-byte bool would be too small a target for
  // GetData.
  std::int16_t b = 0;
  ASSERT_TRUE(F("Logico")->GetData(&b));
  EXPECT_EQ(b, 1);
  TDateTime d = 0;
  ASSERT_TRUE(TryEncodeDate(2009, 3, 7, d));
  F("Fecha")->SetAsDateTime(d);
  std::int32_t day = 0;
  F("Fecha")->GetData(&day);
  // 2009-03-07 is day 39879 counted from 1899-12-30; kDateDelta moves that to the day count used
  // in the record.
  EXPECT_EQ(day, static_cast<std::int32_t>(d) + kDateDelta);
  TDateTime t = 0;
  TryEncodeTime(10, 30, 15, 250, t);
  F("Hora")->SetAsDateTime(t);
  std::int32_t ms = 0;
  F("Hora")->GetData(&ms);
  // 10:30:15.250 is 37,815,250 milliseconds since midnight.
  EXPECT_EQ(ms, ((10 * 60 + 30) * 60 + 15) * 1000 + 250);
  F("Momento")->SetAsDateTime(CombineDateTime(d, t));
  double stamp = 0;
  F("Momento")->GetData(&stamp);
  EXPECT_DOUBLE_EQ(stamp, (static_cast<double>(d) + kDateDelta) * kMSecsPerDay + ms);
  // Going through milliseconds does not keep every bit of the fraction. The tolerance of 1e-9 day
  // is under a tenth of a millisecond.
  EXPECT_NEAR(F("Momento")->AsDateTime(), CombineDateTime(d, t), 1e-9);
  F("Decimal")->SetAsString("1234,567");
  TBcd bcd{};
  F("Decimal")->GetData(bcd.data());
  TCurrency c = 0;
  ASSERT_TRUE(BCDToCurrency(bcd, c));
  // TCurrency counts ten-thousandths, so 1234,57 is 12345700.
  EXPECT_EQ(c, 12345700);  // two decimals, rounded
  EXPECT_EQ(F("Decimal")->AsString(), "1234,57");
  F("Variable")->SetAsString(std::string("\x01\x02\x03", 3));
  std::uint8_t vb[8] = {};
  F("Variable")->GetData(vb);
  // Variable-length bytes start with a two-byte length, low byte first, and the data follows.
  // Hence the buffer of 8 for a field of size 6.
  EXPECT_EQ(vb[0], 3);
  EXPECT_EQ(vb[1], 0);
  EXPECT_EQ(vb[2], 1);
}

TEST_F(FieldsTest, NumbersAndDatesTakeAndGiveTextUnderTheSetFormats) {
  F("Real")->SetAsString("1234,5");
  EXPECT_DOUBLE_EQ(F("Real")->AsFloat(), 1234.5);
  EXPECT_EQ(F("Real")->AsString(), "1234,5");
  // The mask shapes DisplayText only. Text, the form meant for editing, stays ungrouped so that it
  // can be typed back in.
  F("Real")->SetDisplayFormat(",0.00;-,0.00");
  EXPECT_EQ(F("Real")->DisplayText(), "1.234,50");
  EXPECT_EQ(F("Real")->Text(), "1234,5");
  F("Dinero")->SetAsFloat(-3);
  EXPECT_EQ(F("Dinero")->DisplayText(), "-3,00");
  F("Entero")->SetAsString("42");
  EXPECT_EQ(F("Entero")->AsInteger(), 42);
  // Text that is not a number raises EConvertError, while a number outside the field's range
  // raises EDatabaseError: 40000 is above the 32767 of a smallint, and a word takes no negatives.
  EXPECT_THROW(F("Entero")->SetAsString("4x"), EConvertError);
  EXPECT_THROW(F("Corto")->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(F("Palabra")->SetAsInteger(-1), EDatabaseError);
  // This is 2^53 + 1, the first whole number a double cannot hold; a detour through floating point
  // would give back ...992.
  F("Grande")->SetAsLargeInt(9007199254740993LL);
  EXPECT_EQ(F("Grande")->AsLargeInt(), 9007199254740993LL);
  EXPECT_EQ(F("Grande")->AsString(), "9007199254740993");
  F("Fecha")->SetAsString("07/03/2009");
  EXPECT_EQ(F("Fecha")->AsString(), "07/03/2009");
  // Only the displayed text changes; reading and typing still follow the short date format.
  F("Fecha")->SetDisplayFormat("yyyymmdd");
  EXPECT_EQ(F("Fecha")->DisplayText(), "20090307");
  EXPECT_THROW(F("Fecha")->SetAsString("31/02/2009"), EConvertError);
  F("Logico")->SetAsString("false");
  EXPECT_FALSE(F("Logico")->AsBoolean());
  // The text before the semicolon stands for true, the one after it for false. Typed text is
  // matched against them ignoring case, as "sí" shows below.
  dynamic_cast<TBooleanField*>(F("Logico"))->SetDisplayValues("Sí;No");
  EXPECT_EQ(F("Logico")->DisplayText(), "No");
  F("Logico")->SetAsString("sí");
  EXPECT_TRUE(F("Logico")->AsBoolean());
}

TEST_F(FieldsTest, ControlsLearnAlignmentAndTheCharactersANumberTakes) {
  EXPECT_EQ(F("Texto")->Alignment(), taLeftJustify);
  EXPECT_EQ(F("Real")->Alignment(), taRightJustify);
  EXPECT_TRUE(F("Texto")->IsValidChar(U'ñ'));
  EXPECT_TRUE(F("Entero")->IsValidChar(U'-'));
  // An integer field takes a sign but no decimal separator.
  EXPECT_FALSE(F("Entero")->IsValidChar(U','));
  EXPECT_TRUE(F("Real")->IsValidChar(U','));
  EXPECT_TRUE(F("Real")->IsValidChar(U'.'));  // the keypad's point, read as a decimal one
  EXPECT_FALSE(F("Decimal")->IsValidChar(U'E'));
  TStringList names;
  ds_.GetFieldNames(names);
  EXPECT_EQ(names.Count(), 18);
  EXPECT_EQ(names[0], "Texto");
}

TEST_F(FieldsTest, NullReadsAsEmptyZeroAndFalse) {
  for (int i = 0; i < ds_.FieldCount(); ++i) {
    TField* f = ds_.Fields()[i];
    SCOPED_TRACE(f->FieldName());
    EXPECT_TRUE(f->IsNull());
    EXPECT_TRUE(f->AsVariant().IsNull());
    EXPECT_EQ(f->DisplayText(), "");
  }
  // The typed getters do not raise on NULL, so only IsNull tells a missing value from a real zero,
  // false or empty text.
  EXPECT_EQ(F("Entero")->AsInteger(), 0);
  EXPECT_EQ(F("Real")->AsFloat(), 0);
  EXPECT_FALSE(F("Logico")->AsBoolean());
  EXPECT_EQ(F("Fecha")->AsDateTime(), 0);
  EXPECT_EQ(F("Texto")->AsString(), "");
}

TEST_F(FieldsTest, BlobAndMemoValuesGoThroughStreams) {
  F("Nota")->SetAsString("línea 1\nlínea 2");
  // The explicit length is needed because the first byte is zero. The byte 0xFF is never valid
  // UTF-8, so the blob must pass through without any character conversion.
  const std::string binary("\x00\xff\x10", 3);
  F("Datos")->SetAsString(binary);
  EXPECT_EQ(F("Nota")->AsString(), "línea 1\nlínea 2");
  EXPECT_EQ(F("Datos")->AsString(), binary);
  // Post ends the edit state, which is why the write further down is refused until Edit is called.
  ds_.Post();
  EXPECT_EQ(F("Nota")->AsString(), "línea 1\nlínea 2");
  EXPECT_EQ(dynamic_cast<TBlobField*>(F("Nota"))->BlobSize(), 15);  // Windows-1252 bytes
  // Writing needs edit state; a cancelled edit leaves the old value.
  EXPECT_THROW(F("Datos")->SetAsString("x"), EDatabaseError);
  ds_.Edit();
  F("Datos")->SetAsString("nuevo");
  ds_.Cancel();
  EXPECT_EQ(F("Datos")->AsString(), binary);
}

TEST_F(FieldsTest, ValuesCrossAsVariants) {
  F("Entero")->SetValue(Variant(12));
  // The argument is already scaled by ten thousand, so it stands for 12.3456, and all four
  // decimals survive in the currency field.
  F("Dinero")->SetValue(Variant::FromCurrency(123456));
  F("Decimal")->SetValue(Variant(2.5));
  F("Momento")->SetValue(Variant::FromDateTime(1.5));
  // A number given to a text field is written with the set decimal separator, hence "3,25".
  F("Texto")->SetValue(Variant(3.25));
  EXPECT_EQ(F("Entero")->Value().VarType(), varInteger);
  EXPECT_DOUBLE_EQ(F("Dinero")->AsFloat(), 12.3456);
  // A BCD field hands out its value as currency, so 2.5 comes back as the scaled integer 25000.
  EXPECT_EQ(F("Decimal")->Value().VarType(), varCurrency);
  EXPECT_EQ(F("Decimal")->AsCurrency().scaled, 25000);
  EXPECT_EQ(F("Momento")->Value().VarType(), varDate);
  EXPECT_EQ(F("Texto")->AsString(), "3,25");
  F("Entero")->SetValue(Variant::Null());
  EXPECT_TRUE(F("Entero")->IsNull());
  EXPECT_THROW(F("Logico")->SetAsDateTime(1), EDatabaseError);
}

TEST_F(FieldsTest, GetTextAndSetTextHandlersReplaceTheConversion) {
  F("Texto")->OnGetText = [](TField*, std::string& text, bool display) {
    text = display ? "mostrado" : "editado";
  };
  // The handler stores through SetAsString; calling SetText here would invoke the handler again.
  F("Texto")->OnSetText = [](TField* f, const std::string& text) { f->SetAsString(text + "!"); };
  F("Texto")->SetText("hola");
  // AsString reads the stored value and bypasses OnGetText, which serves only DisplayText and
  // Text.
  EXPECT_EQ(F("Texto")->AsString(), "hola!");
  EXPECT_EQ(F("Texto")->DisplayText(), "mostrado");
  EXPECT_EQ(F("Texto")->Text(), "editado");
}

TEST(FieldDefsTest, DefinitionsAreFoundIgnoringCaseAndRefuseBadNames) {
  TMemoryDataSet ds;
  // The dataset's name becomes the prefix of the error message checked below.
  ds.SetName("Tabla");
  ds.FieldDefs().Add("Año", ftInteger);
  // Case is folded for accented letters too. The qualified call takes the base class's lookup,
  // while the plain Find used below raises for an unknown name.
  EXPECT_NE(ds.FieldDefs().TDefCollection::Find("AÑO"), nullptr);
  try {
    ds.FieldDefs().Add("", ftInteger);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tabla: Falta el nombre del campo");
  }
  EXPECT_THROW(ds.FieldDefs().Add("año", ftString), EDatabaseError);
  EXPECT_THROW(ds.FieldDefs().Find("Otro"), EDatabaseError);
  int changes = 0;
  ds.FieldDefs().SetUpdated(true);
  // Inside the pair the additions leave the Updated flag alone; it is cleared once, at EndUpdate.
  ds.FieldDefs().BeginUpdate();
  ds.FieldDefs().Add("B", ftString, 10);
  ds.FieldDefs().Add("C", ftString, 10);
  EXPECT_TRUE(ds.FieldDefs().Updated());
  ds.FieldDefs().EndUpdate();
  EXPECT_FALSE(ds.FieldDefs().Updated());
  (void)changes;
}

TEST(IndexDefsTest, IndexForFieldsPrefersExactThenWholeFieldPrefix) {
  TIndexDefs defs(nullptr);
  defs.Add("", "CodigoPostal", ixPrimary);
  defs.Add("PorCodigo", "Codigo;Nombre", 0);
  defs.Add("Desc", "Codigo", ixDescending);
  // The first index starts with the same letters but on another field, so it does not match. Desc
  // lists exactly this field, yet the descending index is passed over in favour of the one that
  // begins with Codigo.
  EXPECT_EQ(defs.FindIndexForFields("codigo")->Name(), "PorCodigo");
  EXPECT_EQ(defs.FindIndexForFields("CodigoPostal")->Fields(), "CodigoPostal");
  // Nombre is only the second field of PorCodigo, and an index serves a search only from its
  // leading field.
  EXPECT_EQ(defs.FindIndexForFields("Nombre"), nullptr);
  // This variant raises where FindIndexForFields returns null.
  EXPECT_THROW(defs.GetIndexForFields("Nombre", false), EDatabaseError);
  EXPECT_THROW(defs.Add("porcodigo", "X", 0), EDatabaseError);
}

TEST(FieldTest, FieldsAreFoundByNameIgnoringCaseAndAccentedLetters) {
  // Declared before the dataset and so destroyed after it; the form owns the fields and deletes
  // them once the dataset is gone.
  TComponent form;
  TMemoryDataSet ds;
  // Two names that differ only in case can meet when fields join a dataset
  // after being named: the first one is found, as it always was.
  for (const char* name : {"Importe", "Año", "Descripción", "Id", "ID"}) {
    auto* f = new TStringField(&form);
    f->SetFieldName(name);
    f->SetDataSet(&ds);
  }
  const TFields& fields = ds.Fields();
  EXPECT_EQ(ds.FindField("importe"), fields[0]);
  EXPECT_EQ(ds.FindField("AÑO"), fields[1]);
  EXPECT_EQ(ds.FindField("año"), fields[1]);
  EXPECT_EQ(ds.FindField("DESCRIPCIÓN"), fields[2]);
  EXPECT_EQ(ds.FindField("ID"), fields[3]);
  EXPECT_EQ(ds.FindField("Import"), nullptr);
  // Only case is folded, not accents: n and ñ remain different letters.
  EXPECT_EQ(ds.FindField("Ano"), nullptr);
  EXPECT_EQ(ds.FindField(""), nullptr);
  try {
    ds.FieldByName("Fecha");
    ADD_FAILURE() << "an unknown name raises";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Campo 'Fecha' no encontrado"), std::string::npos);
  }
}

TEST(FieldTest, PersistentFieldsOutliveTheirDatasetAndDefaultOnesDoNot) {
  // The form outlives the inner block, so the field can be examined after its dataset has been
  // destroyed.
  TComponent form;
  auto* persistent = new TStringField(&form);
  persistent->SetFieldName("Nombre");
  {
    TMemoryDataSet ds;
    ds.FieldDefs().Add("Nombre", ftString, 20);
    persistent->SetDataSet(&ds);
    ds.Open();
    // One field attached beforehand is enough for Open to create none from the definitions.
    EXPECT_FALSE(ds.DefaultFields());
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_THROW(persistent->SetDataSet(nullptr), EDatabaseError);  // open dataset
  }
  // The dataset's destruction clears the field's pointer to it but leaves the field alive, still
  // owned by the form.
  EXPECT_EQ(persistent->DataSet(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
}

}  // namespace
}  // namespace quarix::db

namespace quarix::db {
namespace {

// A lookup field without a lookup dataset makes Open fail midway. The dataset must then be
// inactive and hold just the attached field, so that once that field is removed a second Open
// succeeds and builds the default field from the definition.
TEST(FieldTest, ADatasetThatFailsToOpenLeavesNoFieldsBehind) {
  TComponent form;
  TMemoryDataSet ds;
  ds.FieldDefs().Add("Codigo", ftInteger);
  auto* lookup = new TStringField(&form);
  lookup->SetFieldName("Nombre");
  lookup->SetFieldKind(fkLookup);  // no lookup dataset: the binding fails
  lookup->SetDataSet(&ds);
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 1);
  lookup->SetDataSet(nullptr);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_TRUE(ds.DefaultFields());
  ds.Append();
  // A newly appended record has no earlier value, so reading one as an integer raises, and the old
  // value cannot be set either.
  EXPECT_THROW(ds.FieldByName("Codigo")->OldValue().AsInteger(), EConvertError);
  EXPECT_THROW(ds.SetStateFieldValue(dsOldValue, ds.FieldByName("Codigo"), Variant(1)),
               EDatabaseError);
}

}  // namespace
}  // namespace quarix::db
