/*
 * Turns a ';' list of table field names into the dataset's own fields, in the order of the list,
 * and reads their values. SourceFieldValues goes through SourceFieldList, so both report an
 * unknown name in the same way.
 */
#include "engine/components/schema_dataset.h"

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"

namespace quarix {

std::vector<db::TField*> SourceFieldList(TSchemaDataSet& dataSet, const std::string& fields) {
  std::vector<db::TField*> list;
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    std::string name = fields.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Empty pieces are skipped: "Id; Name;" gives two fields.
    if (!name.empty()) {
      db::TField* field = dataSet.SourceField(name);
      if (field == nullptr)
        db::DatabaseErrorFmt("Campo '%s' no encontrado", {name}, &dataSet.SchemaDataSet());
      list.push_back(field);
    }
    start = end + 1;
  }
  return list;
}

db::Variant SourceFieldValues(TSchemaDataSet& dataSet, const std::string& fields) {
  const std::vector<db::TField*> list = SourceFieldList(dataSet, fields);
  // One field gives its bare value. A list without names gives an empty array, not null.
  if (list.size() == 1) return list[0]->AsVariant();
  db::Variant::Array values;
  for (db::TField* f : list) values.push_back(f->AsVariant());
  return db::VarArrayOf(std::move(values));
}

}  // namespace quarix
