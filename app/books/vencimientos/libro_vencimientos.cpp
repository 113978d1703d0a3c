#include "app/books/vencimientos/libro_vencimientos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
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

// The load copies text as the tables store it (Windows-1252, one byte a
// character): a cut to a field's size keeps that many characters, and no
// value goes to UTF-8 and back on its way from the book to the lines.
db::TStringField* CampoTexto(const db::TDataSet& t, const std::string& nombre) {
  auto* f = dynamic_cast<db::TStringField*>(t.FieldByName(nombre));
  if (f == nullptr) throw std::logic_error("El campo '" + nombre + "' no es de texto");
  return f;
}

// The stored text, in a string whose room is reused from row to row;
// fixed-length text without the blanks that pad it, as AsString reads it.
const std::string& Texto(const db::TStringField* f, std::string& texto) {
  f->GetValue(texto);
  if (f->FixedChar())
    while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  return texto;
}

// The same for a value read once and set once, here into room of its own:
// valid until the next read.
class TTextoLeido {
 public:
  std::string_view Lee(const db::TStringField* f) {
    const int size = f->DataSize();
    if (size <= 0 || size > kRoom || f->FixedChar()) return Texto(f, largo_);
    if (!f->GetData(room_)) return {};
    return {room_, strnlen(room_, static_cast<std::size_t>(size))};
  }

 private:
  static constexpr int kRoom = 256;
  char room_[kRoom];
  std::string largo_;
};

// A whole number in the field's own width, as SetAsInteger stores it when
// it is in range.
void PonEntero(db::TField* f, std::int32_t v) {
  if (f->DataType() == db::ftInteger) {
    f->SetData(&v);
  } else if (f->DataType() == db::ftSmallint && v >= INT16_MIN && v <= INT16_MAX) {
    const auto corto = static_cast<std::int16_t>(v);
    f->SetData(&corto);
  } else {
    f->SetAsInteger(v);
  }
}

// A date goes across as stored when both fields store it alike.
void CopiaFecha(const db::TField* de, db::TField* a) {
  if (de->DataType() == a->DataType() && de->DataSize() <= 8) {
    std::uint8_t v[8];
    if (de->GetData(v)) a->SetData(v);
  } else if (!de->IsNull()) {
    a->SetAsDateTime(de->AsDateTime());
  }
}

// A money value as AsCurrency reads it and SetAsCurrency stores it: to the
// ten-thousandth, NULL as 0.
double Moneda(const db::TField* f) {
  double v = 0;
  if (f->DataType() != db::ftCurrency && f->DataType() != db::ftFloat)
    return f->AsCurrency().ToDouble();
  if (!f->GetData(&v)) return 0;
  return db::Currency::FromDouble(v).ToDouble();
}

// The client and supplier names by code as stored, each cut to 25
// characters.
std::unordered_map<std::string, std::string> NombresAlmacenados(TDM& dm) {
  std::unordered_map<std::string, std::string> r;
  TQuarixTable c;
  c.SetSessionName(dm.Clientes.SessionName());
  c.SetDatabaseName(dm.Clientes.DatabaseName());
  c.SetTableName("CLIENTES");
  c.Open();
  const db::TStringField* codigo = CampoTexto(c, "CODIGO");
  const db::TStringField* nombre = CampoTexto(c, "NOMBRE");
  std::string k, v;
  for (c.First(); !c.Eof(); c.Next()) {
    Texto(nombre, v);
    r[Texto(codigo, k)] = v.substr(0, 25);
  }
  c.Close();
  return r;
}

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
  for (const auto& [codigo, nombre] : NombresAlmacenados(dm))
    r[Cp1252ToUtf8(codigo)] = Cp1252ToUtf8(nombre);
  return r;
}

int CargaVencimientos(TDM& dm, TQuarixTable& diario, TQuarixTable& lineas) {
  const std::unordered_map<std::string, std::string> nombres = NombresAlmacenados(dm);
  if (!diario.Active()) diario.Open();
  dm.EstableceFiltroActividad(diario);

  // The fields once, not by name on every row.
  const db::TStringField* tipo = CampoTexto(diario, "Tipo");
  const db::TField* fecha = diario.FieldByName("Fecha");
  const db::TStringField* factura = CampoTexto(diario, "Factura");
  const db::TStringField* cliente = CampoTexto(diario, "Cliente");
  const db::TField* total = diario.FieldByName("Total");
  std::array<const db::TField*, 5> vence{}, importe{}, fechaE{};
  std::array<const db::TStringField*, 5> estado{};
  for (int n = 1; n <= 5; ++n) {
    vence[n - 1] = diario.FieldByName(N("Fecha", n));
    importe[n - 1] = diario.FieldByName(N("Importe", n));
    estado[n - 1] = CampoTexto(diario, N("Estado", n));
    fechaE[n - 1] = diario.FieldByName(N("FechaE", n));
  }
  db::TField* lFecha = lineas.FieldByName("Fecha");
  db::TStringField* lFactura = CampoTexto(lineas, "Factura");
  db::TStringField* lNombre = CampoTexto(lineas, "NombreCliente");
  db::TField* lTotal = lineas.FieldByName("Total");
  db::TField* lVence = lineas.FieldByName("Vencimiento");
  db::TField* lImporte = lineas.FieldByName("Importe");
  db::TStringField* lTipo = CampoTexto(lineas, "Tipo");
  db::TStringField* lEstado = CampoTexto(lineas, "EstadoCobro");
  db::TField* lFechaE = lineas.FieldByName("FechaEstado");
  db::TField* lRegistro = lineas.FieldByName("Registro");
  db::TField* lOrden = lineas.FieldByName("Orden");
  db::TStringField* lCliente =
      lineas.FindField("Cliente") == nullptr ? nullptr : CampoTexto(lineas, "Cliente");
  const bool importesDobles = std::all_of(importe.begin(), importe.end(), [](const db::TField* f) {
    return f->DataType() == db::ftCurrency || f->DataType() == db::ftFloat;
  });
  const std::string moneda = dm.MonedaEjercicio;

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
    // The text of an entry, in strings whose room is reused.
    std::string codigo, tipoApunte, numero;
    TTextoLeido estadoLinea;
    const std::string sinNombre;
    for (diario.First(); !diario.Eof(); diario.Next()) {
      bool leido = false;
      const std::string* nombre = &sinNombre;
      double totalApunte = 0;
      for (int s = 0; s < 5; ++s) {
        double cantidad = 0;
        if (importesDobles) {
          if (!importe[s]->GetData(&cantidad)) continue;
        } else {
          if (importe[s]->IsNull()) continue;
          cantidad = importe[s]->AsFloat();
        }
        if (EsCero(cantidad, moneda)) continue;
        if (!leido) {
          const auto i = nombres.find(Texto(cliente, codigo));
          nombre = i == nombres.end() ? &sinNombre : &i->second;
          Texto(tipo, tipoApunte);
          Texto(factura, numero);
          totalApunte = Moneda(total);
          leido = true;
        }
        lineas.Append();
        CopiaFecha(fecha, lFecha);
        lFactura->SetValue(numero);
        lNombre->SetValue(*nombre);
        lTotal->SetAsFloat(totalApunte);
        CopiaFecha(vence[s], lVence);
        lImporte->SetAsFloat(Moneda(importe[s]));
        lTipo->SetValue(tipoApunte);
        lEstado->SetValue(estadoLinea.Lee(estado[s]));
        CopiaFecha(fechaE[s], lFechaE);
        PonEntero(lRegistro, diario.GetRecordID());
        PonEntero(lOrden, s + 1);
        if (lCliente) lCliente->SetValue(codigo);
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
