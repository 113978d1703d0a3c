/*
 * Moves amortization rows between a generated vector, the editor's working dataset and the stored
 * one. Loading or generating replaces the working plan whole, and storing replaces the stored rows
 * from it. The functions move the cursors of the datasets they receive; loading, generating and
 * storing leave the working plan on its first row.
 */
#include "app/books/bienes/plan_bien.h"

#include <string>

#include "platform/db/field.h"

namespace quarix::app {

namespace {

// `Codigo` is left out because GrabaAmortizaciones sets it from its argument: the working rows may
// still carry 0.
const char* const kCopiados[] = {"Ano", "Dias", "Importe", "Acumulado", "Porcentaje", "D1T", "D2T",
                                 "D3T", "D4T",  "A1T",     "A2T",       "A3T",        "A4T"};

}  // namespace

void BorraCuadro(db::TDataSet& trabajo) {
  trabajo.First();
  while (!trabajo.IsEmpty()) trabajo.Delete();
}

void EscribeCuadro(db::TDataSet& trabajo, const std::vector<TFilaAmortizacion>& cuadro,
                   double codigo) {
  BorraCuadro(trabajo);
  for (const TFilaAmortizacion& f : cuadro) {
    trabajo.Append();
    trabajo.FieldByName("Codigo")->SetAsFloat(codigo);
    trabajo.FieldByName("Ano")->SetAsInteger(f.Ano);
    trabajo.FieldByName("Dias")->SetAsInteger(f.Dias);
    trabajo.FieldByName("Porcentaje")->SetAsFloat(f.Porcentaje);
    trabajo.FieldByName("Importe")->SetAsFloat(f.Importe);
    trabajo.FieldByName("Acumulado")->SetAsFloat(f.Acumulado);
    for (int q = 0; q < 4; ++q) {
      // The arrays count from 0 and the field names from 1: q = 0 fills D1T and A1T.
      const std::string n = std::to_string(q + 1);
      trabajo.FieldByName("D" + n + "T")->SetAsInteger(f.D[q]);
      trabajo.FieldByName("A" + n + "T")->SetAsFloat(f.A[q]);
    }
    trabajo.Post();
  }
  trabajo.First();
}

void CargaAmortizaciones(db::TDataSet& almacen, db::TDataSet& trabajo) {
  BorraCuadro(trabajo);
  for (almacen.First(); !almacen.Eof(); almacen.Next()) {
    trabajo.Append();
    for (int i = 0; i < trabajo.FieldCount(); ++i) {
      db::TField* destino = trabajo.Fields()[i];
      // Only data fields are written; one that the stored table lacks keeps what Append gave it.
      if (destino->FieldKind() != db::fkData) continue;
      if (db::TField* origen = almacen.FindField(destino->FieldName()))
        destino->SetAsVariant(origen->AsVariant());
    }
    trabajo.Post();
  }
  trabajo.First();
}

int GrabaAmortizaciones(db::TDataSet& almacen, db::TDataSet& trabajo, double codigo) {
  int borradas = 0;
  almacen.First();
  while (!almacen.IsEmpty()) {
    almacen.Delete();
    ++borradas;
  }
  for (trabajo.First(); !trabajo.Eof(); trabajo.Next()) {
    almacen.Append();
    almacen.FieldByName("Codigo")->SetAsFloat(codigo);
    for (const char* n : kCopiados)
      almacen.FieldByName(n)->SetAsVariant(trabajo.FieldByName(n)->AsVariant());
    almacen.Post();
  }
  trabajo.First();
  return borradas;
}

}  // namespace quarix::app

namespace quarix::app {

int BorraBien(db::TDataSet& bienes, db::TDataSet& amortizaciones) {
  // Read first, while the good is still current, because the loop compares every plan row with it.
  // For good 7 and plan rows of goods 7, 7 and 8, two rows go, the 8 stops the loop and 2 is
  // returned.
  const double codigo = bienes.FieldByName("Codigo")->AsFloat();
  int borradas = 0;
  amortizaciones.First();
  while (!amortizaciones.Eof() && !amortizaciones.IsEmpty() &&
         amortizaciones.FieldByName("Codigo")->AsFloat() == codigo) {
    amortizaciones.Delete();
    ++borradas;
  }
  bienes.Delete();
  return borradas;
}

}  // namespace quarix::app
