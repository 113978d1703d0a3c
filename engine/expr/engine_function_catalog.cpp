/*
 * Looks up a custom function by name in the engine and copies its result type, sub-type, size and
 * parameter count into the caller's record, through one shared, stateless catalog.
 */
#include "engine/expr/engine_function_catalog.h"

#include "engine/core/data_engine.h"
#include "engine/core/format/field_types.h"

namespace quarix {

bool TEngineFunctionCatalog::FindCustomFunction(std::string_view name,
                                                TCustomFunctionInfo& info) const {
  const TCustomFunctionDesc* desc = GetEngine().FindCustomFunction(name);
  // An unknown name leaves info as the caller passed it.
  if (desc == nullptr) return false;
  info.resultType = desc->ResultType;
  info.resultSubType = desc->ResultSubType;
  info.resultSize = GetMaxValueSize(desc->ResultType, desc->ResultSubType);
  info.argumentCount = desc->ParamCount;
  return true;
}

const TCustomFunctionCatalog& EngineFunctionCatalog() noexcept {
  static const TEngineFunctionCatalog catalog;
  return catalog;
}

}  // namespace quarix
