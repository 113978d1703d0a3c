// Definitions of a dataset's fields and indexes, as collections of named
// items that tell the dataset when they change.
#pragma once

#include <string>

#include "platform/db/collection.h"
#include "platform/db/db_types.h"

namespace quarix::db {

class TDataSet;
class TField;

class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const noexcept { return name_; }
  virtual void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }

 private:
  std::string name_;
};

// A collection of named definitions of one dataset: Find ignores case,
// Updated tells whether the definitions match the dataset, and every change
// tells the dataset.
class TDefCollection : public TCollection {
 public:
  TDefCollection(TItemFactory factory, TDataSet* dataset, TPersistent* owner);
  TDataSet* DataSet() const noexcept { return dataset_; }
  bool Updated() const noexcept { return updated_; }
  void SetUpdated(bool v) noexcept { updated_ = v; }
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void GetItemNames(std::vector<std::string>& names) const;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataset_;
  bool updated_ = false;
};

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TCollection* collection);
  TFieldDef(TCollection* collection, const std::string& name, TFieldType type, int size,
            bool required, int field_no);

  TFieldType DataType() const noexcept { return data_type_; }
  // Engines check sizes against types and give types default sizes.
  virtual void SetDataType(TFieldType t);
  int Size() const noexcept { return size_; }
  virtual void SetSize(int v);
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int v);
  TFieldAttributes Attributes() const noexcept { return attributes_; }
  void SetAttributes(TFieldAttributes v);
  bool Required() const noexcept { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool v);
  int FieldNo() const noexcept { return field_no_; }
  void SetFieldNo(int v) { field_no_ = v; }
  bool InternalCalcField() const noexcept { return internal_calc_; }
  void SetInternalCalcField(bool v);
  // A field of this definition for dataset (owner may be nullptr).
  TField* CreateField(TComponent* owner, TDataSet* dataset) const;
  void Assign(const TPersistent* source) override;

 private:
  friend class TFieldDefs;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  int field_no_ = 0;
  bool internal_calc_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  TFieldDefs(TDataSet* dataset, TPersistent* owner = nullptr);
  // Definitions of an engine's own kind: factory makes each item.
  TFieldDefs(TItemFactory factory, TDataSet* dataset, TPersistent* owner);
  TFieldDef* AddFieldDef();
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  TFieldDef* Items(int index) const;
  TFieldDef* Find(const std::string& name) const;
  // Lets the dataset bring the definitions up to date.
  void Update();

 protected:
  using TDefCollection::Update;
};

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TCollection* collection);
  TIndexDef(TCollection* collection, const std::string& name, const std::string& fields,
            TIndexOptions options);
  virtual const std::string& Fields() const noexcept { return fields_; }
  void SetFields(const std::string& v);
  const std::string& DescFields() const noexcept { return desc_fields_; }
  void SetDescFields(const std::string& v);
  const std::string& CaseInsFields() const noexcept { return case_ins_fields_; }
  void SetCaseInsFields(const std::string& v);
  const std::string& Expression() const noexcept { return expression_; }
  void SetExpression(const std::string& v);
  TIndexOptions Options() const noexcept { return options_; }
  virtual void SetOptions(TIndexOptions v);
  void Assign(const TPersistent* source) override;

 private:
  friend class TIndexDefs;
  std::string fields_;
  std::string desc_fields_;
  std::string case_ins_fields_;
  std::string expression_;
  TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  TIndexDefs(TDataSet* dataset, TPersistent* owner = nullptr);
  TIndexDefs(TItemFactory factory, TDataSet* dataset, TPersistent* owner);
  TIndexDef* AddIndexDef();
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef* Items(int index) const;
  TIndexDef* Find(const std::string& name) const;
  // The first index whose fields are exactly Fields, else one that starts
  // with them followed by ';'; nullptr when none.
  TIndexDef* FindIndexForFields(const std::string& fields) const;
  TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive) const;
};

}  // namespace quarix::db
