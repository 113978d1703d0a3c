#include "app/schemas/table_builder.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

std::unique_ptr<TQuarixTable> TablaEn(const std::string& carpeta, const std::string& nombre) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(carpeta);
  t->SetTableName(nombre);
  return t;
}

[[noreturn]] void ValorErroneo(const TSeedTable& semilla, const TFieldRow& campo,
                               const std::string& valor, const std::string& motivo) {
  throw std::runtime_error(semilla.FileName + ": el valor '" + valor + "' del campo " + campo.Name +
                           " " + motivo);
}

bool LeeEntero(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

TDateTime LeeFecha(const TSeedTable& semilla, const TFieldRow& campo, const std::string& s,
                   TDateTime fecha) {
  int y = 0, m = 0, d = 0;
  TDateTime r = 0;
  bool ok = false;
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
    y = std::atoi(s.substr(0, 4).c_str());
    m = std::atoi(s.substr(5, 2).c_str());
    d = std::atoi(s.substr(8, 2).c_str());
    ok = true;
  } else if (s.size() == 5 && s[2] == '-') {
    int dummyM = 0, dummyD = 0;
    ok = TryDecodeDate(fecha, y, dummyM, dummyD);
    m = std::atoi(s.substr(0, 2).c_str());
    d = std::atoi(s.substr(3, 2).c_str());
  }
  if (!ok || !TryEncodeDate(y, m, d, r)) ValorErroneo(semilla, campo, s, "no es una fecha");
  return r;
}

void AsignaValor(db::TField& f, const TFieldRow& campo, const TSeedTable& semilla,
                 const std::string& valor, TDateTime fecha) {
  if (valor.empty()) return;
  switch (campo.DataType) {
    case db::ftString:
      if (static_cast<int>(Utf8ToCp1252(valor).size()) > campo.Size)
        ValorErroneo(semilla, campo, valor,
                     "no cabe en " + std::to_string(campo.Size) + " caracteres");
      f.SetAsString(valor);
      break;
    case db::ftMemo:
      f.SetAsString(valor);
      break;
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftAutoInc: {
      long v = 0;
      if (!LeeEntero(valor, v) || (campo.DataType == db::ftSmallint && (v < -32768 || v > 32767)))
        ValorErroneo(semilla, campo, valor, "no es un número entero válido");
      f.SetAsVariant(static_cast<int>(v));
      break;
    }
    case db::ftFloat:
    case db::ftCurrency: {
      char* end = nullptr;
      const double v = std::strtod(valor.c_str(), &end);
      if (*end != '\0') ValorErroneo(semilla, campo, valor, "no es un número");
      f.SetAsFloat(v);
      break;
    }
    case db::ftBoolean:
      if (valor != "true" && valor != "false")
        ValorErroneo(semilla, campo, valor, "no es true ni false");
      f.SetAsBoolean(valor == "true");
      break;
    case db::ftDate:
    case db::ftDateTime:
      f.SetAsDateTime(LeeFecha(semilla, campo, valor, fecha));
      break;
    default:
      ValorErroneo(semilla, campo, valor, "es de un tipo sin valores iniciales");
  }
}

}  // namespace

void CreaTablaEstructura(const std::string& carpeta, const TTableStructure& estructura) {
  auto t = TablaEn(carpeta, estructura.Name);
  if (t->Exists()) return;
  for (const TFieldRow& f : estructura.Fields)
    t->FieldDefs().Add(f.Name, f.DataType, f.Size, f.Required);
  for (const TIndexRow& i : estructura.Indexes) {
    // The hidden record identifier is the engine's own primary index.
    if (SameTextFold(i.Fields, "RecordID")) continue;
    t->IndexDefs().Add(i.Name, i.Fields, i.Options);
  }
  TTableCreateOptions options;
  options.Description = estructura.Name;
  t->CreateTable(options);
}

void CreaTablasEstructura(const std::string& carpeta, const std::vector<TTableStructure>& tablas) {
  for (const TTableStructure& t : tablas) CreaTablaEstructura(carpeta, t);
}

void CargaFilasSemilla(const std::string& carpeta, const TTableStructure& estructura,
                       const TSeedTable& semilla, TDateTime fecha) {
  std::vector<const TFieldRow*> campos;
  for (const std::string& c : semilla.Columns) {
    const TFieldRow* f = estructura.FindField(c);
    if (f == nullptr)
      throw std::runtime_error(semilla.FileName + ": la tabla " + estructura.Name +
                               " no tiene el campo " + c);
    campos.push_back(f);
  }
  auto t = TablaEn(carpeta, estructura.Name);
  t->Open();
  try {
    for (const std::vector<std::string>& fila : semilla.Rows) {
      t->Append();
      for (std::size_t i = 0; i < campos.size(); ++i)
        AsignaValor(*t->FieldByName(campos[i]->Name), *campos[i], semilla, fila[i], fecha);
      t->Post();
    }
  } catch (...) {
    if (t->State() == db::dsInsert) t->Cancel();
    t->Close();
    throw;
  }
  t->Close();
}

TDateTime DomingoDePascua(int ano) {
  const int a = ano % 19, b = ano / 100, c = ano % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int mes = (h + l - 7 * m + 114) / 31, dia = (h + l - 7 * m + 114) % 31 + 1;
  TDateTime r = 0;
  TryEncodeDate(ano, mes, dia, r);
  return r;
}

}  // namespace quarix::app
