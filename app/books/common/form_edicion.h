// The modal edit form of the books: created for one use and freed, opened
// on the shared table's row already in insert or edit state, with the flag
// `Alta` (adding) that the caller sets, the main window through the
// property of that name. "Grabar" runs the form's checks in their fixed
// order, one message box per failure with the focus on the field, then
// stores the row; every close goes through the data module's closing rule
// (TDM::PuedoCerrar), which also appends the next row when the form adds
// one row after another.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/ui/form.h"
#include "platform/ui/modal_result.h"

namespace quarix::app {

class TFormEdicion : public TForm {
  Q_OBJECT
  Q_PROPERTY(bool Alta READ Alta WRITE SetAlta)

 public:
  TFormEdicion(const QString& clase, const QString& nombre, db::TDataSet* tabla,
               QWidget* padre = nullptr);

  bool Alta() const { return alta_; }
  void SetAlta(bool alta) { alta_ = alta; }
  db::TDataSet* Tabla() const { return tabla_; }

  // One check: when `falla` answers true the message is shown (none when
  // it is empty) and the focus goes to the field.
  struct TComprobacion {
    std::function<bool()> falla;
    QString mensaje;
    QWidget* campo = nullptr;
  };
  // The caption and icon of the check messages.
  void SetAvisos(const QString& titulo, TMsgDlgType tipo) {
    tituloAviso_ = titulo;
    tipoAviso_ = tipo;
  }
  void AnadeComprobacion(TComprobacion c) { comprobaciones_.push_back(std::move(c)); }
  // Runs the checks in order; false after the first that fails.
  bool Comprueba();

  // "Grabar": writes pending input, checks, lets the form finish the row
  // (AntesDeGrabar) and closes with OK, which stores it.
  void Grabar();

 protected:
  // After a stored row, the form stays open on a new one instead of closing.
  virtual bool AnadeOtro() const { return false; }
  virtual void AntesDeGrabar() {}
  // The new row that follows a stored one is in insert state.
  virtual void TrasAnadirOtro() {}
  // The row was refused on storing (its message shown): what AntesDeGrabar
  // changed for the stored form is put back for further editing.
  virtual void GrabacionFallida() {}
  bool CloseQuery() override;

 private:
  db::TDataSet* tabla_;
  bool alta_ = false;
  QString tituloAviso_ = QStringLiteral("Atención");
  TMsgDlgType tipoAviso_ = TMsgDlgType::mtInformation;
  std::vector<TComprobacion> comprobaciones_;
};

}  // namespace quarix::app
