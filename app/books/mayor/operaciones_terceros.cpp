#include "app/books/mayor/operaciones_terceros.h"

#include <array>
#include <vector>

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "engine/components/ansi_text.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

// The controls bound to a shared table keep still while it is walked, and
// are let go however the walk ends.
class TControlesQuietos {
 public:
  explicit TControlesQuietos(db::TDataSet& t) : t_(t) { t_.DisableControls(); }
  ~TControlesQuietos() { t_.EnableControls(); }
  TControlesQuietos(const TControlesQuietos&) = delete;
  TControlesQuietos& operator=(const TControlesQuietos&) = delete;

 private:
  db::TDataSet& t_;
};

// The shared book table looks up each row's client and concept names for
// the windows; during the walk those lookups are answered from a cache
// read once, and the fields go back to reading them afresh afterwards.
class TBusquedasEnCache {
 public:
  explicit TBusquedasEnCache(db::TDataSet& t) {
    for (db::TField* f : t.Fields().List())
      if (f->FieldKind() == db::fkLookup && !f->LookupCache()) {
        f->SetLookupCache(true);
        campos_.push_back(f);
      }
  }
  ~TBusquedasEnCache() {
    for (db::TField* f : campos_) f->SetLookupCache(false);
  }
  TBusquedasEnCache(const TBusquedasEnCache&) = delete;
  TBusquedasEnCache& operator=(const TBusquedasEnCache&) = delete;

 private:
  std::vector<db::TField*> campos_;
};

struct TCamposApunte {
  explicit TCamposApunte(db::TDataSet& d) {
    const char* nombres[] = {"Base1",    "CuotaIVA1", "CuotaRE1",  "Base2",   "CuotaIVA2",
                             "CuotaRE2", "Base3",     "CuotaIVA3", "CuotaRE3"};
    for (std::size_t i = 0; i < importes.size(); ++i) importes[i] = d.FieldByName(nombres[i]);
    retencion = d.FieldByName("CuotaRetencion");
    cliente = d.FieldByName("Cliente");
  }
  // Bases, VAT and surcharge of the three lines; the withholding is not
  // taken off.
  TCurrency Importe() const {
    TCurrency s = 0;
    for (db::TField* f : importes) s += f->AsCurrency().scaled;
    return s;
  }
  std::array<db::TField*, 9> importes{};
  db::TField* retencion = nullptr;
  db::TField* cliente = nullptr;
};

class TCalculo {
 public:
  TCalculo(TDM& dm, const TParametrosTerceros& p)
      : dm_(dm), p_(p), umbral_(Centimos(p.umbral, dm.MonedaEjercicio)) {
    clientes_.SetSessionName(dm.Clientes.SessionName());
    clientes_.SetDatabaseName(dm.Clientes.DatabaseName());
    clientes_.SetTableName("CLIENTES");
    clientes_.Open();
  }
  ~TCalculo() {
    try {
      clientes_.Close();
    } catch (...) {
    }
  }

  void Vacia() {
    TQuarixTable& m = dm_.Mod347;
    if (m.Filtered()) m.SetFilteredProperty(false);
    m.First();
    while (!m.IsEmpty()) m.Delete();
  }

  // One key: the book rows of the filter, code by code in index order.
  void Recorre(const std::string& condicion, const char* clave, int& escritas) {
    TQuarixTable& d = dm_.Diario;
    d.SetFilter(condicion + " and Cliente >=" + db::QuotedStr(p_.desdeCodigo) +
                " and Cliente <=" + db::QuotedStr(p_.hastaCodigo) + " and Fecha>='" +
                AnsiDateToStr(p_.desde) + "' and Fecha <='" + AnsiDateToStr(p_.hasta) + "'");
    d.SetFilteredProperty(true);
    dm_.EstableceFiltroActividad(d);
    const TCamposApunte c(d);
    const std::string& moneda = dm_.MonedaEjercicio;
    d.First();
    while (!d.Eof()) {
      const std::string codigo = c.cliente->AsString();
      TCurrency suma = 0;
      while (!d.Eof() && c.cliente->AsString() == codigo) {
        ++resultado.filas;
        CompruebaImportesApunte(d);
        if (p_.incluirRetencion || Centimos(c.retencion->AsCurrency().scaled, moneda) == 0)
          suma += c.Importe();
        d.Next();
      }
      if (Centimos(suma, moneda) > umbral_) {
        Escribe(codigo, clave, suma);
        ++escritas;
      }
    }
  }

  TResultadoTerceros resultado;

 private:
  void Escribe(const std::string& codigo, const char* clave, TCurrency suma) {
    // A code missing from the clients still gets its row, without its data.
    const bool hallado = clientes_.FindKey({db::Variant(codigo)});
    auto dato = [&](const char* campo) {
      return hallado ? clientes_.FieldByName(campo)->AsString() : std::string();
    };
    TQuarixTable& m = dm_.Mod347;
    m.Append();
    m.FieldByName("CODIGO")->SetAsString(codigo);
    m.FieldByName("NOMBRE")->SetAsString(dato("NOMBRE"));
    m.FieldByName("NIF")->SetAsString(dato("NIF"));
    m.FieldByName("POBLACION")->SetAsString(dato("LOCALIDAD"));
    m.FieldByName("PROVINCIA")->SetAsString(dato("PROVINCIA"));
    m.FieldByName("CLAVE")->SetAsString(clave);
    for (const char* campo : {"RPTE", "SEGURO", "ALQUILER"}) m.FieldByName(campo)->SetAsString(" ");
    m.FieldByName("IMPORTE")->SetAsFloat(db::Currency{suma}.ToDouble());
    m.Post();
  }

  TDM& dm_;
  const TParametrosTerceros& p_;
  const TCentimos umbral_;
  TQuarixTable clientes_;
};

}  // namespace

TResultadoTerceros CalculaDatos(TDM& dm, const TParametrosTerceros& p) {
  TCalculo calculo(dm, p);
  // The state comes back while the controls are still quiet: the windows
  // bound to the book repaint once, on their own page.
  TControlesQuietos quietoDiario(dm.Diario);
  TConservaEstadoTabla diario(dm.Diario);
  TBusquedasEnCache cache(dm.Diario);
  TControlesQuietos quietoMod347(dm.Mod347);
  calculo.Vacia();
  dm.Diario.Refresh();
  dm.Diario.SetIndexName("CLIENTE");
  calculo.Recorre("(Tipo='G' OR Tipo='B')", "A", calculo.resultado.compras);
  calculo.Recorre("Tipo='I'", "B", calculo.resultado.ventas);
  dm.Mod347.First();
  return calculo.resultado;
}

}  // namespace quarix::app
