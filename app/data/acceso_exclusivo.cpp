/*
 * Finds out whether tables are free by opening them exclusively through temporary components, and
 * can keep them held for the caller. AccesoExclusivo covers the system tables and those of the
 * open company, closing the data module's own first; EjercicioEnUso covers one folder and closes
 * nothing of the module. The guard owns the held tables and remembers what to reopen; Libera, also
 * run by its destructor, gives them back.
 */
#include "app/data/acceso_exclusivo.h"

#include <set>

#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"

namespace quarix::app {

namespace {

// The table names of the data module's components on that database.
std::vector<std::string> NombresDe(const std::string& base) {
  std::vector<std::string> r;
  std::set<std::string> vistos;
  for (TQuarixTable* t : {&DM->Empresas,
                          &DM->Configu,
                          &DM->Registro,
                          &DM->Ejercicios,
                          &DM->ClasesIVa,
                          &DM->Agenda,
                          &DM->FiestasNac,
                          &DM->IAE,
                          &DM->CNAE,
                          &DM->Impuestos,
                          &DM->TiposAmortizacion,
                          &DM->Password,
                          &DM->CodigoVia,
                          &DM->Admon,
                          &DM->Accesos,
                          &DM->Diario,
                          &DM->Diario2,
                          &DM->Cobros,
                          &DM->Provisiones,
                          &DM->Suplidos,
                          &DM->ProvSupl,
                          &DM->Bienes,
                          &DM->Amortizaciones,
                          &DM->Clientes,
                          &DM->ConsultaClientes,
                          &DM->Conceptos,
                          &DM->ConsultaConceptos,
                          &DM->Mod347,
                          &DM->FiestasLoc,
                          &DM->Ingresos,
                          &DM->Existencias}) {
    if (!SameTextFold(t->DatabaseName(), base)) continue;
    // Components may share a table, so each name is kept once, ignoring case: DIARIO after Diario
    // is dropped. Otherwise the same table would be asked for exclusively twice.
    if (vistos.insert(UpperCase(t->TableName())).second) r.push_back(t->TableName());
  }
  return r;
}

// Opens each table of the folder exclusively into `tablas`; false at the
// first one that cannot be opened (or is missing, when that counts).
bool AbreExclusivas(const std::string& carpeta, const std::vector<std::string>& nombres,
                    bool faltaEsFallo, std::vector<std::unique_ptr<TQuarixTable>>& tablas) {
  for (const std::string& n : nombres) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(carpeta);
    t->SetTableName(n);
    t->SetExclusive(true);
    try {
      if (!t->Exists()) {
        if (faltaEsFallo) return false;
        continue;
      }
      t->Open();
    } catch (const std::exception&) {
      // An error from Exists or Open counts as not available. The tables opened before it stay in
      // tablas, so the caller must release them.
      return false;
    }
    tablas.push_back(std::move(t));
  }
  return true;
}

}  // namespace

TExclusividad::~TExclusividad() {
  try {
    // An exception leaving a destructor would end the program.
    Libera();
  } catch (...) {
  }
}

// The exclusive tables are closed before the module reopens its own, since they would stand in its
// way. With the list and the flags cleared, a second call does nothing.
void TExclusividad::Libera() {
  for (auto& t : tablas_) t->Close();
  tablas_.clear();
  if (reabreSistema_ && DM != nullptr) DM->AbreSistema(DM->RutaGeneral);
  if (reabreEmpresa_ && DM != nullptr) DM->AbreEmpresa(empresa_, ejercicio_);
  reabreSistema_ = reabreEmpresa_ = false;
}

bool AccesoExclusivo(TExclusividad* guarda) {
  TExclusividad propia;
  TExclusividad& g = guarda != nullptr ? *guarda : propia;
  g.Libera();
  const std::vector<std::string> sistema = NombresDe("DbGeneral");
  const std::vector<std::string> empresa = NombresDe("DbEmpresa");
  // Set before closing, so that Libera also reopens the system tables when a later step fails.
  g.reabreSistema_ = true;
  DM->CierraSistema();
  if (!AbreExclusivas(DM->RutaGeneral, sistema, true, g.tablas_)) {
    g.Libera();
    return false;
  }
  // Noted before CierraEmpresa, so that Libera can reopen the same company and year.
  g.reabreEmpresa_ = DM->EmpresaAbierta;
  g.empresa_ = DM->EmpresaActiva;
  g.ejercicio_ = DM->EjercicioActivo;
  DM->CierraEmpresa();
  if (g.reabreEmpresa_ && !AbreExclusivas(DM->RutaEmpresa, empresa, false, g.tablas_)) {
    g.Libera();
    return false;
  }
  // Without a guard the test only reports; the tables go back at once.
  if (guarda == nullptr) g.Libera();
  return true;
}

// True means in use, the reverse of AccesoExclusivo. Missing tables are skipped, so a folder with
// none of them counts as free.
bool EjercicioEnUso(const std::string& carpeta, TExclusividad* guarda) {
  TExclusividad propia;
  TExclusividad& g = guarda != nullptr ? *guarda : propia;
  g.Libera();
  if (!AbreExclusivas(carpeta, NombresDe("DbEmpresa"), false, g.tablas_)) {
    g.Libera();
    return true;
  }
  if (guarda == nullptr) g.Libera();
  return false;
}

}  // namespace quarix::app
