/*
 * Rebuilds the table of model 347 from the book: it empties mod347, adds up each client's
 * purchases and sales, and stores the groups whose total exceeds the minimum. Totals are kept as
 * integers in TCentimos and become decimals in Importe when a row is stored. CalculaDatos collects
 * the groups in memory first and then Anade writes them, purchases before sales. The book is left
 * filtered and on index "CLIENTE".
 */
#include "app/taxes/mod347/calculo_mod347.h"

#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// The text upper-cased by the fixed case table, as the declared rows keep
// names and addresses.
std::string Mayusculas(const std::string& texto) {
  // The case table works on Cp1252 bytes, so the UTF-8 text is converted there and back.
  return Cp1252ToUtf8(UpperCase(Utf8ToCp1252(texto)));
}

}  // namespace

// In "PTA" the count is already in whole units: 12345 gives 12345 there and 123.45 in other
// currencies.
double TCalculoMod347::Importe(TCentimos c) const {
  return Moneda == "PTA" ? static_cast<double>(c) : static_cast<double>(c) / 100.0;
}

void TCalculoMod347::CalculaDatos(TDM& dm, TQuarixTable& diario, TQuarixTable& clientes,
                                  TQuarixTable& mod347, double minimo) {
  PersonasA = PersonasB = 0;
  TotalA = TotalB = 0;
  CodigosSinCliente.clear();
  const TCentimos minimoCts = Centimos(minimo, Moneda);

  mod347.DisableControls();
  try {
    // Delete leaves the next row current, so the loop advances without Next.
    mod347.First();
    while (!mod347.Eof()) mod347.Delete();
  } catch (...) {
    mod347.EnableControls();
    throw;
  }

  // Purchases and sales in one walk of the book by client code: the groups
  // of each key are kept apart and stored key A first, as two walks with one
  // filter each would store them.
  diario.DisableControls();
  std::vector<TGrupo> compras, ventas;
  try {
    // The grouping below depends on this order: it compares each code with the previous one, so a
    // client's rows must be adjacent.
    diario.SetIndexName("CLIENTE");
    diario.SetFilter("CLIENTE>'0' AND (Tipo='G' OR Tipo='B' OR Tipo='I')");
    diario.SetFilteredProperty(true);
    dm.EstableceFiltroActividad(diario);
    diario.SetFilteredProperty(true);
    diario.First();

    db::TField* fCliente = diario.FieldByName("Cliente");
    db::TField* fTipo = diario.FieldByName("Tipo");
    db::TField* fFecha = diario.FieldByName("Fecha");
    db::TField* fRetencion = diario.FieldByName("CuotaRetencion");
    std::array<db::TField*, 9> fImporte{};
    for (int l = 0; l < 3; ++l) {
      const std::string n = std::to_string(l + 1);
      fImporte[3 * l] = diario.FieldByName("Base" + n);
      fImporte[3 * l + 1] = diario.FieldByName("CuotaIVA" + n);
      fImporte[3 * l + 2] = diario.FieldByName("CuotaRE" + n);
    }

    TGrupo a, b;
    // The total must be above the minimum; one equal to it is not declared. Purchases and sales
    // are tested separately, so a client may appear in both lists, in one or in neither.
    const auto cierra = [&] {
      if (a.total > minimoCts) compras.push_back(a);
      if (b.total > minimoCts) ventas.push_back(b);
    };
    bool hay = false;
    while (!diario.Eof()) {
      const std::string codigo = fCliente->AsString();
      // A new code closes the previous pair and starts another; hay keeps the first row from
      // closing a group that does not exist.
      if (!hay || codigo != a.codigo) {
        if (hay) cierra();
        a = TGrupo{codigo};
        b = TGrupo{codigo};
        hay = true;
      }
      // Professionals' and rents' rows carry a withholding and are declared
      // on their own models.
      if (Centimos(fRetencion->AsCurrency().scaled, Moneda) == 0) {
        TCurrency suma = 0;
        // The nine amounts are added first and converted once, so that separate conversions cannot
        // shift the sum. In euros, a base of 1000.00 with 210.00 of VAT counts 121000.
        for (db::TField* f : fImporte) suma += f->AsCurrency().scaled;
        const TCentimos importe = Centimos(suma, Moneda);
        const std::string tipo = fTipo->AsString();
        TGrupo& g = tipo == "I" ? b : a;
        const int q = TrimestreDeFecha(fFecha->AsDateTime());
        g.total += importe;
        if (q >= 1 && q <= 4) g.trimestres[q - 1] += importe;
      }
      diario.Next();
    }
    // No change of code follows the last client, so its groups are closed here; with no rows there
    // is nothing to close.
    if (hay) cierra();
  } catch (...) {
    diario.EnableControls();
    mod347.EnableControls();
    throw;
  }
  diario.EnableControls();

  try {
    for (const TGrupo& g : compras) {
      Anade(clientes, mod347, g, 'A');
      ++PersonasA;
      TotalA += g.total;
    }
    for (const TGrupo& g : ventas) {
      Anade(clientes, mod347, g, 'B');
      ++PersonasB;
      TotalB += g.total;
    }
  } catch (...) {
    mod347.EnableControls();
    throw;
  }
  mod347.EnableControls();
  mod347.First();
}

void TCalculoMod347::Anade(TQuarixTable& clientes, TQuarixTable& mod347, const TGrupo& g,
                           char clave) {
  // A code without its client row keeps its own identity empty rather than
  // taking whichever client the table stood on.
  const bool existe = clientes.FindKey({db::Variant(g.codigo)});
  const auto cliente = [&](const char* campo) {
    return existe ? clientes.FieldByName(campo)->AsString() : std::string();
  };
  // A code missing from clientes is noted once per stored row, so twice if it has both purchases
  // and sales.
  if (!existe) CodigosSinCliente.push_back(g.codigo);
  mod347.Append();
  mod347.FieldByName("CODIGO")->SetAsString(g.codigo);
  mod347.FieldByName("NOMBRE")->SetAsString(Mayusculas(cliente("NOMBRE")));
  mod347.FieldByName("NIF")->SetAsString(cliente("NIF"));
  mod347.FieldByName("DOMICILIO")->SetAsString(Mayusculas(cliente("DIRECCION")));
  mod347.FieldByName("POBLACION")->SetAsString(Mayusculas(cliente("LOCALIDAD")));
  mod347.FieldByName("PROVINCIA")->SetAsString(Mayusculas(cliente("PROVINCIA")));
  mod347.FieldByName("CODPOST")->SetAsString(cliente("CODPOST"));
  mod347.FieldByName("TELEFONO")->SetAsString(cliente("TELEMPRESA"));
  mod347.FieldByName("FAX")->SetAsString(cliente("FAX"));
  mod347.FieldByName("CLAVE")->SetAsString(std::string(1, clave));
  mod347.FieldByName("IMPORTE")->SetAsFloat(Importe(g.total));
  for (const char* campo : {"SEGURO", "ALQUILER", "RPTE"})
    mod347.FieldByName(campo)->SetAsString(" ");
  for (int q = 0; q < 4; ++q)
    mod347.FieldByName("T" + std::to_string(q + 1))->SetAsFloat(Importe(g.trimestres[q]));
  mod347.Post();
}

}  // namespace quarix::app
