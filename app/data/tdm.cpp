/*
 * Holds the program's data module: one session with two databases, the general one shared by the
 * program and the one of the company-year that is open, plus an in-memory table of activities. The
 * constructor gives each table its names, fields, lookups and handlers while it is closed.
 * DataModuleCreate then sets the folders and opens the general database, and AbreEmpresa finds the
 * year there, copies its data into the members and opens its tables. Rounding, formats, defaults
 * of new rows and activity filters read those members, so they follow the open year. Creating or
 * deleting a year closes the open one first and reopens it by name at the end.
 */
#include "app/data/tdm.h"

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "app/data/fecha_propuesta.h"
#include "app/data/filtro_actividad.h"
#include "app/data/funciones_aeat.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_sistema.h"
#include "app/data/indice_nif.h"
#include "app/data/indices_esquema.h"
#include "app/data/lineas_iva.h"
#include "app/data/redondeo.h"
#include "app/schemas/table_structures.h"
#include "engine/components/engine_errors.h"
#include "engine/components/quarix_engine.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "tools/files/texto_error.h"

namespace fs = std::filesystem;

namespace quarix::app {

// Set by the constructor and cleared by the destructor if it still points to that object.
// ErrorDialogo reads it and copes with null, so an error can be shown when there is no data
// module.
TDM* DM = nullptr;

namespace {

// Tables and databases find each other by these names, not by pointers. TablasDe also selects
// tables by database name, so a table prepared under another name drops out of the closing and the
// refresh.
const char* const kSesion = "MiSESION";
const char* const kGeneral = "DbGeneral";
const char* const kEmpresa = "DbEmpresa";
const char* const kAtencion = "Atención:";

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Aviso(const std::string& texto) {
  MessageDlg(Q(kAtencion), Q(texto), TMsgDlgType::mtWarning, mbOK);
}

// The folder handed to TextoError depends on the state: none without a data module, the year's
// folder once EmpresaAbierta is true, the general folder otherwise. While AbreEmpresa is still
// working the flag is false, so its failures go out with the general folder.
void ErrorDialogo(const std::exception& e) {
  const std::string carpeta =
      DM == nullptr ? std::string() : DM->EmpresaAbierta ? DM->RutaEmpresa : DM->RutaGeneral;
  MessageDlg(QStringLiteral("Error"), TextoError(e, Q(carpeta)), TMsgDlgType::mtError, mbOK);
}

// Copies byte for byte, overwriting the destination. A failure half way deletes the destination,
// so a truncated table is not left behind as if it were complete. A source of zero bytes also
// counts as a failure, because inserting an empty buffer sets failbit on the output stream.
bool CopiaFicheroSimple(const std::string& origen, const std::string& destino) {
  std::ifstream in(origen, std::ios::binary);
  if (!in) return false;
  std::ofstream out(destino, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << in.rdbuf();
  out.flush();
  const bool ok = in.good() || in.eof();
  if (!out || !ok) {
    out.close();
    std::error_code ec;
    fs::remove(destino, ec);
    return false;
  }
  return true;
}

// The copy routine lives in a function-local static, so it is ready at its first use whatever the
// initialisation order of other units. The reference returned lets SetCopiaFichero replace it.
TDM::TCopiaFichero& CopiaFichero() {
  static TDM::TCopiaFichero copia = CopiaFicheroSimple;
  return copia;
}

// The extension is compared in upper case because file names here may be case-sensitive:
// "diario.dat" and "DIARIO.DAT" both count as table files.
bool EsFicheroDeTabla(const fs::path& p) {
  const std::string ext = UpperCase(p.extension().string());
  return ext == ".DAT" || ext == ".IDX" || ext == ".BLB";
}

// A missing folder, an unreadable one and one holding no table files give the same answer, false.
// AbreEmpresa uses this to refuse a year without data, and CreaEjercicio to refuse overwriting a
// year that has some.
bool CarpetaConTablas(const fs::path& carpeta) {
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return false;
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (e.is_regular_file() && EsFicheroDeTabla(e.path())) return true;
  return false;
}

// True when `hijo`, once resolved, lies strictly inside `padre`.
bool DentroDe(const fs::path& padre, const fs::path& hijo) {
  // Symbolic links and ".." are resolved before comparing, and the comparison goes component by
  // component instead of by text. So "/d/Empresas2/X" is not taken as lying inside "/d/Empresas",
  // although the string starts the same way.
  const fs::path p = fs::weakly_canonical(padre), h = fs::weakly_canonical(hijo);
  auto pi = p.begin(), hi = h.begin();
  for (; pi != p.end(); ++pi, ++hi)
    if (hi == h.end() || *pi != *hi) return false;
  // Components must be left over in the child path: a path equal to the parent is not inside it.
  // This is what keeps a parent folder itself from being accepted as one of its children.
  return hi != h.end();
}

// A null value, or a null pointer from FieldByName, reads as 0, so the arithmetic and range checks
// of the handlers need no null test of their own. An empty field cannot be told from a stored 0
// here.
double Valor(db::TDataSet* d, const std::string& campo) {
  db::TField* f = d->FieldByName(campo);
  return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat();
}

}  // namespace

namespace {

// A new folder of this process under $TMPDIR, else /tmp; empty when none
// can be made.
std::string CreaCarpetaPrivada() {
  // An empty TMPDIR counts as unset. The process id goes into the name because the destructor
  // looks for it before deleting the folder, so both must keep the same "/quintaral-<pid>-" form.
  const char* tmp = std::getenv("TMPDIR");
  std::string plantilla = (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : "/tmp") +
                          "/quintaral-" + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp writes the final name over the XXXXXX in its argument, so it needs a writable buffer
  // ended by a zero, not the string's constant text.
  std::vector<char> nombre(plantilla.begin(), plantilla.end());
  nombre.push_back('\0');
  return ::mkdtemp(nombre.data()) != nullptr ? std::string(nombre.data()) : std::string();
}

}  // namespace

TDM::TCopiaFichero TDM::SetCopiaFichero(TCopiaFichero copia) {
  // The previous routine is copied out before it is replaced, so a caller can put it back later by
  // passing the returned value in. An empty function restores CopiaFicheroSimple, so the stored
  // routine can be called without a check.
  TCopiaFichero anterior = CopiaFichero();
  CopiaFichero() = copia ? std::move(copia) : TCopiaFichero(CopiaFicheroSimple);
  return anterior;
}

// Goes through the same replaceable routine as CopiaPlantilla, so a routine installed with
// SetCopiaFichero takes effect for both.
bool TDM::CopiaFicheroDeDatos(const std::string& origen, const std::string& destino) {
  return CopiaFichero()(origen, destino);
}

// ---- Creation ----

TDM::TDM()
    : ppProvisiones("ppProvisiones", "Provisiones", &DS_Provisiones),
      ppEmpresas("ppEmpresas", "Empresas", &DS_Empresas),
      ppDiario3("ppDiario3", "Diario3", &DS_Diario),
      ppSuplidos("ppSuplidos", "Suplidos", &DS_Suplidos),
      ppMod347("ppMod347", "Mod347", &DS_Mod347),
      ppDiario2("ppDiario2", "Diario2", &DS_Diario2),
      ppImpuestos("ppImpuestos", "Impuestos", &DS_Impuestos),
      ppTiposAmortizacion("ppTiposAmortizacion", "TiposAmortizacion", &DS_TiposAmortizacion),
      ppClientes("ppClientes", "Clientes", &DS_Clientes),
      ppProvSupl("ppProvSupl", "ProvSupl", &DS_ProvSupl),
      ppExistencias("ppExistencias", "Existencias", &DS_Existencias),
      ppRegistro("ppRegistro", "Registro", &DS_Registro) {
  DM = this;
  // The outlays of each provision, printed also when it has none.
  ppProvSupl.SetMaster(&ppProvisiones, {"CODIGO"}, {"CODIGO"});
  Sesion.SetSessionName(kSesion);
  // Pessimistic locking takes the row lock when an edit starts, not when it is posted. A row held
  // by another user therefore shows up as an edit error, which GestionaEditError turns into a
  // question to retry.
  Sesion.SetLockProtocol(lpPessimistic);
  Sesion.SetLockRetryCount(15);
  Sesion.SetLockWaitTime(100);
  Sesion.SetProgressSteps(20);
  // Without a folder of their own the sessions work in the process's
  // current folder, which may be read-only or another process's: SQL
  // answers then fail and a lock file is left wherever the program was
  // started. The default session serves the windows' own queries.
  carpetaPrivada_ = CreaCarpetaPrivada();
  if (!carpetaPrivada_.empty()) {
    Sesion.SetPrivateDir(carpetaPrivada_);
    GetDefaultSession()->SetPrivateDir(carpetaPrivada_);
  }
  // Both databases join the session by its name, so the lock settings and private folder given to
  // Sesion above serve them too.
  for (TQuarixDatabase* d : {&DBGeneral, static_cast<TQuarixDatabase*>(&DBEmpresa)}) {
    d->SetSessionName(kSesion);
    d->SetKeepTablesOpen(false);
  }
  DBGeneral.SetDatabaseName(kGeneral);
  DBGeneral.BeforeConnect = &TDM::DBGeneralBeforeConnect;
  DBEmpresa.SetDatabaseName(kEmpresa);
  DBEmpresa.SetSystemTableName("System");
  DBEmpresa.SetObjectsTableName("Objects");
  // Constraint errors, cascades, aggregates and triggers are enabled for the company database
  // alone; the general one keeps its own defaults.
  DBEmpresa.SetUpdateOptions(schema::SetOf(schema::uoEnableErrorConstraints) |
                             schema::SetOf(schema::uoEnableCascadeConstraints) |
                             schema::SetOf(schema::uoEnableAggregates) |
                             schema::SetOf(schema::uoEnableTriggers));
  DBEmpresa.SetMaxCachedTables(10);

  // The last argument is the index that sets the order of the rows; an empty one leaves the
  // table's default order. Several stored tables are prepared twice under different objects, which
  // gives each object its own position, order and filter over the same rows.
  PreparaTabla(Empresas, DS_Empresas, kGeneral, "Empresas", "");
  PreparaTabla(Configu, DS_Configu, kGeneral, "Configu", "");
  PreparaTabla(Registro, DS_Registro, kGeneral, "Registro", "");
  PreparaTabla(Ejercicios, DS_Ejercicios, kGeneral, "EJERCICI", "");
  PreparaTabla(ClasesIVa, DS_ClasesIVA, kGeneral, "CIasesIVA", "CODIGO");
  PreparaTabla(Agenda, DS_Agenda, kGeneral, "Agenda", "FECHA");
  PreparaTabla(FiestasNac, DS_FiestasNac, kGeneral, "FiestasNac", "");
  PreparaTabla(IAE, DS_IAE, kGeneral, "IAE", "");
  PreparaTabla(CNAE, DS_CNAE, kGeneral, "CNAE", "");
  PreparaTabla(Impuestos, DS_Impuestos, kGeneral, "Impuestos", "");
  PreparaTabla(TiposAmortizacion, DS_TiposAmortizacion, kGeneral, "TiposAmortizacion", "");
  PreparaTabla(Password, DS_Password, kGeneral, "Password", "");
  PreparaTabla(CodigoVia, DS_CodigoVia, kGeneral, "CODIGOVIA", "");
  PreparaTabla(Admon, DS_Admon, kGeneral, "admon", "CODIGO");
  PreparaTabla(Accesos, DS_Accesos, kGeneral, "Accesos", "HORAENTRADA");
  PreparaTabla(Diario, DS_Diario, kEmpresa, "Diario", "FECHA");
  // A second cursor over the same stored table as Diario, ordered by CLIENTE. It follows the
  // current row of Mod347 through the master link set below without moving Diario itself.
  PreparaTabla(Diario2, DS_Diario2, kEmpresa, "Diario", "CLIENTE");
  PreparaTabla(Cobros, DS_Cobros, kEmpresa, "COBROS", "CLIENTEFECHA");
  PreparaTabla(Provisiones, DS_Provisiones, kEmpresa, "Provisiones", "FECHA");
  PreparaTabla(Suplidos, DS_Suplidos, kEmpresa, "Suplidos", "CODIGO");
  PreparaTabla(ProvSupl, DS_ProvSupl, kEmpresa, "Suplidos", "CODIGO");
  PreparaTabla(Bienes, DS_Bienes, kEmpresa, "Bienes", "DESCRIPCION");
  PreparaTabla(Amortizaciones, DS_Amortizaciones, kEmpresa, "Amortizaciones", "CODIGO");
  PreparaTabla(Clientes, DS_Clientes, kEmpresa, "CLIENTES", "");
  PreparaTabla(ConsultaClientes, DS_ConsultaClientes, kEmpresa, "CLIENTES", "");
  PreparaTabla(Conceptos, DS_Conceptos, kEmpresa, "Conceptos", "");
  PreparaTabla(ConsultaConceptos, DS_ConcultaConceptos, kEmpresa, "Conceptos", "");
  PreparaTabla(Mod347, DS_Mod347, kEmpresa, "mod347", "");
  PreparaTabla(FiestasLoc, DS_FiestasLoc, kEmpresa, "FiestasLoc", "");
  PreparaTabla(Ingresos, DS_Ingresos, kEmpresa, "IngresosAut", "");
  PreparaTabla(Existencias, DS_Existencias, kEmpresa, "Existencias", "");
  // The database name "Memory" keeps this table out of TablasDe for both stored databases. For
  // that reason the destructor closes it by hand and the refresh timer does not touch it.
  PreparaTabla(Actividades, DS_Actividades, "Memory", "Actividades", "");
  Table1.SetTableName("cuentas");

  // Stored fields of every table, in stored order.
  const std::pair<TQuarixTable*, const char*> general[] = {
      {&Empresas, "Empresas"},
      {&Configu, "Configu"},
      {&Registro, "Registro"},
      {&Ejercicios, "EJERCICI"},
      {&ClasesIVa, "CIasesIVA"},
      {&Agenda, "Agenda"},
      {&FiestasNac, "FiestasNac"},
      {&IAE, "IAE"},
      {&CNAE, "CNAE"},
      {&Impuestos, "Impuestos"},
      {&TiposAmortizacion, "TiposAmortizacion"},
      {&Password, "Password"},
      {&CodigoVia, "CODIGOVIA"},
      {&Admon, "admon"},
      {&Accesos, "Accesos"}};
  // The result of FindTableStructure is dereferenced without a test, so each name in these two
  // lists must exist in the structures. The stored fields must also be created before the lines
  // below that ask for them by name or build lookups on them.
  for (const auto& [t, n] : general) CreaCampos(*t, *FindTableStructure(GeneralTables(), n));
  const std::pair<TQuarixTable*, const char*> empresa[] = {
      {&Diario, "Diario"},        {&Diario2, "Diario"},
      {&Cobros, "COBROS"},        {&Provisiones, "Provisiones"},
      {&Suplidos, "Suplidos"},    {&ProvSupl, "Suplidos"},
      {&Bienes, "Bienes"},        {&Amortizaciones, "Amortizaciones"},
      {&Clientes, "Clientes"},    {&ConsultaClientes, "Clientes"},
      {&Conceptos, "Conceptos"},  {&ConsultaConceptos, "Conceptos"},
      {&Mod347, "mod347"},        {&FiestasLoc, "FiestasLoc"},
      {&Ingresos, "IngresosAut"}, {&Existencias, "Existencias"}};
  for (const auto& [t, n] : empresa) CreaCampos(*t, *FindTableStructure(EmpresaTables(), n));
  // This structure is written by hand because the table belongs to neither stored database. Its
  // names, types and the size 45 must agree with the definitions CreaTablaActividades uses to
  // create the table.
  CreaCampos(Actividades,
             TTableStructure{
                 "Actividades", {{"Codigo", db::ftSmallint}, {"Actividad", db::ftString, 45}}, {}});
  for (const char* f : {"NOMBRE", "IAE1"}) Empresas.FieldByName(f)->SetRequired(true);
  for (const char* f : {"Codigo", "Descripcion"}) Impuestos.FieldByName(f)->SetRequired(true);
  ConfiguFondo2 = Configu.FieldByName("Fondo2");
  ConfiguColor2 = Configu.FieldByName("Color2");

  // Lookup and calculated fields.
  for (int n = 1; n <= 5; ++n)
    CampoLookup(Empresas, "DescripcionIAE" + std::to_string(n), db::ftString, 100, &IAE, "CODIGO",
                "Descripcion", "IAE" + std::to_string(n));
  CampoLookup(Empresas, "Administracion", db::ftString, 30, &Admon, "CODIGO", "ADMINISTRACION",
              "ADMON");
  CampoLookup(Empresas, "Delegacion", db::ftString, 30, &Admon, "CODIGO", "DELEGACION", "ADMON");
  // Diario looks its clients up through ConsultaClientes, a separate cursor, so the position of
  // the Clientes table that is being edited does not depend on these lookups. The same holds for
  // ConsultaConceptos.
  CampoLookup(Diario, "NombreCliente", db::ftString, 35, &ConsultaClientes, "CODIGO", "NOMBRE",
              "Cliente");
  CampoLookup(Diario, "NifCliente", db::ftString, 15, &ConsultaClientes, "CODIGO", "NIF",
              "Cliente");
  CampoLookup(Diario, "Nombre Gasto", db::ftString, 40, &ConsultaConceptos, "Codigo", "Descripcion",
              "TipoGasto");
  for (const char* f : {"BaseTotal", "CuotaIVATotal", "CuotaRETotal"})
    CampoCalculado(Diario, f, db::ftCurrency);
  CampoLookup(Diario2, "NombreCliente", db::ftString, 35, &Clientes, "CODIGO", "NOMBRE", "Cliente");
  CampoLookup(Diario2, "NifCliente", db::ftString, 15, &Clientes, "CODIGO", "NIF", "Cliente");
  CampoLookup(Diario2, "NombreGasto", db::ftString, 40, &Conceptos, "Codigo", "Descripcion",
              "TipoGasto");
  CampoLookup(Bienes, "CoeficienteAmortizacion", db::ftSmallint, 0, &TiposAmortizacion, "Codigo",
              "Coeficiente", "TipoBien");
  CampoLookup(Bienes, "PeriodoAmortizacion", db::ftSmallint, 0, &TiposAmortizacion, "Codigo",
              "Periodo", "TipoBien");
  // Makes 5 suffixes by 4 numbers by 2 kinds, 40 calculated fields, with names such as "Var1T",
  // "Var3T2" and "VarP4T5". Existencias.OnCalcFields builds the same names to fill them, so the
  // two loops must change together.
  for (const char* s : {"", "2", "3", "4", "5"})
    for (int q = 1; q <= 4; ++q) {
      CampoCalculado(Existencias, "Var" + std::to_string(q) + "T" + s, db::ftCurrency);
      CampoCalculado(Existencias, "VarP" + std::to_string(q) + "T" + s, db::ftCurrency);
    }

  // Master-detail links.
  Diario2.SetMasterSource(&DS_Mod347);
  Diario2.SetMasterFields("CODIGO");
  Cobros.SetMasterSource(&DS_Diario);
  Cobros.SetMasterFields("Cliente;Factura");
  // ProvSupl shows the rows of Suplidos that share the CODIGO of the current provision, while the
  // Suplidos object gets no master and can run over the whole stored table.
  ProvSupl.SetMasterSource(&DS_Provisiones);
  ProvSupl.SetMasterFields("CODIGO");
  Amortizaciones.SetMasterSource(&DS_Bienes);
  Amortizaciones.SetMasterFields("Codigo");

  InstalaEventos();
  TimerRefresco.setSingleShot(false);
  // The lambda keeps a bare pointer to this object. That holds because the timer is a member: its
  // connection goes away with it. The timer is not started here, since its interval is read from
  // Configu, which is still closed.
  QObject::connect(&TimerRefresco, &QTimer::timeout, [this] { TimerRefrescoTimer(); });
}

TDM::~TDM() {
  // The timer stops first so that no refresh reaches tables that are being closed. The filter
  // dialog goes next because it points to DS_Clientes, a member that is destroyed later.
  TimerRefresco.stop();
  filtroClientes_.reset();
  // A destructor must not let an exception out, or the program would end at once. After a failure
  // the remaining closes of this block are skipped, but the private folder and DM below are still
  // dealt with.
  try {
    CierraTodo();
    Actividades.Close();
    DBEmpresa.Close();
    DBGeneral.Close();
    Sesion.Close();
  } catch (...) {
  }
  // The folder's name carries the process that made it: a forked child
  // that ends through here leaves its parent's folder alone.
  if (!carpetaPrivada_.empty() &&
      carpetaPrivada_.find("/quintaral-" + std::to_string(::getpid()) + "-") != std::string::npos) {
    std::error_code ec;
    fs::remove_all(carpetaPrivada_, ec);
  }
  if (DM == this) DM = nullptr;
}

// The dialog is built on the first call and kept, so its settings last until the destructor
// releases it. Callers get a reference to the one owned here and must not delete it.
TFilterDialog& TDM::wwFiltroClientes() {
  if (!filtroClientes_) {
    filtroClientes_ = std::make_unique<TFilterDialog>();
    filtroClientes_->setObjectName(QStringLiteral("wwFiltroClientes"));
    filtroClientes_->SetCaption(QStringLiteral("Filtrado de clientes"));
    filtroClientes_->SetDataSource(&DS_Clientes);
    filtroClientes_->SetDefaultField(QStringLiteral("NOMBRE"));
    filtroClientes_->SetMatchAnyPart(true);
    filtroClientes_->SetWildcard(QLatin1Char('%'));
    // The editor stores names and addresses with the agency's characters
    // alone and the NIF with its letters and digits: the filter looks for
    // what was stored, so "O'NEILL" finds ONEILL.
    filtroClientes_->stored_form = [](const QString& campo, const QString& tecleado) {
      const std::string t = tecleado.toStdString();
      if (campo == QLatin1String("CODIGO")) return tecleado;
      return QString::fromStdString(campo == QLatin1String("NIF") ? FiltraNIFAEAT(t)
                                                                  : FiltraTextoAEAT(t));
    };
    filtroClientes_->SetFields({"PROVINCIA", "TELEMPRESA", "TELPARTIC", "NOMBRE", "LOCALIDAD",
                                "NIF", "DIRECCION", "FAX", "CODPOST", "COMERCIAL", "CONTACTO",
                                "CODIGO"});
  }
  return *filtroClientes_;
}

// The memory table gets an empty session name, while the others join kSesion. Nothing is opened
// here: the names must be in place before the fields are created and before the first Open.
void TDM::PreparaTabla(TQuarixTable& t, db::TDataSource& ds, const std::string& base,
                       const std::string& tabla, const std::string& indice) {
  t.SetSessionName(base == "Memory" ? std::string() : kSesion);
  t.SetDatabaseName(base);
  t.SetTableName(tabla);
  if (!indice.empty()) t.SetIndexName(indice);
  ds.SetDataSet(&t);
}

// Creates one field object for each row of the structure, in the same order. A size is given to
// string fields alone, since for the other types the type itself fixes it.
void TDM::CreaCampos(TQuarixTable& t, const TTableStructure& e) {
  for (const TFieldRow& r : e.Fields) {
    db::TField* f = db::CreateFieldForType(r.DataType, &Campos);
    f->SetFieldName(r.Name);
    if (r.DataType == db::ftString) f->SetSize(r.Size);
    f->SetDataSet(&t);
  }
}

// The field takes the value of `claves` in the current row of t, finds the row of `origen` whose
// `claveOrigen` equals it and shows its `resultado`. For example, DescripcionIAE2 takes IAE2 from
// Empresas, looks it up in CODIGO of the IAE table and gives Descripcion. A size of 0 leaves the
// size alone, as the smallint lookups need.
db::TField* TDM::CampoLookup(TQuarixTable& t, const std::string& nombre, db::TFieldType tipo,
                             int size, db::TDataSet* origen, const std::string& claveOrigen,
                             const std::string& resultado, const std::string& claves) {
  db::TField* f = db::CreateFieldForType(tipo, &Campos);
  f->SetFieldName(nombre);
  if (size > 0) f->SetSize(size);
  f->SetFieldKind(db::fkLookup);
  f->SetLookupDataSet(origen);
  f->SetLookupKeyFields(claveOrigen);
  f->SetLookupResultField(resultado);
  f->SetKeyFields(claves);
  f->SetDataSet(&t);
  return f;
}

db::TField* TDM::CampoCalculado(TQuarixTable& t, const std::string& nombre, db::TFieldType tipo) {
  db::TField* f = db::CreateFieldForType(tipo, &Campos);
  f->SetFieldName(nombre);
  f->SetFieldKind(db::fkCalculated);
  f->SetDataSet(&t);
  return f;
}

// Handlers capture this object and read its members when they run, not when they are installed. So
// one installation at construction serves whichever year is opened later.
void TDM::InstalaEventos() {
  // Every table but Cobros installs the error handlers before it opens.
  for (TQuarixTable* t : Tablas())
    if (t != &Cobros) t->BeforeOpen = [this](db::TDataSet* d) { AsignaEventos(d); };
  Clientes.OnPostError = [this](db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& a) {
    GestionaPostError(d, e, a);
  };

  // A new row of a book starts on a date the open year takes (today while
  // it falls inside it); a diary entry starts today.
  const auto hoy = [this] { return FechaPropuesta(*this); };
  // The VAT rate comes from Configu and Recc from CriterioCaja as they stand when the row is
  // added, so a new entry follows the settings of the open year. The other rates start at 0 rather
  // than null.
  Diario.OnNewRecord = [this, hoy](db::TDataSet* d) {
    d->FieldByName("Actividad")->SetAsVariant(1);
    d->FieldByName("Fecha")->SetAsDateTime(hoy());
    d->FieldByName("Tipo")->SetAsString("G");
    d->FieldByName("IVA1")->SetAsFloat(Valor(&Configu, "IVA_Defecto"));
    for (const char* f : {"IVA2", "IVA3", "RE1", "RE2", "RE3", "Retencion"})
      d->FieldByName(f)->SetAsFloat(0);
    for (const char* f : {"Deducible1", "Deducible2", "Deducible3"})
      d->FieldByName(f)->SetAsBoolean(true);
    d->FieldByName("EsFactura")->SetAsBoolean(false);
    d->FieldByName("Recc")->SetAsBoolean(CriterioCaja);
  };
  // Type S takes classes 0 to 4 and type R classes 5 to 8: S with 5 is refused, R with 5 is
  // accepted. An empty class reads as 0, so it passes for S and is refused for R. Other contents
  // of TipoIVA are not checked.
  Diario.BeforePost = [](db::TDataSet* d) {
    const std::string tipo = d->FieldByName("TipoIVA")->AsString();
    const int clase = static_cast<int>(Valor(d, "ClasedeIVA"));
    const bool mal =
        (tipo == "S" && (clase < 0 || clase > 4)) || (tipo == "R" && (clase < 5 || clase > 8));
    if (!mal) return;
    Aviso("Tipo de IVA erróneo");
    // Abort leaves the post by a silent exception: the user has already read the warning, and the
    // row stays in edit so that it can be corrected.
    db::Abort();
  };
  // The index on TIPO;NIF is not unique, so that clients without a NIF are
  // allowed; a NIF that is there is still one per type.
  Clientes.BeforePost = [this](db::TDataSet* d) {
    // The check works on the files of RutaEmpresa, so it depends on AbreEmpresa having set that
    // path. The warning has the same wording as the one GestionaPostError gives for a duplicate
    // key, so both cases look alike to the user.
    if (!NIFRepetido(RutaEmpresa, *d)) return;
    Aviso("Contenido duplicado para el campo NIF no permitido. Fichero: " + Clientes.TableName());
    db::Abort();
  };
  Diario.OnCalcFields = [](db::TDataSet* d) { CalculaTotalesLineas(*d); };
  // Var compares each later figure with the initial one, VarP with the figure just before it. With
  // 100 initial, then 120, 90, 130 and 110 final, Var gives 20, -10, 30, 10 and VarP gives 20,
  // -30, 40, -20. The four VarP add up to the last Var, 10, before rounding. Empty figures count
  // as 0.
  Existencias.OnCalcFields = [this](db::TDataSet* d) {
    for (const std::string s : {"", "2", "3", "4", "5"}) {
      const double ini = Valor(d, "Iniciales" + s), a1 = Valor(d, "A1T" + s),
                   a2 = Valor(d, "A2T" + s), a3 = Valor(d, "A3T" + s),
                   fin = Valor(d, "Finales" + s);
      const double var[] = {a1 - ini, a2 - ini, a3 - ini, fin - ini};
      const double varP[] = {a1 - ini, a2 - a1, a3 - a2, fin - a3};
      for (int q = 0; q < 4; ++q) {
        d->FieldByName("Var" + std::to_string(q + 1) + "T" + s)->SetAsFloat(Redondea(var[q]));
        d->FieldByName("VarP" + std::to_string(q + 1) + "T" + s)->SetAsFloat(Redondea(varP[q]));
      }
    }
  };
  // A TipoClienteNuevo other than "C" or "P" becomes "C". The type is settled once and used both
  // for TIPO and for the next code, so the code always belongs to the type stored in the row.
  Clientes.OnNewRecord = [this](db::TDataSet* d) {
    const std::string tipo =
        TipoClienteNuevo == "C" || TipoClienteNuevo == "P" ? TipoClienteNuevo : "C";
    d->FieldByName("TIPO")->SetAsString(tipo);
    d->FieldByName("CODIGO")->SetAsString(SiguienteCodigoCliente(tipo));
    d->FieldByName("RE")->SetAsBoolean(false);
    d->FieldByName("ClaseIVA")->SetAsVariant(4);
  };
  // The type and the deductible mark come from members, so whoever appends a row must set them
  // beforehand; they keep their last value until someone changes them.
  Conceptos.OnNewRecord = [this](db::TDataSet* d) {
    d->FieldByName("Tipo")->SetAsString(TipoConceptoNuevo);
    d->FieldByName("Deducible")->SetAsBoolean(DeducibleConceptoNuevo);
    d->FieldByName("IVA")->SetAsBoolean(false);
  };
  Provisiones.OnNewRecord = [hoy](db::TDataSet* d) {
    d->FieldByName("Actividad")->SetAsVariant(1);
    d->FieldByName("FECHA")->SetAsDateTime(hoy());
  };
  // One handler serves both objects over the stored table Suplidos. The new row takes the CODIGO
  // of the row where Provisiones stands at that moment, so Provisiones must be on the right
  // provision before the append.
  const auto suplidos = [this, hoy](db::TDataSet* d) {
    d->FieldByName("CODIGO")->SetAsVariant(Provisiones.FieldByName("CODIGO")->AsVariant());
    d->FieldByName("Actividad")->SetAsVariant(1);
    d->FieldByName("FECHA")->SetAsDateTime(hoy());
  };
  Suplidos.OnNewRecord = suplidos;
  ProvSupl.OnNewRecord = suplidos;
  Bienes.OnNewRecord = [hoy](db::TDataSet* d) {
    d->FieldByName("Actividad")->SetAsVariant(1);
    d->FieldByName("FechaInicio")->SetAsDateTime(hoy());
  };
  // The new row is tied to the asset where Bienes stands, so Bienes must not be moved between
  // choosing the asset and appending.
  Amortizaciones.OnNewRecord = [this](db::TDataSet* d) {
    d->FieldByName("Codigo")->SetAsVariant(Bienes.FieldByName("Codigo")->AsVariant());
  };
  Ingresos.OnNewRecord = [](db::TDataSet* d) { d->FieldByName("Actividad")->SetAsVariant(1); };
  Agenda.OnNewRecord = [](db::TDataSet* d) {
    d->FieldByName("FECHA")->SetAsDateTime(Today());
    d->FieldByName("Avisar")->SetAsVariant(1);
  };
  Impuestos.OnNewRecord = [](db::TDataSet* d) {
    d->FieldByName("IVA")->SetAsFloat(0);
    d->FieldByName("Recargo")->SetAsFloat(0);
  };
}

// Can be called again with another root: both databases are closed before the paths change.
// RutaEmpresa points to the root and RutaAEAT to its plain AEAT folder until AbreEmpresa gives
// them the values of a year.
void TDM::DataModuleCreate(const std::string& carpetaActual) {
  // The root was checked by the start; a "RUTA:" in the root's own INI
  // could name another, unchecked one.
  RutaDatos = NormalizeComponentPath(carpetaActual);
  CierraEmpresa();
  CierraSistema();
  RutaGeneral = RutaDatos + "/General";
  RutaEmpresa = RutaDatos;
  RutaAEAT = RutaDatos + "/AEAT";
  // Must come before the settings below, which are read from the Configu row that this call opens.
  AbreSistema(RutaGeneral);
  FormatoImporte = ",0.00;-,0.00";
  CreaTablaActividades();
  // A period of 0 seconds would refresh without pause; a second is the least.
  const double segundos = Valor(&Configu, "SegundosRefresh");
  // Seconds become milliseconds within limits: 0 gives 1000, 30 gives 30000 and anything over a
  // day gives 86400000, which still fits in an int.
  TimerRefresco.setInterval(static_cast<int>(std::clamp(segundos, 1.0, 86400.0) * 1000));
  if (Configu.FieldByName("AutoRefresh")->AsBoolean())
    TimerRefresco.start();
  else
    TimerRefresco.stop();
}

// Drops the table and creates it again, so it starts empty whatever the previous company left in
// it. The definitions are cleared first because the same object passes through here at the start
// and on each opening of a year; without that the fields would be added twice.
void TDM::CreaTablaActividades() {
  Actividades.Close();
  if (Actividades.Exists()) Actividades.DeleteTable();
  Actividades.FieldDefs().Clear();
  Actividades.FieldDefs().Add("Codigo", db::ftSmallint);
  Actividades.FieldDefs().Add("Actividad", db::ftString, 45);
  Actividades.IndexDefs().Clear();
  Actividades.CreateTable();
  Actividades.Open();
}

// ---- System database ----

void TDM::AbreSistema(const std::string& carpeta) {
  // The directory is changed with the database closed, and opening it runs DBGeneralBeforeConnect,
  // which passes the new directory on.
  DBGeneral.Close();
  DBGeneral.SetDirectory(carpeta);
  DBGeneral.Open();
  for (TQuarixTable* t :
       {&Configu, &Registro, &Empresas, &Ejercicios, &ClasesIVa, &Agenda, &FiestasNac, &IAE, &CNAE,
        &Impuestos, &TiposAmortizacion, &Password, &CodigoVia, &Admon, &Accesos})
    t->Open();
  ImpresoraInformes = Configu.FieldByName("Impresora")->AsString();
  // The trimmed upper-case copy serves the comparison alone; a real printer name is kept exactly
  // as stored. " Impresora predeterminada de Windows " or an empty setting turns into "Default".
  std::string mayus = UpperCase(Utf8ToCp1252(ImpresoraInformes));
  mayus.erase(0, mayus.find_first_not_of(' '));
  mayus.erase(mayus.find_last_not_of(' ') + 1);
  if (ImpresoraInformes.empty() || mayus == "IMPRESORA PREDETERMINADA DE WINDOWS")
    ImpresoraInformes = "Default";
}

void TDM::CierraSistema() { DBGeneral.Close(); }

// Copies the directory into the remote database name just before each connection, so AbreSistema
// has to set the directory alone and the two cannot drift apart. A sender of another class is left
// untouched.
void TDM::DBGeneralBeforeConnect(db::TCustomConnection* sender) {
  if (auto* base = dynamic_cast<TQuarixDatabase*>(sender))
    base->SetRemoteDatabase(base->Directory());
}

// ---- Company-years ----

bool TDM::NombreEmpresaValido(const std::string& nombre) {
  // The name becomes one folder name, so it must not be empty, climb the tree or hold separators.
  // ".." and ". ." are refused by the first test and "A/B" by the second.
  if (nombre.empty() || nombre.find_first_not_of(". ") == std::string::npos) return false;
  // The bytes are read as unsigned because the letters beyond ASCII have values from 0x80 up; as
  // signed characters they would be negative, fall below 0x20 and make a name such as "PEÑA"
  // invalid.
  for (unsigned char c : nombre)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string TDM::CarpetaEmpresa(const std::string& empresa) const {
  return RutaDatos + "/Empresas/" + empresa;
}

// Fixes the layout on disk: company X and year 2024 live in RutaDatos/Empresas/X/Ejercicio2024. It
// only joins text, so callers have to check the names themselves.
std::string TDM::CarpetaEjercicio(const std::string& empresa, const std::string& ejercicio) const {
  return CarpetaEmpresa(empresa) + "/Ejercicio" + ejercicio;
}

// The text of the name is checked first and then the place where it really leads. The second test
// catches a name that looks correct but is a symbolic link to a folder outside Empresas.
bool TDM::CompruebaNombre(const std::string& empresa) {
  if (NombreEmpresaValido(empresa) &&
      DentroDe(fs::path(RutaDatos) / "Empresas", fs::path(CarpetaEmpresa(empresa))))
    return true;
  Aviso("El nombre de empresa \"" + empresa + "\" no es válido como nombre de carpeta.");
  return false;
}

void TDM::AvisoDirectorio(const std::string& carpeta) {
  Aviso("Error: No se ha podido crear el directorio " + carpeta);
}

// If a year is already open, whichever it is, the answer is true and nothing changes, so switching
// years takes a CierraEmpresa first. The checks up to the folder test return before any member is
// changed.
bool TDM::AbreEmpresa(const std::string& empresa, const std::string& ejercicio) {
  if (EmpresaAbierta) return true;
  if (!CompruebaNombre(empresa)) return false;
  // The year goes into folder names, so just four digits are let through; "24" or "2024/.." stop
  // here.
  if (ejercicio.size() != 4 || ejercicio.find_first_not_of("0123456789") != std::string::npos) {
    Aviso("Error: no localizada moneda base");
    return false;
  }
  // The two-part key needs the index on company and year. A successful search also leaves
  // Ejercicios on the row that the lines below read for currency, dates and Recc.
  Ejercicios.SetIndexName("EMPEJER");
  if (!Ejercicios.FindKey({db::Variant(empresa), db::Variant(ejercicio)})) {
    // Without its row the year has no currency or dates: every amount would be
    // rounded and dated by another year.
    Aviso("Error: no localizada moneda base");
    return false;
  }
  const std::string ruta = CarpetaEjercicio(empresa, ejercicio);
  if (!CarpetaConTablas(ruta)) {
    Aviso("Error: no existe la carpeta del ejercicio " + ruta);
    return false;
  }
  RutaEmpresa = ruta;
  RutaAEAT = RutaDatos + "/AEAT/" + ejercicio;
  EmpresaActiva = empresa;
  EjercicioActivo = ejercicio;
  // The official outputs of the returns need the year's tax-agency folder;
  // made here when the year was created without it, so that they are
  // available at once rather than from the next opening on.
  std::error_code ec;
  // A folder that cannot be made does not stop the opening; the flag alone records it.
  ExisteCarpetaAEAT = fs::is_directory(RutaAEAT, ec) || fs::create_directories(RutaAEAT, ec);
  MarcaEmpresa.clear();
  NIFEmpresa.clear();
  std::vector<std::string> indicesRestaurados;
  // This search also leaves Empresas on the company's row, from which CargaActividades later reads
  // the activity codes. The bookmark lets ReposicionaEmpresaActiva return there after another use
  // has moved the table.
  if (Empresas.FindKey({db::Variant(empresa)})) {
    MarcaEmpresa = Empresas.GetBookmark();
    NIFEmpresa = Empresas.FieldByName("NIF")->AsString();
  }
  MonedaEjercicio = Ejercicios.FieldByName("MONEDA")->AsString();
  CriterioCaja = Ejercicios.FieldByName("Recc")->AsBoolean();
  // Needs EjercicioActivo and MonedaEjercicio already set: the first gives the default year of
  // typed dates, the second the decimals.
  EstableceFormatos();
  InicioEjercicio = Ejercicios.FieldByName("FechaInicial")->AsDateTime();
  FinEjercicio = Ejercicios.FieldByName("FechaFinal")->AsDateTime();
  InicioAmbito = Ejercicios.FieldByName("DiarioMinima")->AsDateTime();
  FinAmbito = Ejercicios.FieldByName("DiarioMaxima")->AsDateTime();
  try {
    // The index work on the year's files comes between the close and the open, so this program
    // does not hold them as open tables meanwhile. The list of restored indexes is kept for the
    // notice at the end.
    DBEmpresa.Close();
    QuitaUnicoNIF(RutaEmpresa);
    indicesRestaurados = RestauraIndicesEjercicio(RutaEmpresa);
    DBEmpresa.SetDirectory(RutaEmpresa);
    DBEmpresa.Open();
    for (TQuarixTable* t : {&Conceptos, &ConsultaConceptos, &Diario, &Cobros, &Bienes,
                            &Amortizaciones, &Provisiones, &Suplidos, &ProvSupl, &Clientes,
                            &ConsultaClientes, &Mod347, &FiestasLoc, &Ingresos, &Existencias})
      t->Open();
    CargaActividades();
  } catch (const std::exception& e) {
    // Closes whichever tables were opened before the failure, so a half-open year does not remain.
    CierraEmpresa();
    // Nothing is open: the title bar and the reorganisation must not take
    // the year for the open one.
    EmpresaNoAbierta = empresa;
    EjercicioNoAbierto = ejercicio;
    EmpresaActiva.clear();
    EjercicioActivo.clear();
    ErrorDialogo(e);
    return false;
  }
  // Set only after all the tables and the activities are loaded, so a true value means a complete
  // opening.
  EmpresaAbierta = true;
  EmpresaNoAbierta.clear();
  EjercicioNoAbierto.clear();
  if (!indicesRestaurados.empty())
    MessageDlg(Q(kAtencion), Q(AvisoIndicesRestaurados(indicesRestaurados)),
               TMsgDlgType::mtInformation, mbOK);
  return true;
}

// The names and the path of the year stay in their members. CreaEjercicio and BorraEjercicio still
// take their copies of the names before closing, because the opening of a year overwrites or
// clears those members.
void TDM::CierraEmpresa() {
  for (TQuarixTable* t : TablasDe(kEmpresa)) t->Close();
  DBEmpresa.Close();
  EmpresaAbierta = false;
}

// Closes the tables but leaves both databases connected, unlike CierraEmpresa and CierraSistema;
// the destructor closes the databases itself afterwards.
void TDM::CierraTodo() {
  for (TQuarixTable* t : TablasDe(kEmpresa)) t->Close();
  for (TQuarixTable* t : TablasDe(kGeneral)) t->Close();
  EmpresaAbierta = false;
}

// The list on which the error handlers, the closing and the refresh rest. A new table has to be
// added here as well as prepared in the constructor, or it is passed over by the three.
std::vector<TQuarixTable*> TDM::Tablas() {
  return {&Empresas,
          &Configu,
          &Registro,
          &Ejercicios,
          &ClasesIVa,
          &Agenda,
          &FiestasNac,
          &IAE,
          &CNAE,
          &Impuestos,
          &TiposAmortizacion,
          &Password,
          &CodigoVia,
          &Admon,
          &Accesos,
          &Diario,
          &Diario2,
          &Cobros,
          &Provisiones,
          &Suplidos,
          &ProvSupl,
          &Bienes,
          &Amortizaciones,
          &Clientes,
          &ConsultaClientes,
          &Conceptos,
          &ConsultaConceptos,
          &Mod347,
          &FiestasLoc,
          &Ingresos,
          &Existencias,
          &Actividades};
}

std::vector<TQuarixTable*> TDM::TablasDe(const std::string& base) {
  std::vector<TQuarixTable*> r;
  for (TQuarixTable* t : Tablas())
    if (SameTextFold(t->DatabaseName(), base)) r.push_back(t);
  return r;
}

// Makes the folder and nothing else: no row is added to Empresas. A folder that already exists
// counts as success.
bool TDM::CreaEmpresa(const std::string& nombre) {
  if (!CompruebaNombre(nombre)) return false;
  const std::string carpeta = CarpetaEmpresa(nombre);
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  // create_directories answers false both on failure and when the folder was already there, so the
  // error code and the folder itself are tested instead of its result.
  if (ec || !fs::is_directory(carpeta, ec)) {
    AvisoDirectorio(carpeta);
    return false;
  }
  return true;
}

// The template is the folder "Empresa" under the root, not "Empresas", where the companies live.
// An empty template is a failure. Copying stops at the first file that fails and leaves the
// earlier ones in place; CreaEjercicio then removes the whole temporary folder.
bool TDM::CopiaPlantilla(const std::string& destino) {
  std::error_code ec;
  std::vector<fs::path> ficheros;
  for (const auto& e : fs::directory_iterator(fs::path(RutaDatos) / "Empresa", ec))
    if (e.is_regular_file() && EsFicheroDeTabla(e.path())) ficheros.push_back(e.path());
  if (ec || ficheros.empty()) return false;
  for (const fs::path& f : ficheros)
    if (!CopiaFichero()(f.string(), (fs::path(destino) / f.filename()).string())) return false;
  return true;
}

// Builds the year in a temporary folder, renames it into place and only then adds its row to
// Ejercicios. A failure at any of these steps removes what was made, so a row without data or a
// folder without a row is not left by a failed creation.
bool TDM::CreaEjercicio(const std::string& empresa, int ano, const std::string& moneda,
                        TDateTime fechaInicial, TDateTime fechaFinal, bool recc) {
  if (!CompruebaNombre(empresa)) return false;
  const std::string carpeta = CarpetaEjercicio(empresa, std::to_string(ano));
  if (CarpetaConTablas(carpeta)) {
    AvisoDirectorio(carpeta);
    return false;
  }
  const bool abierta = EmpresaAbierta;
  const std::string empresaAbierta = EmpresaActiva, ejercicioAbierto = EjercicioActivo;
  // The open year is closed during the work and reopened at the end whether or not the new one
  // succeeded, which is why its names are saved above.
  if (abierta) CierraEmpresa();
  std::error_code ec;
  fs::create_directories(CarpetaEmpresa(empresa), ec);
  std::mt19937 rnd{std::random_device{}()};
  // The temporary folder sits beside the final one, inside the company's folder, so the rename
  // normally stays within one file system and is a single step. For 2024 it is named
  // ".Ejercicio2024.nuevo" plus a random number, which keeps it apart from another creation
  // running at the same time.
  const fs::path temporal = fs::path(CarpetaEmpresa(empresa)) /
                            (".Ejercicio" + std::to_string(ano) + ".nuevo" + std::to_string(rnd()));
  bool ok = !ec && fs::create_directory(temporal, ec) && CopiaPlantilla(temporal.string());
  if (ok) {
    // An empty folder of that name is replaced; one with files was refused.
    fs::remove(carpeta, ec);
    // The result of the removal is dropped on purpose: if the folder still holds something, the
    // rename onto it fails and that decides the outcome.
    ec.clear();
    fs::rename(temporal, carpeta, ec);
    ok = !ec;
  }
  if (ok) {
    try {
      // The range of diary dates starts equal to the whole year. These are the fields that
      // AbreEmpresa later reads into InicioAmbito and FinAmbito.
      Ejercicios.Append();
      Ejercicios.FieldByName("EMPRESA")->SetAsString(empresa);
      Ejercicios.FieldByName("EJERCICIO")->SetAsString(std::to_string(ano));
      Ejercicios.FieldByName("MONEDA")->SetAsString(moneda);
      Ejercicios.FieldByName("FechaInicial")->SetAsDateTime(fechaInicial);
      Ejercicios.FieldByName("FechaFinal")->SetAsDateTime(fechaFinal);
      Ejercicios.FieldByName("DiarioMinima")->SetAsDateTime(fechaInicial);
      Ejercicios.FieldByName("DiarioMaxima")->SetAsDateTime(fechaFinal);
      Ejercicios.FieldByName("Recc")->SetAsBoolean(recc);
      Ejercicios.FieldByName("Backup")->SetAsVariant(3);
      Ejercicios.Post();
      // The year's tax-agency folder, where its returns write their
      // records; a failure here is retried when the year is opened.
      fs::create_directories(RutaDatos + "/AEAT/" + std::to_string(ano), ec);
      ec.clear();
    } catch (...) {
      // The state is tested because the failure may come from Append itself, when there is no new
      // row to cancel.
      if (Ejercicios.State() == db::dsInsert) Ejercicios.Cancel();
      fs::remove_all(carpeta, ec);
      ok = false;
    }
  } else {
    fs::remove_all(temporal, ec);
    AvisoDirectorio(carpeta);
  }
  if (abierta) AbreEmpresa(empresaAbierta, ejercicioAbierto);
  return ok;
}

// Deletes the folder of the year and does not touch its row in Ejercicios. A folder that does not
// exist is no error, since remove_all then just removes nothing.
bool TDM::BorraEjercicio(const std::string& empresa, const std::string& ejercicio) {
  if (!CompruebaNombre(empresa)) return false;
  const fs::path carpeta = CarpetaEjercicio(empresa, ejercicio);
  // The year is not limited to four digits here, so the resolved path is checked instead.
  // "2024/.." would lead to the company's own folder, which is not strictly inside itself, and is
  // refused before anything is deleted.
  if (ejercicio.empty() || !DentroDe(fs::path(CarpetaEmpresa(empresa)), carpeta)) return false;
  const bool abierta = EmpresaAbierta;
  const std::string empresaAbierta = EmpresaActiva, ejercicioAbierto = EjercicioActivo;
  // Both databases are closed so that no file of the year is in use during the removal. The
  // general one is reopened whatever the result, as the rest of the program needs it.
  CierraEmpresa();
  CierraSistema();
  std::error_code ec;
  fs::remove_all(carpeta, ec);
  AbreSistema(RutaGeneral);
  // The year that was open is opened again unless it is the one just deleted. Company names are
  // compared with SameTextFold, the year exactly.
  const bool borrada = SameTextFold(empresa, empresaAbierta) && ejercicio == ejercicioAbierto;
  if (abierta && !borrada) AbreEmpresa(empresaAbierta, ejercicioAbierto);
  if (ec) {
    ErrorDialogo(std::runtime_error("No se ha podido eliminar la carpeta " + carpeta.string()));
    return false;
  }
  return true;
}

// ---- Formats and rounding ----

void TDM::EstableceFormatos() {
  TFormatSettings s = GetFormatSettings();
  // A date typed as day and month belongs to the open year, not the clock's.
  int anio = 0;
  if (EjercicioActivo.size() == 4 &&
      std::all_of(EjercicioActivo.begin(), EjercicioActivo.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    anio = std::stoi(EjercicioActivo);
  // The default year is stored before the currency is looked at, so it takes effect even when the
  // currency is neither PTA nor EUR. It is 0 when no valid year is active.
  s.default_year = anio;
  SetFormatSettings(s);
  const bool signo = Configu.Active() && Configu.FieldByName("SignoMoneda")->AsBoolean();
  if (MonedaEjercicio == "PTA") {
    s.currency_decimals = 0;
    s.currency_string = signo ? "pta" : "";
    FormatoImporte = ",0. ;-,0. ";
  } else if (MonedaEjercicio == "EUR") {
    s.currency_decimals = 2;
    s.currency_string = signo ? "€" : "";
    FormatoImporte = ",0.00;-,0.00";
  } else {
    // With another currency the decimals, the symbol and FormatoImporte stay as they were.
    return;
  }
  SetFormatSettings(s);
}

// Rounds by the currency of the open year: 10.5 gives 11 in PTA and stays 10.5 in EUR. The
// calculated fields of Existencias go through here.
double TDM::Redondea(double x) const { return RedondeaImporte(x, MonedaEjercicio); }

// Takes the number of decimals from the caller and ignores the currency, for figures that are not
// amounts of money; a count outside 0 to 9 throws.
double TDM::Redondeo(int decimales, double x) const { return RedondeoDecimales(decimales, x); }

// ---- Edit forms and the book ----

bool TDM::PuedoCerrar(TModalResult resultado, db::TDataSet& tabla, bool anadirOtro) {
  // The answer tells whether the form may close. If Post throws, the exception goes on to the
  // caller, so no true is returned and the row is not taken as saved.
  if (resultado == mrOk) {
    // The state is read before Post, which ends the insertion. With anadirOtro a saved new row is
    // followed by another empty one and the form stays open, while a saved edit closes it.
    const bool insertando = tabla.State() == db::dsInsert;
    tabla.Post();
    if (anadirOtro && insertando) {
      tabla.Append();
      return false;
    }
    return true;
  }
  const bool editando = tabla.State() == db::dsEdit || tabla.State() == db::dsInsert;
  // The question appears only if something was typed; an untouched new row is dropped without
  // asking. Answering no keeps the form and the row as they are.
  if (editando && tabla.Modified()) {
    if (MessageDlg(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                   TMsgDlgType::mtConfirmation, mbYesNo) == mrNo)
      return false;
  }
  if (editando) tabla.Cancel();
  return true;
}

// Takes the filter off and orders by FECHA, so the first or last row holds the extreme date of the
// whole book, not of the rows being shown. An empty book gives 0. Index and filter are put back on
// both ways out, but the row where Diario stood is not.
TDateTime TDM::FechaExtremaDiario(bool primera) {
  const bool filtrado = Diario.Filtered();
  const std::string indice = Diario.IndexName();
  // Keeps the linked controls from showing the jumps. Each call needs its EnableControls, which is
  // why the error path repeats the whole restoration before throwing again.
  Diario.DisableControls();
  TDateTime r = 0;
  try {
    Diario.SetFilteredProperty(false);
    Diario.SetIndexName("FECHA");
    if (primera)
      Diario.First();
    else
      Diario.Last();
    if (!Diario.IsEmpty()) r = Diario.FieldByName("Fecha")->AsDateTime();
  } catch (...) {
    Diario.SetIndexName(indice);
    Diario.SetFilteredProperty(filtrado);
    Diario.EnableControls();
    throw;
  }
  Diario.SetIndexName(indice);
  Diario.SetFilteredProperty(filtrado);
  Diario.EnableControls();
  return r;
}

TDateTime TDM::PrimeraFechaDiario() { return FechaExtremaDiario(true); }
TDateTime TDM::UltimaFechaDiario() { return FechaExtremaDiario(false); }

// ---- Activities ----

void TDM::CargaActividades() {
  // Works on the row where Empresas stands, so AbreEmpresa looks for the company first. The arrays
  // are used from 1 to 5, in step with the field names IAE1 to IAE5.
  for (int n = 1; n <= 5; ++n) {
    NombreActividad[n] = Empresas.FieldByName("DescripcionIAE" + std::to_string(n))->AsString();
    std::string codigo = Empresas.FieldByName("IAE" + std::to_string(n))->AsString();
    codigo.erase(0, codigo.find_first_not_of(' '));
    codigo.erase(codigo.find_last_not_of(' ') + 1);
    CodigoActividad[n] = codigo;
    // The code decides whether the activity exists, once its outer spaces are removed: a field of
    // blanks counts as none. Each existing activity starts selected.
    HayActividad[n] = !codigo.empty();
    ActividadSeleccionada[n] = HayActividad[n];
  }
  if (VentanaDatos != nullptr) VentanaDatos->MuestraActividades(HayActividad, NombreActividad);
  CreaTablaActividades();
  for (int n = 1; n <= 5; ++n) {
    // The slot number is kept as the code, so gaps stay: with IAE1 and IAE3 filled the table holds
    // codes 1 and 3, the numbers that the field Actividad of the entries uses.
    if (!HayActividad[n]) continue;
    Actividades.Append();
    Actividades.FieldByName("Codigo")->SetAsVariant(n);
    Actividades.FieldByName("Actividad")->SetAsString(NombreActividad[n]);
    Actividades.Post();
  }
  // The filter is built before it is applied: the next call puts into the table the texts that
  // this one leaves in the members.
  CreaFiltroActividades();
  FiltraFicheroActividades();
}

void TDM::CreaFiltroActividades() {
  std::array<bool, 5> sel{}, hay{};
  for (int n = 1; n <= 5; ++n) {
    // Moves the selection from slots 1 to 5 to the positions 0 to 4 that the free function takes.
    sel[n - 1] = ActividadSeleccionada[n];
    hay[n - 1] = HayActividad[n];
  }
  // The app:: prefix is needed because the method has the same name and would hide the free
  // function.
  const TFiltroActividades f = app::CreaFiltroActividades(sel, hay);
  FiltroActividad = f.FiltroActividad;
  FiltroCodigoActividad = f.FiltroCodigoActividad;
  FiltroActividadActivo = f.FiltroActividadActivo;
}

void TDM::FiltraFicheroActividades() {
  Actividades.SetFilter(FiltroCodigoActividad);
  Actividades.SetFilteredProperty(FiltroActividadActivo);
}

// Applies the filter last built by CreaFiltroActividades. After a change in ActividadSeleccionada
// that method must run again, or the data set gets the old selection.
void TDM::EstableceFiltroActividad(db::TDataSet& dataSet) {
  TFiltroActividades f;
  f.FiltroActividad = FiltroActividad;
  f.FiltroCodigoActividad = FiltroCodigoActividad;
  f.FiltroActividadActivo = FiltroActividadActivo;
  app::EstableceFiltroActividad(dataSet, f);
}

// Gathers the state of the open year so that other code can work from one value instead of this
// object. Configu must be open for the two percentages. Ano is 0 when no year is active, since
// atoi gives 0 for an empty text.
TEjercicioAbierto TDM::EjercicioAbierto() {
  TEjercicioAbierto e;
  e.Ruta = RutaEmpresa;
  e.Ejercicio = EjercicioActivo;
  e.Ano = std::atoi(EjercicioActivo.c_str());
  e.Moneda = MonedaEjercicio;
  e.Inicio = InicioEjercicio;
  e.Fin = FinEjercicio;
  e.ActividadSeleccionada = ActividadSeleccionada;
  e.Filtro.FiltroActividad = FiltroActividad;
  e.Filtro.FiltroCodigoActividad = FiltroCodigoActividad;
  e.Filtro.FiltroActividadActivo = FiltroActividadActivo;
  e.CriterioCaja = CriterioCaja;
  e.DificilJustificacion = Configu.FieldByName("DificilJustificacion")->AsFloat();
  e.PorcentajeTributacion = Configu.FieldByName("PorcentajeTributacion")->AsFloat();
  return e;
}

// ---- Engine errors ----

void TDM::AsignaEventos(db::TDataSet* dataSet) {
  // Runs from BeforeOpen, so each opening puts these three handlers back and replaces others set
  // on the same events in the meantime.
  dataSet->OnPostError = [this](db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& a) {
    GestionaPostError(d, e, a);
  };
  dataSet->OnEditError = [this](db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& a) {
    GestionaEditError(d, e, a);
  };
  dataSet->OnDeleteError = [this](db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& a) {
    GestionaDeleteError(d, e, a);
  };
}

// The action is abort in both branches, so a failed post is not repeated by itself. A duplicate
// key gets a message built from the index and table names in the error, which are converted from
// code page 1252 to UTF-8 for the dialog; other errors go to the general one.
void TDM::GestionaPostError(db::TDataSet*, db::EDatabaseError& e, db::TDataAction& action) {
  action = db::daAbort;
  const auto* q = dynamic_cast<const EQuarixEngineError*>(&e);
  if (q != nullptr && q->ErrorCode() == QUARIX_KEYVIOL) {
    Aviso("Contenido duplicado para el campo " + Cp1252ToUtf8(q->ErrorIndex()) +
          " no permitido. Fichero: " + Cp1252ToUtf8(q->ErrorTable()));
    return;
  }
  ErrorDialogo(e);
}

namespace {

// Shared by edits and deletions, which differ just in the words of the messages. Abort is the
// starting action, so the branches that do not ask for a retry leave the row alone.
void GestionaCambio(db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& action,
                    const std::string& verbo, const std::string& nombre) {
  action = db::daAbort;
  const auto* q = dynamic_cast<const EQuarixEngineError*>(&e);
  // An error that does not come from the engine gets code 0, which matches neither case below and
  // ends in the general error dialog.
  const TErrorCode code = q == nullptr ? 0 : q->ErrorCode();
  if (code == QUARIX_KEYORRECDELETED) {
    Aviso("El registro que intenta " + verbo +
          " ha sido modificado con anterioridad. La información se actualizará ahora.");
    // The refresh brings in the row as the other user left it; without it the retry would meet the
    // same stale copy and fail again.
    d->Refresh();
    action = db::daRetry;
  } else if (code == QUARIX_LOCKED || code == QUARIX_RECLOCKFAILED) {
    const TModalResult r = MessageDlg(
        Q(kAtencion),
        Q("El registro que intenta " + verbo +
          " está bloqueado por otro usuario (probablemente esté modificando este registro). "
          "¿Desea reintentar la " +
          nombre + "?"),
        TMsgDlgType::mtWarning, mbRetry | mbCancel);
    // A retry that finds the row still locked raises the error again and so repeats the question,
    // until the lock is gone or the user cancels.
    action = r == mrRetry ? db::daRetry : db::daAbort;
  } else {
    ErrorDialogo(e);
  }
}

}  // namespace

void TDM::GestionaEditError(db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& action) {
  GestionaCambio(d, e, action, "modificar", "edición");
}

void TDM::GestionaDeleteError(db::TDataSet* d, db::EDatabaseError& e, db::TDataAction& action) {
  GestionaCambio(d, e, action, "eliminar", "eliminación");
}

// ---- Access log, position, refresh ----

void TDM::GrabaAcceso(const std::string& usuario, const std::string& informe,
                      const std::string& acceso) {
  // Adds and posts the row in one go, so Accesos is not left in insertion. The time is the one of
  // this machine's clock, and HoraEntrada also gives the order of the table.
  Accesos.Append();
  Accesos.FieldByName("HoraEntrada")->SetAsDateTime(Now());
  Accesos.FieldByName("Usuario")->SetAsString(usuario);
  Accesos.FieldByName("Informe")->SetAsString(informe);
  Accesos.FieldByName("WindowsUser")->SetAsString(UsuarioWindows());
  Accesos.FieldByName("Equipo")->SetAsString(NombreEquipo());
  Accesos.FieldByName("Acceso")->SetAsString(acceso);
  Accesos.Post();
}

void TDM::ReposicionaEmpresaActiva() {
  // The bookmark is empty when no year has been opened or the company had no row; the table then
  // stays where it is.
  if (!MarcaEmpresa.empty() && Empresas.Active()) Empresas.GotoBookmark(MarcaEmpresa);
}

void TDM::TimerRefrescoTimer() {
  if (VentanaDatos != nullptr) VentanaDatos->EnciendeLedDatos();
  // Tables with an edit or insertion under way are skipped, so a tick does not disturb what the
  // user is typing. The general tables are not refreshed here.
  for (TQuarixTable* t : TablasDe(kEmpresa))
    if (t->Active() && t->State() != db::dsEdit && t->State() != db::dsInsert) t->Refresh();
}

}  // namespace quarix::app
