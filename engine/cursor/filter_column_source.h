// The cursor as the source of its filters' columns: TEXTSEARCH and
// TEXTOCCURS find the cursor behind a column through it.
#pragma once

#include <string>

#include "engine/expr/expression_sources.h"

namespace quarix {

class TDataCursor;

class TFilterColumnSource final : public TExpressionSource {
 public:
  explicit TFilterColumnSource(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TExpressionSourceKind SourceKind() const override { return TExpressionSourceKind::TableCursor; }
  TExpressionCursor* SourceCursor() override;
  std::string SourceTableName() const override;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
