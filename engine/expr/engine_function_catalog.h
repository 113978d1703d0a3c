// The custom functions registered with the engine, as the expression parser
// looks them up.
#pragma once

#include "engine/core/expression_owner.h"

namespace quarix {

class TEngineFunctionCatalog : public TCustomFunctionCatalog {
 public:
  bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const override;
};

// The one catalog every parser uses unless its caller gives another.
const TCustomFunctionCatalog& EngineFunctionCatalog() noexcept;

}  // namespace quarix
