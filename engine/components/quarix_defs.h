// The field and index definitions of an engine table, with which a table is
// created or restructured: beside the data-access layer's values, a field
// carries its default, minimum and maximum texts, description, character
// case and BLOB compression, and an index its key compression.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/field_type_map.h"
#include "engine/core/storage/index_page.h"
#include "platform/db/field_defs.h"

namespace quarix {

// Raises "Tamaño de archivo inválido" for a size the type cannot take.
void CheckFieldSize(db::TFieldType type, int size, const db::TComponent* component = nullptr);

class TQuarixFieldDef : public db::TFieldDef {
 public:
  explicit TQuarixFieldDef(db::TCollection* collection) : db::TFieldDef(collection) {}

  // Also gives the definition the type's default size.
  void SetDataType(db::TFieldType type) override;
  // Stored first, then checked: a refused size stays stored.
  void SetSize(int size) override;
  const std::string& DefaultValue() const noexcept { return defaultValue_; }
  void SetDefaultValue(const std::string& v);
  const std::string& MinValue() const noexcept { return minValue_; }
  void SetMinValue(const std::string& v);
  const std::string& MaxValue() const noexcept { return maxValue_; }
  void SetMaxValue(const std::string& v);
  const std::string& Description() const noexcept { return description_; }
  void SetDescription(const std::string& v);
  TFieldCharCaseKind CharCase() const noexcept { return charCase_; }
  void SetCharCase(TFieldCharCaseKind v);
  std::uint8_t Compression() const noexcept { return compression_; }
  void SetCompression(std::uint8_t v);

  void Assign(const db::TPersistent* source) override;
  void AssignTo(db::TFieldDef& target) const;

 private:
  const db::TComponent* Owner() const;

  std::string defaultValue_, minValue_, maxValue_, description_;
  TFieldCharCaseKind charCase_ = fcNoChange;
  std::uint8_t compression_ = 0;
};

class TQuarixFieldDefs : public db::TFieldDefs {
 public:
  explicit TQuarixFieldDefs(db::TDataSet* dataset, db::TPersistent* owner = nullptr);

  using db::TFieldDefs::Add;
  TQuarixFieldDef* Add(const std::string& name, db::TFieldType type, int size, bool required,
                       const std::string& defaultValue, const std::string& minValue = {},
                       const std::string& maxValue = {}, const std::string& description = {},
                       TFieldCharCaseKind charCase = fcNoChange, std::uint8_t compression = 0);
  TQuarixFieldDef* Add(int fieldNo, const std::string& name, db::TFieldType type, int size,
                       bool required, const std::string& defaultValue = {},
                       const std::string& minValue = {}, const std::string& maxValue = {},
                       const std::string& description = {},
                       TFieldCharCaseKind charCase = fcNoChange, std::uint8_t compression = 0);
  TQuarixFieldDef* Insert(int index, int fieldNo, const std::string& name, db::TFieldType type,
                          int size, bool required, const std::string& defaultValue = {},
                          const std::string& minValue = {}, const std::string& maxValue = {},
                          const std::string& description = {},
                          TFieldCharCaseKind charCase = fcNoChange, std::uint8_t compression = 0);
  TQuarixFieldDef* AddFieldDef();
  TQuarixFieldDef* InsertFieldDef(int index);
  TQuarixFieldDef* Items(int index) const;
  // "Campo '%s' no encontrado" when no definition has the name.
  TQuarixFieldDef* Find(const std::string& name) const;

 private:
  TQuarixFieldDef* Fill(TQuarixFieldDef* def, int fieldNo, const std::string& name,
                        db::TFieldType type, int size, bool required,
                        const TFieldDescAttributes& texts);
};

class TQuarixIndexDef : public db::TIndexDef {
 public:
  explicit TQuarixIndexDef(db::TCollection* collection) : db::TIndexDef(collection) {}

  // Empty while the index is an expression index.
  const std::string& Fields() const noexcept override;
  // A descending index without descending fields has every field descending.
  void SetOptions(db::TIndexOptions options) override;
  TIndexCompression Compression() const noexcept { return compression_; }
  void SetCompression(TIndexCompression v);
  std::string DisplayName() const override;

  void Assign(const db::TPersistent* source) override;
  void AssignTo(db::TIndexDef& target) const;

 private:
  TIndexCompression compression_ = icNone;
};

class TQuarixIndexDefs : public db::TIndexDefs {
 public:
  // refresh brings the definitions up to date from the owning table.
  TQuarixIndexDefs(db::TDataSet* dataset, db::TPersistent* owner,
                   std::function<void()> refresh = {});

  // "Nombre de índice duplicado '%s'" for a name already defined.
  TQuarixIndexDef* Add(const std::string& name, const std::string& fields,
                       db::TIndexOptions options, const std::string& descFields = {},
                       TIndexCompression compression = icNone);
  TQuarixIndexDef* AddIndexDef();
  TQuarixIndexDef* Items(int index) const;
  // "Indice '%s' no encontrado" when no definition has the name.
  TQuarixIndexDef* Find(const std::string& name) const;
  void Update();
  // Descending and expression indexes never serve; with caseInsensitive only
  // case-insensitive ones do. An exact field list first, then one that goes
  // on after a ';'. nullptr when none.
  TQuarixIndexDef* FindIndexForFields(const std::string& fields, bool caseInsensitive);
  // "Sin índice para los campos '%s'" when none.
  TQuarixIndexDef* GetIndexForFields(const std::string& fields);

 private:
  std::function<void()> refresh_;
};

}  // namespace quarix
