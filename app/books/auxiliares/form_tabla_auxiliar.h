// The browser of a reference table: its header, a read-only grid and the
// navigator. "Añadir" appends a row and opens the table's editor, in add
// mode; "Modificar" opens it on the current row, which is put in edit mode;
// "Eliminar" deletes the current row at once. The table is either a shared
// one of the data module, refreshed on opening, or the window's own, opened
// with the data module's engine-error handlers attached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/books/common/form_libro.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db/db_grid.h"

namespace quarix::app {

class TFormEditAuxiliar;

class TFormTablaAuxiliar : public TFormLibro {
  Q_OBJECT

 public:
  TFormTablaAuxiliar(const QString& clase, const QString& nombre, const QString& titulo, int icono,
                     QWidget* padre = nullptr);
  ~TFormTablaAuxiliar() override;

  db::TDataSet* TablaPrincipal() const override { return tabla_; }
  TQuarixTable& Tabla() const { return *tabla_; }
  TDBGrid* Rejilla() const { return rejilla_; }

 protected:
  // One of the two is called by the window's constructor, then Columnas.
  void UsaTablaCompartida(TQuarixTable& tabla, db::TDataSource& fuente);
  void AbreTablaPropia(const TQuarixTable& modelo, const std::string& indice);
  void Columnas(std::vector<TGridColumn> columnas, bool dobleClicModifica);
  // "Salir" at the end of the navigator, for the windows without a listing.
  void AnadeSalir();

  // The table's editor, on the window's table.
  virtual std::unique_ptr<TFormEditAuxiliar> CreaEditor() = 0;
  // Sets the new row's starting values after the append.
  virtual void NuevaFila() {}

  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;

 private:
  TQuarixTable* tabla_ = nullptr;
  std::unique_ptr<TQuarixTable> propia_;
  db::TDataSource fuentePropia_;
  TDBGrid* rejilla_ = nullptr;
};

}  // namespace quarix::app
