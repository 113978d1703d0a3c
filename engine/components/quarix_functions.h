// Custom functions of filters and SQL: declared on the engine component,
// handed to the engine when it starts and evaluated by its
// OnCustomFunction handler. They are fixed while the engine runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "platform/db/collection.h"
#include "platform/db/db_types.h"

namespace quarix {

class TQuarixFunction;

class TQuarixFunctionParam : public db::TCollectionItem {
 public:
  explicit TQuarixFunctionParam(db::TCollection* collection);
  db::TFieldType DataType() const noexcept { return dataType_; }
  void SetDataType(db::TFieldType value);
  void Assign(const db::TPersistent* source) override;

 private:
  db::TFieldType dataType_ = db::ftUnknown;
};

class TQuarixFunctionParams : public db::TCollection {
 public:
  explicit TQuarixFunctionParams(TQuarixFunction* function);
  TQuarixFunctionParam* Items(int index) const {
    return static_cast<TQuarixFunctionParam*>(db::TCollection::Items(index));
  }
  TQuarixFunctionParam* AddParam(db::TFieldType type);
  void Assign(const db::TPersistent* source) override;
};

class TQuarixFunction : public db::TCollectionItem {
 public:
  explicit TQuarixFunction(db::TCollection* collection);
  ~TQuarixFunction() override;

  // Read and written through the first function of the same name.
  db::TFieldType ResultType() const;
  void SetResultType(db::TFieldType value);
  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& value);
  TQuarixFunctionParams& Params() const noexcept { return *params_; }
  void SetParams(const TQuarixFunctionParams& value);
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 private:
  const TQuarixFunction& Ref() const;

  db::TFieldType resultType_ = db::ftUnknown;
  std::string name_;
  std::unique_ptr<TQuarixFunctionParams> params_;
};

class TQuarixFunctions : public db::TCollection {
 public:
  explicit TQuarixFunctions(db::TPersistent* owner = nullptr);
  TQuarixFunction* Items(int index) const {
    return static_cast<TQuarixFunction*>(db::TCollection::Items(index));
  }
  TQuarixFunction* AddFunction(const std::string& name, db::TFieldType resultType,
                               const std::vector<db::TFieldType>& paramTypes = {});
  // Ignoring case; nullptr when none.
  TQuarixFunction* FindFunction(const std::string& name) const;
  // Raises "Function '%s' not found".
  TQuarixFunction* FunctionByName(const std::string& name) const;
  // One entry per function in order. A name longer than 128 characters or
  // more than 64 parameters is refused rather than cut.
  std::vector<TCustomFunctionDesc> BuildFunctionList() const;
  void Assign(const db::TPersistent* source) override;
};

}  // namespace quarix
