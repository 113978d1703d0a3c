// Conditions and aggregate expressions of the schema, parsed against the
// table of the dataset that posts and evaluated on its record buffers (the
// record being written and the copy taken when editing began).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/variant.h"

namespace quarix {

class TExpToken;
class TSchemaDataSet;

// A parsed, bound expression; frees its trees.
class TSchemaExpression {
 public:
  TSchemaExpression(TExpToken* parsed, TExpToken* prepared) noexcept
      : parsed_(parsed), prepared_(prepared) {}
  ~TSchemaExpression();
  TSchemaExpression(const TSchemaExpression&) = delete;
  TSchemaExpression& operator=(const TSchemaExpression&) = delete;
  TExpToken* Tree() const noexcept { return prepared_ != nullptr ? prepared_ : parsed_; }

 private:
  TExpToken* parsed_;
  TExpToken* prepared_;
};

// Error 10051 for a text that yields nothing or does not parse.
std::unique_ptr<TSchemaExpression> ParseExpression(TSchemaDataSet& dataSet,
                                                   const std::string& text);
// The value over one record buffer of the dataset; "This field type is not
// supported in calculated expressions" for a result without a variant form.
void EvaluateExpression(TSchemaDataSet& dataSet, const TSchemaExpression& expression,
                        const std::uint8_t* buffer, db::Variant& value);
// Error 10051 when the expression is not a condition; Null counts as false.
bool EvaluateBoolean(TSchemaDataSet& dataSet, const TSchemaExpression& expression,
                     const std::uint8_t* buffer);

// The dataset's record buffers: the one being written and the copy taken
// when editing began (nullptr while inserting: there is no old record).
const std::uint8_t* NewRecordBuffer(TSchemaDataSet& dataSet);
const std::uint8_t* OldRecordBuffer(TSchemaDataSet& dataSet);

}  // namespace quarix
