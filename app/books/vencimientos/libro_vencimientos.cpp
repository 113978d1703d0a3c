#include "app/books/vencimientos/libro_vencimientos.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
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

// A field of the book read where the entry's record holds it while the
// walk lets it be read there (fila not nullptr), else through the field:
// what GetData answers either way. Its place is found once, not per row.
struct TOrigen {
  const db::TField* campo;
  db::TValuePlace sitio;
  explicit TOrigen(const db::TField* f) : campo(f), sitio(f->ReadPlace()) {}
};

// As Texto reads it; a view into the entry's record where the text lies
// there, else into texto: valid until the walk moves.
std::string_view LeeTexto(const char* fila, const TOrigen& o, std::string& texto) {
  const auto* f = static_cast<const db::TStringField*>(o.campo);
  if (fila == nullptr || !o.sitio.Valid() || !o.sitio.text) return Texto(f, texto);
  const char* v = db::TField::ValueAt(fila, o.sitio);
  if (v == nullptr) return {};
  std::size_t n = strnlen(v, static_cast<std::size_t>(o.sitio.size));
  if (f->FixedChar())
    while (n > 0 && v[n - 1] == ' ') --n;
  return {v, n};
}

// A stored double (a money or float field of 8 bytes); false when NULL.
bool LeeDoble(const char* fila, const TOrigen& o, double& v) {
  if (fila == nullptr || !o.sitio.Valid() || o.sitio.size != 8) return o.campo->GetData(&v);
  const char* b = db::TField::ValueAt(fila, o.sitio);
  if (b == nullptr) return false;
  std::memcpy(&v, b, 8);
  return true;
}

// A field of the lines written where the new line's record holds it while
// the table lets values be written there (linea not nullptr), else through
// the field: the same bytes either way.
struct TDestino {
  db::TField* campo;
  db::TValuePlace sitio;
  // SetAsFloat stores the double itself, 8 bytes.
  bool doble = false;
  // The most characters a text keeps at its place: the field's size, and
  // room for the terminating NUL.
  std::size_t tope = 0;
  explicit TDestino(db::TField* f) : campo(f), sitio(f->WritePlace()) {
    doble = sitio.Valid() && !sitio.text && sitio.size == 8 &&
            dynamic_cast<db::TFloatField*>(f) != nullptr;
    if (sitio.Valid() && sitio.text && sitio.size > 0)
      tope = std::min(static_cast<std::size_t>(std::max(f->Size(), 0)),
                      static_cast<std::size_t>(sitio.size) - 1);
  }
};

// A value of a number or date at a place of its own width.
void PonBytes(char* linea, db::TValuePlace sitio, const char* v) {
  char* at = linea + sitio.offset;
  at[0] = 1;
  switch (sitio.size) {
    case 8:
      std::memcpy(at + 1, v, 8);
      break;
    case 4:
      std::memcpy(at + 1, v, 4);
      break;
    case 2:
      std::memcpy(at + 1, v, 2);
      break;
    default:
      std::memcpy(at + 1, v, static_cast<std::size_t>(sitio.size));
  }
}

// As TStringField::SetValue stores it (TField::WriteAtPlace): cut to the
// field's size, without the blanks that end it, empty as NULL. Every text
// the load copies was read up to its first NUL (LeeTexto, Texto), so its
// length needs no search for one on each line.
void PonTexto(char* linea, const TDestino& a, std::string_view v) {
  if (linea == nullptr || !a.sitio.Valid() || !a.sitio.text) {
    static_cast<db::TStringField*>(a.campo)->SetValue(v);
    return;
  }
  std::size_t n = std::min(v.size(), a.tope);
  while (n > 0 && v[n - 1] == ' ') --n;
  char* at = linea + a.sitio.offset;
  at[0] = n == 0 ? 0 : 1;
  if (n > 0) std::memcpy(at + 1, v.data(), n);
  std::memset(at + 1 + n, 0, static_cast<std::size_t>(a.sitio.size) - n);
}

// As SetAsFloat stores it.
void PonDoble(char* linea, const TDestino& a, double v) {
  if (linea != nullptr && a.doble && std::isfinite(v))
    PonBytes(linea, a.sitio, reinterpret_cast<const char*>(&v));
  else
    a.campo->SetAsFloat(v);
}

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

void PonEntero(char* linea, const TDestino& a, std::int32_t v) {
  if (linea != nullptr && a.sitio.Valid() && !a.sitio.text) {
    if (a.campo->DataType() == db::ftInteger && a.sitio.size == 4) {
      PonBytes(linea, a.sitio, reinterpret_cast<const char*>(&v));
      return;
    }
    if (a.campo->DataType() == db::ftSmallint && a.sitio.size == 2 && v >= INT16_MIN &&
        v <= INT16_MAX) {
      const auto corto = static_cast<std::int16_t>(v);
      PonBytes(linea, a.sitio, reinterpret_cast<const char*>(&corto));
      return;
    }
  }
  PonEntero(a.campo, v);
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

// A date of the book into a line, from place to place where both lie in
// records stored alike; a NULL date leaves the line's as it is.
struct TCopiaFecha {
  TOrigen de;
  TDestino a;
  bool directa;
  TCopiaFecha(const db::TField* origen, db::TField* destino) : de(origen), a(destino) {
    directa = de.sitio.Valid() && a.sitio.Valid() && !a.sitio.text &&
              origen->DataType() == destino->DataType() && de.sitio.size >= a.sitio.size &&
              a.sitio.size <= 8;
  }
  void Copia(const char* fila, char* linea) const {
    if (fila == nullptr || linea == nullptr || !directa) {
      CopiaFecha(de.campo, a.campo);
      return;
    }
    if (const char* v = db::TField::ValueAt(fila, de.sitio)) PonBytes(linea, a.sitio, v);
  }
};

// A money value as AsCurrency reads it and SetAsCurrency stores it: to the
// ten-thousandth, NULL as 0.
double Moneda(const db::TField* f) {
  double v = 0;
  if (f->DataType() != db::ftCurrency && f->DataType() != db::ftFloat)
    return f->AsCurrency().ToDouble();
  if (!f->GetData(&v)) return 0;
  return db::Currency::FromDouble(v).ToDouble();
}

double Moneda(const char* fila, const TOrigen& o) {
  double v = 0;
  if (o.campo->DataType() != db::ftCurrency && o.campo->DataType() != db::ftFloat)
    return Moneda(o.campo);
  if (!LeeDoble(fila, o, v)) return 0;
  return db::Currency::FromDouble(v).ToDouble();
}

// Names found by the code read in place, without a string made of it.
struct THashTexto {
  using is_transparent = void;
  std::size_t operator()(std::string_view t) const noexcept {
    return std::hash<std::string_view>{}(t);
  }
};
using TNombres = std::unordered_map<std::string, std::string, THashTexto, std::equal_to<>>;

// The client and supplier names by code as stored, each cut to 25
// characters.
TNombres NombresAlmacenados(TDM& dm) {
  TNombres r;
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
  const TNombres nombres = NombresAlmacenados(dm);
  if (!diario.Active()) diario.Open();
  dm.EstableceFiltroActividad(diario);

  // The fields once, not by name on every row, with the places where the
  // records hold their values.
  const TOrigen tipo(CampoTexto(diario, "Tipo"));
  const TOrigen factura(CampoTexto(diario, "Factura"));
  const TOrigen cliente(CampoTexto(diario, "Cliente"));
  const TOrigen total(diario.FieldByName("Total"));
  std::vector<TOrigen> importe, estado;
  for (int n = 1; n <= 5; ++n) {
    importe.emplace_back(diario.FieldByName(N("Importe", n)));
    estado.emplace_back(CampoTexto(diario, N("Estado", n)));
  }
  const TDestino lFactura(CampoTexto(lineas, "Factura"));
  const TDestino lNombre(CampoTexto(lineas, "NombreCliente"));
  const TDestino lTotal(lineas.FieldByName("Total"));
  const TDestino lImporte(lineas.FieldByName("Importe"));
  const TDestino lTipo(CampoTexto(lineas, "Tipo"));
  const TDestino lEstado(CampoTexto(lineas, "EstadoCobro"));
  const TDestino lRegistro(lineas.FieldByName("Registro"));
  const TDestino lOrden(lineas.FieldByName("Orden"));
  std::optional<TDestino> lCliente;
  if (lineas.FindField("Cliente") != nullptr) lCliente.emplace(CampoTexto(lineas, "Cliente"));
  const TCopiaFecha fecha(diario.FieldByName("Fecha"), lineas.FieldByName("Fecha"));
  std::vector<TCopiaFecha> vence, fechaE;
  for (int n = 1; n <= 5; ++n) {
    vence.emplace_back(diario.FieldByName(N("Fecha", n)), lineas.FieldByName("Vencimiento"));
    fechaE.emplace_back(diario.FieldByName(N("FechaE", n)), lineas.FieldByName("FechaEstado"));
  }
  const bool importesDobles = std::all_of(importe.begin(), importe.end(), [](const TOrigen& o) {
    return o.campo->DataType() == db::ftCurrency || o.campo->DataType() == db::ftFloat;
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
    // The text of an entry where the walk does not let it be read in
    // place, in strings whose room is reused.
    std::string codigoLeido, tipoLeido, numeroLeido, estadoLeido;
    for (diario.First(); !diario.Eof(); diario.Next()) {
      const char* fila = diario.PlacedReadRecord();
      bool leido = false;
      std::string_view nombre, codigo, tipoApunte, numero;
      double totalApunte = 0;
      std::int32_t registro = 0;
      for (int s = 0; s < 5; ++s) {
        double cantidad = 0;
        if (importesDobles) {
          if (!LeeDoble(fila, importe[s], cantidad)) continue;
        } else {
          if (importe[s].campo->IsNull()) continue;
          cantidad = importe[s].campo->AsFloat();
        }
        if (EsCero(cantidad, moneda)) continue;
        if (!leido) {
          codigo = LeeTexto(fila, cliente, codigoLeido);
          const auto i = nombres.find(codigo);
          nombre = i == nombres.end() ? std::string_view() : std::string_view(i->second);
          tipoApunte = LeeTexto(fila, tipo, tipoLeido);
          numero = LeeTexto(fila, factura, numeroLeido);
          totalApunte = Moneda(fila, total);
          registro = diario.GetRecordID();
          leido = true;
        }
        lineas.Append();
        char* linea = lineas.PlacedWriteRecord();
        fecha.Copia(fila, linea);
        PonTexto(linea, lFactura, numero);
        PonTexto(linea, lNombre, nombre);
        PonDoble(linea, lTotal, totalApunte);
        vence[s].Copia(fila, linea);
        PonDoble(linea, lImporte,
                 importesDobles ? db::Currency::FromDouble(cantidad).ToDouble()
                                : Moneda(importe[s].campo));
        PonTexto(linea, lTipo, tipoApunte);
        PonTexto(linea, lEstado, LeeTexto(fila, estado[s], estadoLeido));
        fechaE[s].Copia(fila, linea);
        PonEntero(linea, lRegistro, registro);
        PonEntero(linea, lOrden, s + 1);
        if (lCliente) PonTexto(linea, *lCliente, codigo);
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
