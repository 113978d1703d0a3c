/*
 * Answers questions about the open company-year held in the data module DM: the days that bound a
 * quarter, whether a date may be used, what the Diario table holds and which client code comes
 * next. Plain lookups open a table object of their own, so the cursor and index of the shared
 * tables stay where they are. The withholding sum and the next client code scan shared DM tables
 * instead and change their filter while they run. The year limits, paths and active year must
 * already be set in DM when these functions are called.
 */
#include "app/data/funciones_ejercicio.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/db/format_settings.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Each table holds day and month in pairs, so quarter q (from 0) sits at 2*q and 2*q+1. For the
// end of "3", q is 2 and fines[4], fines[5] give 30 and 09 before the active year. The test for a
// single character from 1 to 4 is what keeps the index inside the tables.
std::string Trimestre(const std::string& trimestre, bool inicio) {
  static const char* const inicios[] = {"01", "01", "01", "04", "01", "07", "01", "10"};
  static const char* const fines[] = {"31", "03", "30", "06", "30", "09", "31", "12"};
  if (trimestre.size() != 1 || trimestre[0] < '1' || trimestre[0] > '4') {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error en trimestre. Los valores permitidos son de 1 a 4"),
               TMsgDlgType::mtError, mbOK);
    return "";
  }
  const int q = trimestre[0] - '1';
  const char* const* t = inicio ? inicios : fines;
  const std::string sep(1, GetFormatSettings().date_separator);
  return std::string(t[2 * q]) + sep + t[2 * q + 1] + sep + DM->EjercicioActivo;
}

// Comes back still closed, so that the caller can choose an index before Open.
std::unique_ptr<TQuarixTable> DiarioTemporal() {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(DM->RutaEmpresa);
  t->SetTableName("Diario");
  return t;
}

std::string Corto(TDateTime d) { return db::FormatDateTime("dd/mm/yyyy", d); }

// Turns a displayed date into the year-first form used in filters. Text that doesn't parse gives
// an empty string, which RetencionesAcumuladas takes as a reason to stop.
std::string Literal(const std::string& fecha) {
  TDateTime d = 0;
  if (!db::TryStrToDate(fecha, d)) return "";
  return db::FormatDateTime("yyyy-mm-dd", d);
}

}  // namespace

std::string InicioTrimestre(const std::string& trimestre) { return Trimestre(trimestre, true); }
std::string FinTrimestre(const std::string& trimestre) { return Trimestre(trimestre, false); }

// Both ends of each range are allowed. The year is checked before the working range and the first
// failure returns, so the user sees one message at most.
bool ValidaFechaEjercicio(bool compruebaEjercicio, bool compruebaAmbito, TDateTime fecha) {
  if (compruebaEjercicio && (fecha > DM->FinEjercicio || fecha < DM->InicioEjercicio)) {
    MessageDlg(QStringLiteral("Atención"),
               Q("La fecha " + Corto(fecha) +
                 " excede los límites del ejercicio activo. Los valores permitidos son desde " +
                 Corto(DM->InicioEjercicio) + " hasta " + Corto(DM->FinEjercicio)),
               TMsgDlgType::mtWarning, mbOK);
    return false;
  }
  if (compruebaAmbito && (fecha > DM->FinAmbito || fecha < DM->InicioAmbito)) {
    MessageDlg(QStringLiteral("Atención"),
               Q("La fecha " + Corto(fecha) +
                 " excede el ámbito de trabajo. Sólo se permite la edición de asientos con "
                 "fechas comprendidas en el rango " +
                 Corto(DM->InicioAmbito) + " hasta " + Corto(DM->FinAmbito)),
               TMsgDlgType::mtWarning, mbOK);
    return false;
  }
  return true;
}

int RegistrosDiario() {
  auto t = DiarioTemporal();
  t->Open();
  return t->RecordCount();
}

bool ClienteConMovimientos(const std::string& cliente) {
  auto t = DiarioTemporal();
  t->SetIndexName("CLIENTE");
  t->Open();
  return t->FindKey({db::Variant(cliente)});
}

namespace {

// The index keeps rows with the same invoice number together: FindKey lands on the first and the
// walk ends at the first other number. Several rows may share the number, so each is tested for
// its TipoIVA and, unless proveedor is null, for its client.
bool ExisteFactura(const std::string& factura, const std::string& tipoIVA,
                   const std::string* proveedor) {
  auto t = DiarioTemporal();
  t->SetIndexName("Factura");
  t->Open();
  if (!t->FindKey({db::Variant(factura)})) return false;
  for (; !t->Eof() && t->FieldByName("Factura")->AsString() == factura; t->Next())
    if (t->FieldByName("TipoIVA")->AsString() == tipoIVA &&
        (proveedor == nullptr || t->FieldByName("Cliente")->AsString() == *proveedor))
      return true;
  return false;
}

}  // namespace

bool ExisteFacturaEmitida(const std::string& factura) {
  return ExisteFactura(factura, "R", nullptr);
}

// The supplier is part of the match because two suppliers may use the same invoice number.
bool ExisteFacturaRecibida(const std::string& factura, const std::string& proveedor) {
  return ExisteFactura(factura, "S", &proveedor);
}

// Quarter 2 sums from 01/01 to 30/06, not the second quarter alone. A quarter outside 1 to 4 has
// already shown its message in Trimestre and gives 0 before the table is touched.
double RetencionesAcumuladas(const std::string&, int trimestre) {
  const std::string desde = Literal(InicioTrimestre("1"));
  const std::string hasta = Literal(FinTrimestre(std::to_string(trimestre)));
  if (desde.empty() || hasta.empty()) return 0;
  TQuarixTable& d = DM->Diario;
  // Filter text and state are kept before the change, since DM->Diario is shared and must get both
  // back on the normal path and on an exception.
  const std::string filtro = d.Filter();
  const bool filtrado = d.Filtered();
  d.DisableControls();
  double suma = 0;
  try {
    d.SetFilter("Fecha>='" + desde + "' AND Fecha<='" + hasta + "'" +
                " and Tipo='I' and CuotaRetencion<>0");
    d.SetFilteredProperty(true);
    for (d.First(); !d.Eof(); d.Next()) {
      // Runs on the row before its amount is added; an exception from it ends the sum through the
      // handler below.
      CompruebaImportesApunte(d);
      suma += d.FieldByName("CuotaRetencion")->AsFloat();
    }
  } catch (...) {
    d.SetFilter(filtro);
    d.SetFilteredProperty(filtrado);
    d.EnableControls();
    throw;
  }
  d.SetFilter(filtro);
  d.SetFilteredProperty(filtrado);
  d.EnableControls();
  return suma;
}

// Walks backwards from the last row to the first code with a usable number and adds one:
// "43000012" has "00012" from its fourth character, so the result is "00013". Filtering is off
// again on both ways out.
std::string SiguienteCodigoCliente(const std::string& tipo) {
  TQuarixTable& c = DM->ConsultaClientes;
  if (tipo == "C" || tipo == "P") c.SetFilter("Tipo='" + tipo + "'");
  c.SetFilteredProperty(true);
  long siguiente = 1;
  try {
    c.SetIndexName("");
    for (c.Last(); !c.Bof() && !c.IsEmpty(); c.Prior()) {
      const std::string codigo = c.FieldByName("CODIGO")->AsString();
      // The length test must come first: it makes sure five characters follow the prefix, and five
      // digits can't overflow stol.
      if (codigo.size() < 8 ||
          codigo.substr(3, 5).find_first_not_of("0123456789") != std::string::npos)
        continue;
      siguiente = std::stol(codigo.substr(3, 5)) + 1;
      break;
    }
  } catch (...) {
    c.SetFilteredProperty(false);
    throw;
  }
  c.SetFilteredProperty(false);
  // Tested after the filter is off, because Abort leaves the function. A last number of 99998
  // still gives 99999; 99999 gives 100000 and is refused.
  if (siguiente > 99999) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No quedan códigos libres: se ha alcanzado el código 99999."),
               TMsgDlgType::mtWarning, mbOK);
    db::Abort();
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%05ld", siguiente);
  return buf;
}

bool TablaVacia(db::TDataSet& tabla) {
  if (!tabla.IsEmpty()) return false;
  MessageDlg(QStringLiteral("Atención:"),
             QStringLiteral("No existe ningún registro para modificar."),
             TMsgDlgType::mtInformation, mbOK);
  return true;
}

void NotificaApunte(const std::string&, TDateTime, double) {}

void BorraFicheroTemporal(const std::string& fichero) {
  // With the error code no exception is thrown here. A file that is absent, or whose state can't
  // be read, ends the call without a message; only a failed removal warns.
  std::error_code ec;
  if (!fs::exists(fichero, ec)) return;
  if (!fs::remove(fichero, ec) || ec)
    MessageDlg(QStringLiteral("Atención:"),
               Q("Error: no se ha podido eliminar el fichero temporal " + fichero),
               TMsgDlgType::mtWarning, mbOK);
}

void GrabaIni(const std::string& seccion, const std::string& clave, const std::string& valor) {
  TIniFile ini(Q(DM->RutaDatos + "/QUINTARAL.INI"));
  ini.WriteString(Q(seccion), Q(clave), Q(valor));
}

}  // namespace quarix::app
