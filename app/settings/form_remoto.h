// The connection to a database server of the engine: the list of servers
// (table Remoto of the system folder), and the table Diario of the server's
// database that bears the data root's name, shown once connected. Reached
// only from a hidden menu entry.
#pragma once

#include <memory>

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TDBGrid;
class TDBNavigator;
class TQuarixTable;
namespace db {
class TDataSource;
}
}  // namespace quarix

namespace quarix::app {

class TConexionRemota;

class TFormRemoto : public TForm {
  Q_OBJECT

 public:
  explicit TFormRemoto(QWidget* parent = nullptr);
  ~TFormRemoto() override;

  // Connects to the server of the current row of the list.
  void ConectarClick();
  // Opens the list of servers, the table Remoto of the system folder.
  void Button1Click();

  TQuarixTable& Remoto() { return *remoto_; }
  TConexionRemota& Conexion() { return *conexion_; }
  TDBGrid* GridServidores() const { return grid_; }
  TDBGrid* GridRemota() const { return gridRemota_; }

 private:
  std::unique_ptr<TQuarixTable> remoto_;
  std::unique_ptr<db::TDataSource> fuente_;
  std::unique_ptr<TConexionRemota> conexion_;
  std::unique_ptr<db::TDataSource> fuenteRemota_;
  TDBGrid* grid_;
  TDBNavigator* navegador_;
  TDBGrid* gridRemota_;
};

}  // namespace quarix::app
