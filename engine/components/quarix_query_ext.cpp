#include "engine/components/quarix_query_ext.h"

#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"

namespace quarix {

namespace {

// Calls found(name) for every complete reference, in order; returns the
// text with each replaced by what found gives.
template <typename F>
std::string WalkMacros(const std::string& text, const std::string& macroBegin,
                       const std::string& macroEnd, F found) {
  if (macroBegin.empty() || macroEnd.empty()) return text;
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t begin = text.find(macroBegin, at);
    if (begin == std::string::npos) break;
    const std::size_t end = text.find(macroEnd, begin + macroBegin.size());
    if (end == std::string::npos) break;
    out.append(text, at, begin - at);
    out += found(text.substr(begin + macroBegin.size(), end - begin - macroBegin.size()));
    at = end + macroEnd.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace

std::string ExpandMacros(const std::string& text, const std::string& macroBegin,
                         const std::string& macroEnd, const schema::TMacros& macros) {
  return WalkMacros(text, macroBegin, macroEnd, [&](const std::string& name) {
    const schema::TMacro* m = macros.Find(name);
    return m == nullptr ? std::string() : m->Value();
  });
}

TQuarixQueryExt::TQuarixQueryExt(db::TComponent* owner) : TQuarixQuery(owner) {}

TQuarixDatabaseExt* TQuarixQueryExt::DatabaseExt() const {
  return dynamic_cast<TQuarixDatabaseExt*>(Database());
}

void TQuarixQueryExt::SetSQL(const std::string& text) {
  if (Active()) Close();
  macroText_ = text;
  RefreshMacros();
  WriteExecutedText();
}

void TQuarixQueryExt::SetMacroBegin(const std::string& value) {
  macroBegin_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::SetMacroEnd(const std::string& value) {
  macroEnd_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::SetAllowMacros(bool value) {
  allowMacros_ = value;
  RefreshMacros();
}

void TQuarixQueryExt::RefreshMacros() {
  if (!allowMacros_) return;
  schema::TMacros old;
  old.Assign(&macros_);
  macros_.Clear();
  WalkMacros(macroText_, macroBegin_, macroEnd_, [&](const std::string& name) {
    if (macros_.Find(name) == nullptr) macros_.Add()->SetName(name);
    return std::string();
  });
  macros_.AssignValues(old);
}

void TQuarixQueryExt::WriteExecutedText() {
  if (allowMacros_ && macros_.Count() > 0)
    TQuarixQuery::SetSQL(ExpandMacros(macroText_, macroBegin_, macroEnd_, macros_));
  else
    TQuarixQuery::SetSQL(macroText_);
}

void TQuarixQueryExt::ExecSQL() {
  if (allowMacros_) WriteExecutedText();
  TQuarixQuery::ExecSQL();
}

void TQuarixQueryExt::DoBeforeOpen() {
  // Macro values set after the text take effect; the dataset is not open
  // yet, so the text can still change.
  if (allowMacros_) WriteExecutedText();
  TQuarixQuery::DoBeforeOpen();
}

void TQuarixQueryExt::CheckActive() const {
  if (allowAutoOpen_ && !Active() && !autoOpening_ && State() == db::dsInactive &&
      !HasState(db::csDestroying)) {
    autoOpening_ = true;
    try {
      const_cast<TQuarixQueryExt*>(this)->Open();
    } catch (...) {
      autoOpening_ = false;
      throw;
    }
    autoOpening_ = false;
  }
  TQuarixQuery::CheckActive();
}

void TQuarixQueryExt::SetAutoFieldsProperties(bool value) {
  autoFieldsProperties_ = value;
  if (value && Active() && !propertiesApplied_) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixQueryExt::InternalOpen() {
  TQuarixQuery::InternalOpen();
  if ((DefaultFields() || autoFieldsProperties_) && !propertiesApplied_) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixQueryExt::DoAfterOpen() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetAfterOpen(this);
  TQuarixQuery::DoAfterOpen();
}

void TQuarixQueryExt::DoBeforeClose() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetBeforeClose(this);
  TQuarixQuery::DoBeforeClose();
}

void TQuarixQueryExt::DataEvent(db::TDataEvent event, std::intptr_t info) {
  if (event == db::dePropertyChange) propertiesApplied_ = false;
  TQuarixQuery::DataEvent(event, info);
}

}  // namespace quarix
