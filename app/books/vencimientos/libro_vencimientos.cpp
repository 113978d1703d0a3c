#include "app/books/vencimientos/libro_vencimientos.h"

#include <array>
#include <cmath>
#include <vector>

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

struct TCampo {
  const char* nombre;
  db::TFieldType tipo;
  int tamano;
};

constexpr TCampo kCampos[] = {{"Fecha", db::ftDate, 0},
                              {"Factura", db::ftString, 10},
                              {"NombreCliente", db::ftString, 25},
                              {"Total", db::ftCurrency, 0},
                              {"Vencimiento", db::ftDate, 0},
                              {"Importe", db::ftCurrency, 0},
                              {"Tipo", db::ftString, 1},
                              {"EstadoCobro", db::ftString, 10},
                              {"FechaEstado", db::ftDate, 0},
                              {"Registro", db::ftInteger, 0},
                              {"Orden", db::ftSmallint, 0}};

// A text copied into a shorter field keeps its first characters; the cut
// never splits a UTF-8 character.
std::string Corta(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t corte = n;
  while (corte > 0 && (static_cast<unsigned char>(s[corte]) & 0xC0) == 0x80) --corte;
  return s.substr(0, corte);
}

std::string N(const char* campo, int n) { return campo + std::to_string(n); }

// Keeping the indexes current line by line costs far more than building
// them once over the loaded lines, all in one call so that the lines are
// read once. RecordID is the lines' own identifier, so that index keeps the
// order in which the lines were loaded.
void AnadeIndices(TQuarixTable& t) {
  std::vector<TQuarixTable::TIndexAddition> indices;
  for (const char* i :
       {"RecordID", "Vencimiento", "NombreCliente", "Importe", "EstadoCobro", "FechaEstado"})
    indices.push_back({.Name = i, .Fields = i});
  if (t.FindField("Cliente") != nullptr) {
    indices.push_back({.Name = "FechaCta", .Fields = "Vencimiento;Cliente"});
    indices.push_back({.Name = "CtaFecha", .Fields = "Cliente;Vencimiento"});
  }
  t.AddIndexes(indices);
  t.SetIndexName("Vencimiento");
}

TDateTime Dia(const db::TField* f) { return f->IsNull() ? 0 : std::floor(f->AsDateTime()); }

}  // namespace

std::string EstadoMostrado(const std::string& tipo, const std::string& estadoCobro) {
  if (tipo == "G" && estadoCobro == "Cobrado") return "Pagado";
  return estadoCobro;
}

void CreaTablaVencimientos(TQuarixTable& t, const std::string& nombre, bool conCliente,
                           db::TComponent& campos) {
  t.SetSessionName(std::string());
  t.SetDatabaseName("Memory");
  t.SetTableName(nombre);
  if (t.Exists()) t.DeleteTable();
  t.FieldDefs().Clear();
  t.IndexDefs().Clear();
  for (const TCampo& c : kCampos) t.FieldDefs().Add(c.nombre, c.tipo, c.tamano);
  if (conCliente) t.FieldDefs().Add("Cliente", db::ftString, 8);
  // The secondary indexes come after the lines (AnadeIndices).
  t.CreateTable();

  // Persistent fields, so that the calculated state can stand beside them.
  for (const TCampo& c : kCampos) {
    db::TField* f = db::CreateFieldForType(c.tipo, &campos);
    f->SetFieldName(c.nombre);
    if (c.tamano > 0) f->SetSize(c.tamano);
    f->SetDataSet(&t);
  }
  if (conCliente) {
    db::TField* f = db::CreateFieldForType(db::ftString, &campos);
    f->SetFieldName("Cliente");
    f->SetSize(8);
    f->SetDataSet(&t);
  }
  db::TField* estado = db::CreateFieldForType(db::ftString, &campos);
  estado->SetFieldName("Estado");
  estado->SetSize(10);
  estado->SetFieldKind(db::fkCalculated);
  estado->SetDataSet(&t);
  // The fields are found once: the state is calculated for every line the
  // load posts and every row the grid shows.
  const db::TField* tipo = t.FieldByName("Tipo");
  const db::TField* estadoCobro = t.FieldByName("EstadoCobro");
  t.OnCalcFields = [tipo, estadoCobro, estado](db::TDataSet*) {
    estado->SetAsString(EstadoMostrado(tipo->AsString(), estadoCobro->AsString()));
  };
  // Nobody else reads the lines; held exclusively, the table takes its
  // indexes while open.
  t.SetExclusive(true);
  t.Open();
}

void BorraTablaVencimientos(TQuarixTable& t) noexcept {
  try {
    t.Close();
    if (!t.TableName().empty() && t.Exists()) t.DeleteTable();
  } catch (...) {
    // The in-memory table goes with the program at the latest.
  }
}

std::map<std::string, std::string> NombresClientes(TDM& dm) {
  std::map<std::string, std::string> r;
  TQuarixTable c;
  c.SetSessionName(dm.Clientes.SessionName());
  c.SetDatabaseName(dm.Clientes.DatabaseName());
  c.SetTableName("CLIENTES");
  c.Open();
  const db::TField* codigo = c.FieldByName("CODIGO");
  const db::TField* nombre = c.FieldByName("NOMBRE");
  for (c.First(); !c.Eof(); c.Next()) r[codigo->AsString()] = Corta(nombre->AsString(), 25);
  c.Close();
  return r;
}

int CargaVencimientos(TDM& dm, TQuarixTable& diario, TQuarixTable& lineas) {
  const std::map<std::string, std::string> nombres = NombresClientes(dm);
  if (!diario.Active()) diario.Open();
  dm.EstableceFiltroActividad(diario);

  // The fields once, not by name on every row.
  const db::TField* tipo = diario.FieldByName("Tipo");
  const db::TField* fecha = diario.FieldByName("Fecha");
  const db::TField* factura = diario.FieldByName("Factura");
  const db::TField* cliente = diario.FieldByName("Cliente");
  const db::TField* total = diario.FieldByName("Total");
  std::array<const db::TField*, 5> vence{}, importe{}, estado{}, fechaE{};
  for (int n = 1; n <= 5; ++n) {
    vence[n - 1] = diario.FieldByName(N("Fecha", n));
    importe[n - 1] = diario.FieldByName(N("Importe", n));
    estado[n - 1] = diario.FieldByName(N("Estado", n));
    fechaE[n - 1] = diario.FieldByName(N("FechaE", n));
  }
  db::TField* lFecha = lineas.FieldByName("Fecha");
  db::TField* lFactura = lineas.FieldByName("Factura");
  db::TField* lNombre = lineas.FieldByName("NombreCliente");
  db::TField* lTotal = lineas.FieldByName("Total");
  db::TField* lVence = lineas.FieldByName("Vencimiento");
  db::TField* lImporte = lineas.FieldByName("Importe");
  db::TField* lTipo = lineas.FieldByName("Tipo");
  db::TField* lEstado = lineas.FieldByName("EstadoCobro");
  db::TField* lFechaE = lineas.FieldByName("FechaEstado");
  db::TField* lRegistro = lineas.FieldByName("Registro");
  db::TField* lOrden = lineas.FieldByName("Orden");
  db::TField* lCliente = lineas.FindField("Cliente");

  int n = 0;
  lineas.DisableControls();
  diario.DisableControls();
  // Nothing shows the lines while they go in: their calculated state waits
  // for the rows the grid and the listing read.
  auto calcula = std::move(lineas.OnCalcFields);
  lineas.OnCalcFields = nullptr;
  // Nor does each field set on a new line recalculate it.
  const bool autoCalcula = lineas.AutoCalcFields();
  lineas.SetAutoCalcFields(false);
  // The lines are read only once all are in: the table need not find each
  // new line's place in its order.
  lineas.BeginBulkAppend();
  const auto termina = [&] {
    lineas.EndBulkAppend();
    lineas.SetAutoCalcFields(autoCalcula);
    lineas.OnCalcFields = std::move(calcula);
    diario.EnableControls();
    lineas.EnableControls();
  };
  try {
    for (diario.First(); !diario.Eof(); diario.Next()) {
      bool leido = false;
      std::string codigo, nombre, tipoApunte, numero;
      for (int s = 0; s < 5; ++s) {
        if (importe[s]->IsNull() || EsCero(importe[s]->AsFloat(), dm.MonedaEjercicio)) continue;
        if (!leido) {
          codigo = cliente->AsString();
          const auto i = nombres.find(codigo);
          nombre = i == nombres.end() ? std::string() : i->second;
          tipoApunte = tipo->AsString();
          numero = Corta(factura->AsString(), 10);
          leido = true;
        }
        lineas.Append();
        if (!fecha->IsNull()) lFecha->SetAsDateTime(fecha->AsDateTime());
        lFactura->SetAsString(numero);
        lNombre->SetAsString(nombre);
        lTotal->SetAsCurrency(total->AsCurrency());
        if (!vence[s]->IsNull()) lVence->SetAsDateTime(vence[s]->AsDateTime());
        lImporte->SetAsCurrency(importe[s]->AsCurrency());
        lTipo->SetAsString(tipoApunte);
        lEstado->SetAsString(estado[s]->AsString());
        if (!fechaE[s]->IsNull()) lFechaE->SetAsDateTime(fechaE[s]->AsDateTime());
        lRegistro->SetAsInteger(diario.GetRecordID());
        lOrden->SetAsInteger(s + 1);
        if (lCliente) lCliente->SetAsString(codigo);
        lineas.Post();
        ++n;
      }
    }
  } catch (...) {
    if (lineas.State() != db::dsBrowse) lineas.Cancel();
    termina();
    throw;
  }
  termina();
  AnadeIndices(lineas);
  lineas.First();
  return n;
}

TResultadoEstado GrabaEstado(TQuarixTable& diario, const TCambioEstado& c,
                             const std::string& moneda) {
  TConservaEstadoTabla conserva(diario);
  // The identifier alone names the entry: the activity condition is not
  // wanted here, and the entry may have moved to another date meanwhile.
  diario.SetFilter("RecordID=" + std::to_string(c.registro));
  diario.SetFilteredProperty(true);
  // What another process or session changed since the book was read.
  diario.Refresh();
  diario.First();
  if (diario.Eof()) return TResultadoEstado::Desaparecido;
  // The entry form regenerates the slots on every change of the amounts:
  // a slot that no longer holds this line's amount and date is another due
  // date than the one the user marked.
  const db::TField* importe = diario.FieldByName(N("Importe", c.orden));
  const double actual = importe->IsNull() ? 0.0 : importe->AsFloat();
  if (ComparaImportes(actual, c.importe, moneda) != 0 ||
      Dia(diario.FieldByName(N("Fecha", c.orden))) != std::floor(c.vencimiento))
    return TResultadoEstado::Desaparecido;
  diario.Edit();
  try {
    diario.FieldByName(N("Estado", c.orden))->SetAsString(c.estado);
    db::TField* fechaE = diario.FieldByName(N("FechaE", c.orden));
    if (c.fechaEstado > 0)
      fechaE->SetAsDateTime(c.fechaEstado);
    else
      fechaE->Clear();
    diario.Post();
  } catch (...) {
    if (diario.State() != db::dsBrowse) diario.Cancel();
    throw;
  }
  return TResultadoEstado::Grabado;
}

}  // namespace quarix::app
