#include "app/taxes/mod390/calculo_mod390.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <utility>

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

const char* const kMemoria = "Memory";

struct TCodigo {
  const char* codigo;
  const char* clase;
  const char* descripcion;
};

const TCodigo kCodigos[] = {
    {"R0", "R", "DEVENGADO EN RÉGIMEN GENERAL"},
    {"R1", "R", "DEVENGADO EN OPERACIONES INTRACOMUNITARIAS"},
    {"R2", "R", "ENTREGAS INTRACOMUNITARIAS EXENTAS"},
    {"R3", "R", "DEVENGADO EN EXPORTACIONES"},
    {"RE", "R", "RECARGO DE EQUIVALENCIA"},
    {"S0", "S", "DEDUCIBLE EN OPERACIONES INTERIORES DE BIENES Y SERVICIOS CORRIENTES"},
    {"S0B", "S", "DEDUCIBLE EN OPERACIONES INTERIORES DE BIENES DE INVERSIÓN"},
    {"S1", "S", "DEDUCIBLE EN IMPORTACIONES DE BIENES CORRIENTES"},
    {"S1B", "S", "DEDUCIBLE EN IMPORTACIONES DE BIENES DE INVERSIÓN"},
    {"S2", "S", "DEDUCIBLE EN ADQUISICIONES INTRACOMUNITARIAS DE BIENES CORRIENTES"},
    {"S2B", "S", "DEDUCIBLE EN ADQUISICIONES INTRACOMUNITARIAS DE BIENES DE INVERSIÓN"},
    {"S3", "S", "RÉGIMEN ESPECIAL DE AGRICULTURA, GANADERÍA Y PESCA"},
    {"S4", "S", "REGULARIZACIÓN DE INVERSIONES"},
};

// Hundredths of a percent: a stored 15.999999999 is the 16 of its row.
long long Centesimas(double porcentaje) { return std::llround(porcentaje * 100); }

// Names no other dialog of this process or of another program on the
// machine takes, nor a table a failed run may have left behind.
std::string NombreUnico(const char* base) {
  static std::atomic<unsigned> siguiente{0};
  return std::string(base) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++siguiente);
}

void Prepara(TQuarixTable& t, const std::string& nombre) {
  t.SetSessionName(std::string());
  t.SetDatabaseName(kMemoria);
  t.SetTableName(nombre);
}

}  // namespace

TCalculoMod390::TCalculoMod390(std::string moneda)
    : Moneda(std::move(moneda)),
      nombreIVA_(NombreUnico("IVA390")),
      nombreDetalle_(NombreUnico("DetalleIVA390")) {
  Prepara(IVA, nombreIVA_);
  IVA.FieldDefs().Add("CODIGO", db::ftString, 3);
  IVA.FieldDefs().Add("DESCRIPCION", db::ftString, 75);
  IVA.FieldDefs().Add("CLASE", db::ftString, 20);
  IVA.FieldDefs().Add("BASE", db::ftFloat, 0);
  IVA.FieldDefs().Add("CUOTA", db::ftFloat, 0);
  IVA.FieldDefs().Add("TIPO", db::ftFloat, 0);
  IVA.IndexDefs().Add("Codigo", "CODIGO", 0);

  Prepara(DetalleIVA, nombreDetalle_);
  DetalleIVA.FieldDefs().Add("CODIGO", db::ftString, 3);
  DetalleIVA.FieldDefs().Add("TIPO", db::ftFloat, 0);
  DetalleIVA.FieldDefs().Add("BASE", db::ftFloat, 0);
  DetalleIVA.FieldDefs().Add("CUOTA", db::ftFloat, 0);
  DetalleIVA.FieldDefs().Add("CLASE", db::ftString, 1);
  // Rows are keyed by book and code: the surcharge of issued and of
  // received invoices are two rows of "RE", each under its own book.
  DetalleIVA.IndexDefs().Add("Codigo", "CLASE;CODIGO", 0);
  try {
    IVA.CreateTable();
    IVA.SetIndexName("Codigo");
    IVA.Open();
    DetalleIVA.CreateTable();
    // Persistent fields, so that the code's description can sit beside
    // them as a lookup into IVA.
    for (const auto& [nombre, tipo, tamano] :
         {std::tuple{"CODIGO", db::ftString, 3}, std::tuple{"TIPO", db::ftFloat, 0},
          std::tuple{"BASE", db::ftFloat, 0}, std::tuple{"CUOTA", db::ftFloat, 0},
          std::tuple{"CLASE", db::ftString, 1}}) {
      db::TField* f = db::CreateFieldForType(tipo, &campos_);
      f->SetFieldName(nombre);
      if (tamano > 0) f->SetSize(tamano);
      f->SetDataSet(&DetalleIVA);
    }
    db::TField* d = db::CreateFieldForType(db::ftString, &campos_);
    d->SetFieldName("DESCRIPCION");
    d->SetSize(75);
    d->SetFieldKind(db::fkLookup);
    d->SetLookupDataSet(&IVA);
    d->SetLookupKeyFields("CODIGO");
    d->SetLookupResultField("DESCRIPCION");
    d->SetKeyFields("CODIGO");
    d->SetDataSet(&DetalleIVA);
    DetalleIVA.SetIndexName("Codigo");
    DetalleIVA.Open();
    DS_IVA.SetDataSet(&IVA);
    DS_DetalleIVA.SetDataSet(&DetalleIVA);
    RellenaDataSetIVA();
  } catch (...) {
    BorraTablas();
    throw;
  }
}

TCalculoMod390::~TCalculoMod390() { BorraTablas(); }

void TCalculoMod390::BorraTablas() noexcept {
  for (TQuarixTable* t : {&DetalleIVA, &IVA}) {
    try {
      t->Close();
      if (t->Exists()) t->DeleteTable();
    } catch (...) {
      // The other table goes all the same.
    }
  }
}

void TCalculoMod390::RellenaDataSetIVA() {
  for (const TCodigo& c : kCodigos) {
    IVA.Append();
    IVA.FieldByName("CODIGO")->SetAsString(c.codigo);
    IVA.FieldByName("DESCRIPCION")->SetAsString(c.descripcion);
    IVA.FieldByName("CLASE")->SetAsString(c.clase);
    IVA.Post();
  }
}

std::string TCalculoMod390::CodigoIVA(const std::string& tipoIVA, int clase,
                                      const std::string& tipo) {
  if (tipoIVA == "R") {
    if (clase >= 5 && clase <= 8) return "R" + std::to_string(clase - 5);
    return "";
  }
  if (tipoIVA != "S" || clase < 0 || clase > 4) return "";
  std::string codigo = "S" + std::to_string(clase);
  if (clase <= 2 && tipo == "B") codigo += "B";
  return codigo;
}

void TCalculoMod390::GrabaIVA(const std::string& clase, const std::string& codigo, bool deducible,
                              double cuota, double base, double tipo) {
  if (clase == "S" && !deducible) return;
  const auto clave = std::make_tuple(clase, codigo, Centesimas(tipo));
  const auto [it, nueva] = posicion_.emplace(clave, acumulados_.size());
  if (nueva) {
    acumulados_.push_back({clase, codigo, tipo, base, cuota});
    return;
  }
  TAcumulado& a = acumulados_[it->second];
  a.base += base;
  a.cuota += cuota;
}

void TCalculoMod390::VuelcaDetalle() {
  DetalleIVA.DisableControls();
  try {
    for (const TAcumulado& a : acumulados_) {
      DetalleIVA.Append();
      DetalleIVA.FieldByName("CLASE")->SetAsString(a.clase);
      DetalleIVA.FieldByName("CODIGO")->SetAsString(a.codigo);
      DetalleIVA.FieldByName("TIPO")->SetAsFloat(a.tipo);
      DetalleIVA.FieldByName("BASE")->SetAsFloat(a.base);
      DetalleIVA.FieldByName("CUOTA")->SetAsFloat(a.cuota);
      DetalleIVA.Post();
    }
  } catch (...) {
    if (DetalleIVA.State() == db::dsInsert) DetalleIVA.Cancel();
    DetalleIVA.EnableControls();
    throw;
  }
  DetalleIVA.EnableControls();
  DetalleIVA.First();
}

void TCalculoMod390::CalculaDatos(TQuarixTable& diario) {
  acumulados_.clear();
  posicion_.clear();
  DetalleIVA.DisableControls();
  try {
    DetalleIVA.First();
    while (!DetalleIVA.Eof()) DetalleIVA.Delete();
  } catch (...) {
    DetalleIVA.EnableControls();
    throw;
  }
  DetalleIVA.EnableControls();
  {
    diario.DisableControls();
    try {
      TConservaEstadoTabla estado(diario);
      diario.SetFilteredProperty(false);
      diario.SetFilter("Tipoiva='S' or Tipoiva='R'");
      diario.SetFilteredProperty(true);
      // The fields of a row, found once for the whole walk.
      const auto f = [&](const std::string& n) { return diario.FieldByName(n); };
      db::TField* tipoIVA = f("TipoIVA");
      db::TField* claseIVA = f("ClasedeIVA");
      db::TField* tipo = f("Tipo");
      struct TLinea {
        db::TField *base, *iva, *cuota, *re, *cuotaRE, *deducible;
      };
      TLinea lineas[3];
      for (int n = 0; n < 3; ++n) {
        const std::string s = std::to_string(n + 1);
        lineas[n] = {f("Base" + s), f("IVA" + s),     f("CuotaIVA" + s),
                     f("RE" + s),   f("CuotaRE" + s), f("Deducible" + s)};
      }
      for (diario.First(); !diario.Eof(); diario.Next()) {
        const std::string clase = tipoIVA->AsString();
        const std::string codigo = CodigoIVA(clase, claseIVA->AsInteger(), tipo->AsString());
        if (codigo.empty()) continue;
        for (const TLinea& l : lineas) {
          const double base = l.base->AsFloat();
          if (!EsCero(base, Moneda))
            GrabaIVA(clase, codigo, l.deducible->AsBoolean(), l.cuota->AsFloat(), base,
                     l.iva->AsFloat());
        }
        for (const TLinea& l : lineas) {
          const double cuota = l.cuotaRE->AsFloat();
          if (!EsCero(cuota, Moneda))
            GrabaIVA(clase, "RE", l.deducible->AsBoolean(), cuota, l.base->AsFloat(),
                     l.re->AsFloat());
        }
      }
    } catch (...) {
      diario.EnableControls();
      throw;
    }
    diario.EnableControls();
  }
  VuelcaDetalle();
}

}  // namespace quarix::app
