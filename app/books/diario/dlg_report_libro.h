// The dialog of the book listings, which the income/expense listing and the
// invoice listing share: the book to print, the period (by default from the
// first to the last row of the year) and the separator of lines.
#pragma once

#include <memory>
#include <string>

#include "app/common/dlg_listado.h"
#include "app/books/diario/lineas_libro.h"

class QCheckBox;

namespace quarix {
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportLibro : public TDlgListado {
  Q_OBJECT

 public:
  ~TDlgReportLibro() override;

  TRadioGroup* RadioLibro() const { return libro_; }
  TDatePicker* DesdeFecha() const { return desde_; }
  TDatePicker* HastaFecha() const { return hasta_; }
  QCheckBox* Separador() const { return separador_; }
  TLineasLibro& Lineas() { return *lineas_; }

  void Imprime(bool pantalla) override;

 protected:
  // What tells one listing from the other.
  struct TLibros {
    QString eleccion[2];        // the two choices of " Libro "
    TLibroDiario libro[2];      // the book of each
    std::string titulo[2];      // the report's title for each
    std::string concepto[2];    // the title of the concept column for each
    std::string campoConcepto;  // "Concepto" or "NombreGasto"
    bool pieCompletoEnUltima;   // see TOpcionesInformeLibro
  };
  TDlgReportLibro(const QString& clase, const QString& nombre, const QString& titulo,
                  const TLibros& libros, QWidget* padre);

 private:
  TLibros libros_;
  std::unique_ptr<TLineasLibro> lineas_;
  TRadioGroup* libro_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
  QCheckBox* separador_;
};

}  // namespace quarix::app
