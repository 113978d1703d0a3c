// The editor of a row of a reference table: a header that says whether the
// row is added or modified, the fields in a form, "Grabar" and "Salir". The
// key field can only be typed while adding; the focus starts on it then,
// otherwise on the next field. Closing with unsaved changes asks first.
#pragma once

#include <QString>

#include "app/books/common/form_edicion.h"
#include "platform/db/data_source.h"

class QFormLayout;
class QLabel;
class QShowEvent;

namespace quarix {
class TDBEdit;
}

namespace quarix::app {

class TFormEditAuxiliar : public TFormEdicion {
  Q_OBJECT

 public:
  // `tabla` may be null for an editor made before any table is open.
  TFormEditAuxiliar(const QString& clase, const QString& nombre, const QString& titulo, int icono,
                    db::TDataSet* tabla, QWidget* padre = nullptr);
  ~TFormEditAuxiliar() override;

  QString Titulo() const;
  QFormLayout* Campos() const { return campos_; }
  db::TDataSource* Fuente() { return &fuente_; }

  // A text edit on a field, added to the form under its caption.
  TDBEdit* AnadeEdit(const char* nombre, const QString& etiqueta, const char* campo, int ancho);
  // The field that is only typed while adding, and the one that takes the
  // focus otherwise.
  void SetCampoClave(QWidget* clave, QWidget* siguiente) {
    clave_ = clave;
    siguiente_ = siguiente;
  }
  // A check that the field's text is not empty.
  void ExigeTexto(const char* campo, const QString& mensaje, QWidget* control);

  // "Salir": what is typed counts as a change, so leaving asks first.
  void Salir();

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  QString titulo_;
  QLabel* etiquetaTitulo_ = nullptr;
  QFormLayout* campos_;
  db::TDataSource fuente_;
  QWidget* clave_ = nullptr;
  QWidget* siguiente_ = nullptr;
};

}  // namespace quarix::app
