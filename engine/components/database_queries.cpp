// The query helpers of the schema-aware database and the trigger script
// runner built on them.
#include <vector>

#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/query_script_runner.h"
#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix {

namespace {

// Gives a parameter a value; a NULL with no type yet gets a text type, so
// that a statement comparing or storing it can still run.
void SetParamValue(TQuarixParam& p, const db::Variant& value) {
  if ((value.IsNull() || value.IsEmpty()) && p.DataType() == db::ftUnknown) {
    p.SetDataType(db::ftString);
    p.Clear();
    // Set by hand, since this path does not go through SetValue.
    p.SetBound(true);
    return;
  }
  p.SetValue(value);
}

// Empty names are kept so that positions still match the array of values: "A;;C" gives "A", "" and
// "C". An empty text gives one empty name.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t semi = names.find(';', at);
    out.push_back(names.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  return out;
}

// Runs a trigger script as a query of its own on the given database, filling the parameters from
// the list by name.
class TQueryScriptRunner : public TTriggerScriptRunner {
 public:
  void RunScript(TQuarixDatabaseExt& database, const std::string& sql,
                 const std::vector<TScriptParam>& params) override {
    std::unique_ptr<TQuarixQueryExt> query = database.NewQuery(sql);
    TQuarixQueryExt* q = query.get();
    // Each statement of the script has parameters of its own.
    q->OnGetParams = [q, &params](db::TComponent*) {
      for (int i = 0; i < q->Params().Count(); ++i) {
        TQuarixParam* p = q->Params().Items(i);
        // Both names are brought to code page 1252 for the comparison without regard to case. The
        // first match wins, and a parameter without a match is left as it is.
        const std::string name = Utf8ToCp1252(p->Name());
        for (const TScriptParam& value : params)
          if (SameTextFold(Utf8ToCp1252(value.Name), name)) {
            SetParamValue(*p, value.Value);
            break;
          }
      }
    };
    q->ExecSQL();
  }
};

}  // namespace

std::unique_ptr<TTriggerScriptRunner> NewQueryScriptRunner() {
  return std::make_unique<TQueryScriptRunner>();
}

// The query takes the session and database names of this object, so it works on the same data; it
// is returned neither opened nor executed.
std::unique_ptr<TQuarixQueryExt> TQuarixDatabaseExt::NewQuery(const std::string& sql) {
  auto query = std::make_unique<TQuarixQueryExt>();
  query->SetSessionName(SessionName());
  query->SetDatabaseName(DatabaseName());
  query->SetSQL(sql);
  return query;
}

std::unique_ptr<TQuarixQueryExt> TQuarixDatabaseExt::CreateQuery(const std::string& sql,
                                                                 bool active, bool showProgress) {
  return OpenQuery(sql, "", showProgress, active, nullptr, db::Variant::Null());
}

// Opens the query and returns it when active is set; otherwise executes it and returns null, so
// callers must not use the result in that case.
std::unique_ptr<TQuarixQueryExt> TQuarixDatabaseExt::OpenQuery(const std::string& sql,
                                                               const std::string& paramNames,
                                                               bool showProgress, bool active,
                                                               db::TDataSet* paramSource,
                                                               const db::Variant& values) {
  std::unique_ptr<TQuarixQueryExt> query = NewQuery(sql);
  TQuarixQueryExt* q = query.get();
  // Every statement of the script takes its values when it runs; the first
  // one's are there at once for the caller to see.
  auto fill = [q, paramSource, paramNames, values](db::TComponent*) {
    TQuarixParams& params = q->Params();
    // A source dataset takes precedence: paramNames and values are then ignored, and parameters
    // without a field of their name keep what they had.
    if (paramSource != nullptr) {
      for (int i = 0; i < params.Count(); ++i)
        if (db::TField* f = paramSource->FindField(params.Items(i)->Name()))
          SetParamValue(*params.Items(i), f->Value());
      return;
    }
    if (paramNames.empty()) return;
    // A single name receives the whole value, even if that is an array.
    if (paramNames.find(';') == std::string::npos) {
      if (TQuarixParam* p = params.FindParam(paramNames)) SetParamValue(*p, values);
      return;
    }
    const std::vector<std::string> names = SplitNames(paramNames);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) continue;
      TQuarixParam* p = params.FindParam(names[i]);
      if (p == nullptr) continue;
      // Values are matched by position from 0: with "A;;C" and the values 1, 2, 3, A gets 1 and C
      // gets 3. Names beyond the end of the array are left alone.
      const int index = static_cast<int>(i);
      if (values.IsArray() && index <= values.ArrayHighBound()) SetParamValue(*p, values[index]);
    }
  };
  fill(q);
  q->OnGetParams = fill;
  if (showProgress)
    q->OnQueryProgress = [this](db::TComponent*, std::uint16_t percent, bool& abort) {
      // DoProgress stands first so that it is called even when abort is already set, and an abort
      // asked for earlier is kept.
      abort = DoProgress("Executing Query...", percent) || abort;
    };
  if (active) {
    q->Open();
    return query;
  }
  // The query is destroyed on return, as there is no result to hand over.
  q->ExecSQL();
  return nullptr;
}

}  // namespace quarix
