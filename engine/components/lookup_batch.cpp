/*
 * Fills a dataset's lookup fields in two passes. The first serves cached fields at once and sorts
 * the rest into groups that share lookup dataset and key fields; the second runs one lookup per
 * group and deals the results out by position.
 */
#include "engine/components/lookup_batch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix {

void FillLookupsTogether(db::TDataSet& dataSet) {
  // Groups in the order of their first field, so the first field's result
  // comes first in the lookup's list.
  std::vector<std::pair<std::string, std::vector<db::TField*>>> groups;
  for (db::TField* field : std::vector<db::TField*>(dataSet.Fields().List())) {
    if (field->FieldKind() != db::fkLookup) continue;
    if (field->LookupCache()) {
      field->CalcLookupValue();
      continue;
    }
    db::TDataSet* lookup = field->LookupDataSet();
    if (lookup == nullptr || !lookup->Active()) continue;
    // The address keeps two lookup datasets with equal field names apart. Field lists are compared
    // as text, so the same fields in another order form a second group, which costs an extra
    // lookup.
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(lookup)) + "|" +
                            field->LookupKeyFields() + "|" + field->KeyFields();
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      // push_back may move the vector's storage, so the iterator is taken anew.
      groups.push_back({key, {}});
      it = std::prev(groups.end());
    }
    it->second.push_back(field);
  }
  for (auto& [key, fields] : groups) {
    db::TField* first = fields.front();
    const db::Variant keyValues = dataSet.FieldValues(first->KeyFields());
    // A key of several fields arrives as an array, and one Null part is enough to skip the group.
    bool anyNull = keyValues.IsNull();
    if (keyValues.IsArray())
      for (const db::Variant& part : keyValues.AsArray()) anyNull = anyNull || part.IsNull();
    if (anyNull) continue;
    // Names are joined in group order, for example "Name;City", so that result element i belongs
    // to fields[i].
    std::string resultFields;
    for (db::TField* field : fields) {
      if (!resultFields.empty()) resultFields += ";";
      resultFields += field->LookupResultField();
    }
    const db::Variant result =
        first->LookupDataSet()->Lookup(first->LookupKeyFields(), keyValues, resultFields);
    // A lone field takes the result whole; several fields need an array and take their elements by
    // index, stopping at the shorter of the two.
    if (fields.size() == 1) {
      first->SetAsVariant(result);
    } else if (!result.IsNull() && result.IsArray()) {
      for (std::size_t i = 0; i < fields.size() && i < result.AsArray().size(); ++i)
        fields[i]->SetAsVariant(result.AsArray()[i]);
    }
  }
}

}  // namespace quarix
