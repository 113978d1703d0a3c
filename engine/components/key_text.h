// The key text: one value, or a list of values, as a single string that
// names an object in the change log, in guard keys and in object streams.
// A text must read back the same on every machine, so numbers always carry
// '.' as the decimal separator.
#pragma once

#include <string>

#include "platform/db/variant.h"

namespace quarix::schema {

// Raises EDatabaseError "Invalid variant string" for a kind of value that
// has no key text.
std::string VariantToKeyText(const db::Variant& value);
// "" reads as Null; a malformed text raises "Invalid variant string".
db::Variant KeyTextToVariant(const std::string& text);

// Names one key value of one table's field list; a case-insensitive key
// folds the whole text so that keys differing only in case meet.
std::string MakeGuardKey(const std::string& tableName, const std::string& fieldList,
                         const std::string& keyText, bool caseInsensitive);

}  // namespace quarix::schema
