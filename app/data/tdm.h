// The data module: the one session and the two databases through which the
// program reaches its tables, the shared table components that windows bind
// to, the open company and fiscal year, the activity filter, the defaults of
// new rows, the calculated and lookup fields, the rounding of amounts and
// the Spanish handling of engine errors. Created once; windows borrow its
// components and never free them.
#pragma once

#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ejercicio_abierto.h"
#include "engine/components/quarix_database.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time.h"
#include "platform/db/db_types.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/ui/db/filter_dialog.h"
#include "platform/ui/modal_result.h"

namespace quarix::app {

struct TTableStructure;

// What the main window shows of the data module: the activity check boxes
// and the data indicator. The main window implements it.
class IVentanaDatos {
 public:
  virtual ~IVentanaDatos() = default;
  // Index 1..5: CheckA<n> enabled, ticked and visible exactly when the
  // activity exists, its hint the activity's name; PanelFiltro visible when
  // activity 1 exists.
  virtual void MuestraActividades(const std::array<bool, 6>& hay,
                                  const std::array<std::string, 6>& nombres) = 0;
  virtual void EnciendeLedDatos() = 0;
};

class TDM {
 public:
  TDM();
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // The creation handler: the data root is the given folder, the one the
  // start has checked; the system database is opened there.
  void DataModuleCreate(const std::string& carpetaActual);

  void AbreSistema(const std::string& carpeta);
  void CierraSistema();
  // False, after its message, when the name is not a folder name, the year
  // has no EJERCICI row or the tables cannot be opened; nothing is left
  // open then. A second call while a company-year is open changes nothing.
  bool AbreEmpresa(const std::string& empresa, const std::string& ejercicio);
  void CierraEmpresa();
  void CierraTodo();
  bool CreaEmpresa(const std::string& nombre);
  bool CreaEjercicio(const std::string& empresa, int ano, const std::string& moneda,
                     TDateTime fechaInicial, TDateTime fechaFinal, bool recc);
  bool BorraEjercicio(const std::string& empresa, const std::string& ejercicio);
  // Copies the chosen tables of the company-year folder `origen` into the new
  // year `destino` (both under <root>/Empresas) and carries the closing stock
  // of the origin into the opening stock of the destination. The origin's
  // tables are copied only while no other instance has them open, and a
  // table is replaced only once all its files are copied: on failure, after
  // a message, the destination keeps its own tables. The company-year that
  // was open is open again at the end.
  bool ImportaDatos(const std::string& origen, const std::string& destino, bool clientes,
                    bool bienes, bool existencias, bool conceptos);
  void EstableceFormatos();
  double Redondea(double x) const;
  double Redondeo(int decimales, double x) const;
  // The closing rule of the edit forms.
  bool PuedoCerrar(TModalResult resultado, db::TDataSet& tabla, bool anadirOtro);
  TDateTime PrimeraFechaDiario();
  TDateTime UltimaFechaDiario();
  void CargaActividades();
  void CreaFiltroActividades();
  void FiltraFicheroActividades();
  void EstableceFiltroActividad(db::TDataSet& dataSet);
  // The open company-year as a value for the calculations of the returns:
  // its folder, year, currency, dates, the activity filter as it stands now,
  // the cash criterion and the configuration's percentages.
  TEjercicioAbierto EjercicioAbierto();
  void AsignaEventos(db::TDataSet* dataSet);
  void GestionaPostError(db::TDataSet* dataSet, db::EDatabaseError& e, db::TDataAction& action);
  void GestionaEditError(db::TDataSet* dataSet, db::EDatabaseError& e, db::TDataAction& action);
  void GestionaDeleteError(db::TDataSet* dataSet, db::EDatabaseError& e, db::TDataAction& action);
  void GrabaAcceso(const std::string& usuario, const std::string& informe,
                   const std::string& acceso);
  void ReposicionaEmpresaActiva();
  void TimerRefrescoTimer();

  // Before a database connects: on a remote session the server's database
  // is the one named as its folder is named here; on a local session the
  // name is not used.
  static void DBGeneralBeforeConnect(db::TCustomConnection* sender);

  // A company name that may become a folder under <root>/Empresas.
  static bool NombreEmpresaValido(const std::string& nombre);
  // Copies one file; tests replace it to make a copy fail. Answers false on
  // failure (with the destination left absent).
  using TCopiaFichero = std::function<bool(const std::string& origen, const std::string& destino)>;
  static TCopiaFichero SetCopiaFichero(TCopiaFichero copia);
  static bool CopiaFicheroDeDatos(const std::string& origen, const std::string& destino);

  IVentanaDatos* VentanaDatos = nullptr;

  // The session's private folder, where the engine keeps the temporary
  // tables of SQL answers and its lock file: one of this process under the
  // system's temporary folder, removed with the module.
  const std::string& CarpetaPrivada() const { return carpetaPrivada_; }

  // The filter dialog of the clients, made on first use (it is a window,
  // and the data module also lives in programs without windows).
  TFilterDialog& wwFiltroClientes();

  // Components.
  db::TComponent Campos;  // owns the persistent fields
  TQuarixSession Sesion;
  TQuarixDatabase DBGeneral;
  TQuarixDatabaseExt DBEmpresa;
  TQuarixTable Empresas, Configu, Registro, Ejercicios, ClasesIVa, Agenda, FiestasNac, IAE, CNAE,
      Impuestos, TiposAmortizacion, Password, CodigoVia, Admon, Accesos, Diario, Diario2, Cobros,
      Provisiones, Suplidos, ProvSupl, Bienes, Amortizaciones, Clientes, ConsultaClientes,
      Conceptos, ConsultaConceptos, Mod347, FiestasLoc, Ingresos, Existencias, Actividades, Table1;
  db::TDataSource DS_Empresas, DS_Configu, DS_Registro, DS_Ejercicios, DS_ClasesIVA, DS_Agenda,
      DS_FiestasNac, DS_IAE, DS_CNAE, DS_Impuestos, DS_TiposAmortizacion, DS_Password, DS_CodigoVia,
      DS_Admon, DS_Accesos, DS_Diario, DS_Diario2, DS_Cobros, DS_Provisiones, DS_Suplidos,
      DS_ProvSupl, DS_Bienes, DS_Amortizaciones, DS_Clientes, DS_ConsultaClientes, DS_Conceptos,
      DS_ConcultaConceptos, DS_Mod347, DS_FiestasLoc, DS_Ingresos, DS_Existencias, DS_Actividades;
  // Pipelines of the reports that print the shared tables.
  quintaral::report::TDataSetPipeline ppProvisiones, ppEmpresas, ppDiario3, ppSuplidos, ppMod347,
      ppDiario2, ppImpuestos, ppTiposAmortizacion, ppClientes, ppProvSupl, ppExistencias,
      ppRegistro;
  QTimer TimerRefresco;
  db::TField* ConfiguFondo2 = nullptr;
  db::TField* ConfiguColor2 = nullptr;

  // State of the open company and year. Arrays are indexed by the activity
  // number 1..5 (element 0 unused).
  std::string RutaDatos, RutaGeneral, RutaEmpresa, RutaAEAT;
  std::string FormatoImporte = ",0.00;-,0.00";
  std::string EmpresaActiva, NIFEmpresa;
  bool EmpresaAbierta = false;
  std::string EjercicioActivo, MonedaEjercicio;
  // The company-year whose tables the last opening could not open (empty
  // after an opening that succeeded): the file reorganisation mends it and
  // opens it, since nothing else names it any more.
  std::string EmpresaNoAbierta, EjercicioNoAbierto;
  TDateTime InicioEjercicio = 0, FinEjercicio = 0, InicioAmbito = 0, FinAmbito = 0;
  std::string TipoClienteNuevo = "C";
  std::string TipoConceptoNuevo;
  bool DeducibleConceptoNuevo = false;
  std::array<std::string, 6> CodigoActividad, NombreActividad;
  std::array<bool, 6> HayActividad{}, ActividadSeleccionada{};
  std::string FiltroActividad, FiltroCodigoActividad;
  bool FiltroActividadActivo = false;
  bool ExisteCarpetaAEAT = false;
  std::string ImpresoraInformes;
  db::TBookmark MarcaEmpresa;
  bool CriterioCaja = false;

 private:
  std::unique_ptr<TFilterDialog> filtroClientes_;
  std::string carpetaPrivada_;
  void PreparaTabla(TQuarixTable& t, db::TDataSource& ds, const std::string& base,
                    const std::string& tabla, const std::string& indice);
  void CreaCampos(TQuarixTable& t, const TTableStructure& e);
  db::TField* CampoLookup(TQuarixTable& t, const std::string& nombre, db::TFieldType tipo, int size,
                          db::TDataSet* origen, const std::string& claveOrigen,
                          const std::string& resultado, const std::string& claves);
  db::TField* CampoCalculado(TQuarixTable& t, const std::string& nombre, db::TFieldType tipo);
  void CreaTablaActividades();
  void InstalaEventos();
  // Every table component of the module, the in-memory ones included.
  std::vector<TQuarixTable*> Tablas();
  std::vector<TQuarixTable*> TablasDe(const std::string& base);
  std::string CarpetaEmpresa(const std::string& empresa) const;
  std::string CarpetaEjercicio(const std::string& empresa, const std::string& ejercicio) const;
  bool CompruebaNombre(const std::string& empresa);
  void AvisoDirectorio(const std::string& carpeta);
  TDateTime FechaExtremaDiario(bool primera);
  bool CopiaPlantilla(const std::string& destino);
};

// The one instance, set while it lives.
extern TDM* DM;

}  // namespace quarix::app
