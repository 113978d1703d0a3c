// The administration offices of the tax agency, the activity codes of the
// business tax, the street-type abbreviations and the countries: each
// browser keeps a table component of its own on the system database. With
// their editors.
#pragma once

#include "app/books/auxiliares/form_edit_auxiliar.h"
#include "app/books/auxiliares/form_tabla_auxiliar.h"

namespace quarix::app {

// An editor whose fields are all text edits, on the table of the browser
// that opens it (none for the one made at the program's start).
class TFormEditTexto : public TFormEditAuxiliar {
  Q_OBJECT

 public:
  TFormEditTexto(const QString& clase, const QString& nombre, const QString& titulo,
                 db::TDataSet* tabla, QWidget* padre);
  TDBEdit* Edit(int i) const { return edits_.at(static_cast<size_t>(i)); }

 protected:
  std::vector<TDBEdit*> edits_;
};

class TFormEditAdmon : public TFormEditTexto {
  Q_OBJECT

 public:
  explicit TFormEditAdmon(db::TDataSet* tabla = nullptr, QWidget* padre = nullptr);
};

class TFormEditIAE : public TFormEditTexto {
  Q_OBJECT

 public:
  explicit TFormEditIAE(db::TDataSet* tabla = nullptr, QWidget* padre = nullptr);
};

class TFormEditSiglas : public TFormEditTexto {
  Q_OBJECT

 public:
  explicit TFormEditSiglas(db::TDataSet* tabla = nullptr, QWidget* padre = nullptr);
};

// "Código:" (COD1), "Nombre país:", "Código:" (COD2), "Código:" (COD3).
class TFormEditPaises : public TFormEditTexto {
  Q_OBJECT

 public:
  explicit TFormEditPaises(db::TDataSet* tabla = nullptr, QWidget* padre = nullptr);
};

class TFormAdmon : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormAdmon(QWidget* padre = nullptr);

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
};

class TFormIAE : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormIAE(QWidget* padre = nullptr);

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
};

class TFormSiglas : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormSiglas(QWidget* padre = nullptr);

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
};

class TFormPaises : public TFormTablaAuxiliar {
  Q_OBJECT

 public:
  explicit TFormPaises(QWidget* padre = nullptr);

 protected:
  std::unique_ptr<TFormEditAuxiliar> CreaEditor() override;
};

}  // namespace quarix::app
