// The query's parameters stored in a form as "ParamData".
#include <gtest/gtest.h>

#include <string>

#include "engine/components/quarix_query.h"
#include "platform/db/db_errors.h"
#include "platform/db/filer.h"
#include "platform/db/stream.h"

namespace quarix {
namespace {

const char kSql[] =
    "SELECT * FROM Diario WHERE Fecha >= :Desde AND Importe > :Minimo AND Nota = :Nota";
const std::string kNothingStored("\x01\x00", 2);  // an empty property list

// Desde a date, Minimo an amount, Nota typed but never given a value.
void FillParams(TQuarixQuery& q) {
  q.SetSQL(kSql);
  q.ParamByName("Desde")->SetAsDate(46023);
  q.ParamByName("Minimo")->SetAsCurrency(db::Currency{1234567});
  q.ParamByName("Nota")->SetDataType(db::ftString);
}

std::string Written(TQuarixQuery& q, const TQuarixQuery* ancestor = nullptr) {
  db::TMemoryStream stream;
  db::TWriter w(stream);
  w.SetAncestor(ancestor);
  w.WriteProperties(q);
  w.FlushBuffer();
  return stream.AsString();
}

// As a form loads a query: the script first, then the stored properties.
void Load(TQuarixQuery& q, const std::string& bytes) {
  db::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  q.BeginLoading();
  try {
    q.SetSQL(kSql);
    db::TReader r(stream);
    r.ReadProperties(q);
  } catch (...) {
    q.EndLoading();
    throw;
  }
  q.EndLoading();
}

TEST(QueryParamDataTest, TypedParametersWithValuesRoundTrip) {
  TQuarixQuery source;
  FillParams(source);

  TQuarixQuery target;
  Load(target, Written(source));
  ASSERT_EQ(target.ParamCount(), 3);
  EXPECT_TRUE(target.Params().IsEqual(source.Params()));
  TQuarixParam* desde = target.ParamByName("Desde");
  EXPECT_EQ(desde->DataType(), db::ftDate);
  EXPECT_EQ(desde->AsDateTime(), 46023);
  TQuarixParam* minimo = target.ParamByName("Minimo");
  EXPECT_EQ(minimo->DataType(), db::ftCurrency);
  EXPECT_EQ(minimo->AsCurrency().scaled, 1234567);
  EXPECT_TRUE(minimo->Bound());
  // An unbound parameter keeps its type and stays without a value.
  TQuarixParam* nota = target.ParamByName("Nota");
  EXPECT_EQ(nota->DataType(), db::ftString);
  EXPECT_FALSE(nota->Bound());
  EXPECT_TRUE(nota->IsNull());
}

TEST(QueryParamDataTest, StoredOnlyWhenTheParametersDifferFromTheAncestors) {
  TQuarixQuery none;
  EXPECT_EQ(Written(none), kNothingStored);
  none.SetSQL("SELECT * FROM Diario");
  EXPECT_EQ(Written(none), kNothingStored);

  TQuarixQuery source;
  FillParams(source);
  EXPECT_NE(Written(source), kNothingStored);

  TQuarixQuery ancestor;
  FillParams(ancestor);
  EXPECT_EQ(Written(source, &ancestor), kNothingStored);

  ancestor.ParamByName("Minimo")->SetAsCurrency(db::Currency{1});
  TQuarixQuery target;
  Load(target, Written(source, &ancestor));
  EXPECT_TRUE(target.Params().IsEqual(source.Params()));

  // Parameters taken away in the descendant are stored too: as none.
  TQuarixQuery emptied;
  EXPECT_NE(Written(emptied, &ancestor), kNothingStored);
}

TEST(QueryParamDataTest, ADamagedEntryLeavesTheParametersAsTheyWere) {
  TQuarixQuery source;
  FillParams(source);
  const std::string bytes = Written(source);

  TQuarixQuery target;
  target.SetSQL("SELECT * FROM Diario WHERE Id = :Id");
  target.ParamByName("Id")->SetAsInteger(7);
  // Every cut inside the stored parameters; the last byte only closes the
  // property list, after the parameters were read whole.
  for (std::size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    db::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(cut));
    stream.SetPosition(0);
    db::TReader r(stream);
    try {
      r.ReadProperties(target);
      ADD_FAILURE() << "a cut stream was read whole";
    } catch (const db::EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Error reading stream");
    }
    ASSERT_EQ(target.ParamCount(), 1);
    EXPECT_EQ(target.ParamByName("Id")->AsInteger(), 7);
  }

  // A data type the platform does not have.
  db::TMemoryStream stream;
  {
    db::TWriter w(stream);
    w.WriteListBegin();
    w.WriteString("ParamData");
    w.WriteListBegin();
    w.WriteListBegin();
    w.WriteString("DataType");
    w.WriteInteger(db::kFieldTypeCount);
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListEnd();
  }
  stream.SetPosition(0);
  db::TReader r(stream);
  EXPECT_THROW(r.ReadProperties(target), db::EDatabaseError);
  EXPECT_EQ(target.ParamByName("Id")->AsInteger(), 7);
}

}  // namespace
}  // namespace quarix
