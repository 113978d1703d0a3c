// The browser of clients and suppliers: the shared client table filtered on
// the type the header's radio buttons choose (and left so when the window
// closes), the list ordered by a click on a column's title, the general
// data and the remarks of the current row, and its ledger: the window's own
// book table `Mayor` with the running balance of the client's rows. The
// ledger follows the activity filter of the main window.
#pragma once

#include <memory>
#include <string>

#include "app/books/clientes/saldo_mayor.h"
#include "app/books/common/form_libro.h"
#include "app/common/ventanas_registradas.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QLabel;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace quarix {
class TDBGrid;
}

namespace quarix::app {

class TFormClientes : public TFormLibro, public IVentanaFiltrable {
  Q_OBJECT

 public:
  explicit TFormClientes(QWidget* padre = nullptr);
  ~TFormClientes() override;

  // The ledger's table, on the book table by the index CLIENTE.
  TQuarixTable Mayor;

  db::TDataSet* TablaPrincipal() const override;
  void AplicaFiltroActividad() override;

  QRadioButton* RadioClientes() const { return clientes_; }
  QRadioButton* RadioProveedores() const { return proveedores_; }
  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* RejillaClientes() const { return rejilla_; }
  TDBGrid* RejillaMayor() const { return rejillaMayor_; }
  QLabel* EtiquetaTipo() const { return etiquetaTipo_; }

  // Orders the list by the index on exactly this field; false when the
  // table has none.
  bool OrdenaPor(const QString& campo);
  // The walk of the ledger page; also run when the page is entered and
  // when the current client changes while it is shown.
  TResultadoSaldo CalculaSaldos();
  void Buscar();
  void Filtrar();

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;

 private:
  class EnlaceClientes;
  // The window is built one row and page at a time, in the order they
  // stand; AbreTablas then opens the ledger and shows the clients.
  void CreaSelectorTipo();
  void CreaFilaActual();
  void CreaPaginaLista();
  void CreaPaginaDatos();
  void CreaPaginaMayor();
  void CreaGrupoLineas(QWidget* mayor, QVBoxLayout* layMayor);
  void CreaPaginaObservaciones();
  void CreaNavegador();
  void AbreTablas();

  void CambiaTipo();
  // Tints the title of the column the current index orders the list by.
  void MarcaTituloOrden();
  void ClienteMovido();
  void MuestraSumas();
  bool PaginaMayor() const;

  QRadioButton* clientes_;
  QRadioButton* proveedores_;
  QLabel* etiquetaTipo_;
  QTabWidget* paginas_;
  TDBGrid* rejilla_;
  TDBGrid* rejillaMayor_;
  QLabel* sumaBases_;
  QLabel* sumaIVA_;
  QLabel* sumaRE_;
  db::TDataSource dsMayor_;
  std::unique_ptr<EnlaceClientes> enlace_;
  std::unique_ptr<db::TDataLink> enlaceMayor_;
  std::string ultimoCliente_;
  bool calculando_ = false;
};

}  // namespace quarix::app
