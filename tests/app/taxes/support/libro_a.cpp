/*
 * Builds a company with one fiscal year in the data module and feeds it the entries of a text
 * book. CargaLibroA runs the two halves in order: CreaEmpresaLibroA leaves the company open on the
 * requested year, and CargaApuntes then loads the text that TextoLibroA returns. The order matters
 * because the entries go into the open year and its clients and suppliers.
 */
#include "tests/app/taxes/support/libro_a.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app::prueba {

bool CreaEmpresaLibroA(TDM& dm, int ano) {
  TQuarixTable& e = dm.Empresas;
  // A second year of the same company.
  const bool existe = e.FindKey({db::Variant(std::string(kEmpresaLibroA))});
  if (!existe && !dm.CreaEmpresa(kEmpresaLibroA)) return false;
  // FindKey has left the table on the existing row, so Edit rewrites it; a new company gets a
  // fresh row instead.
  if (existe)
    e.Edit();
  else
    e.Append();
  e.FieldByName("NOMBRE")->SetAsString(kEmpresaLibroA);
  e.FieldByName("NIF")->SetAsString("12345678Z");
  e.FieldByName("REGIMENFISCAL")->SetAsVariant(0);
  e.FieldByName("ACTIVIDAD")->SetAsVariant(0);
  e.FieldByName("NIVEL")->SetAsVariant(5);
  e.FieldByName("SEGURIDAD")->SetAsVariant(0);
  e.FieldByName("SIGLAVIA")->SetAsString("CL");
  e.FieldByName("DOMICILIO")->SetAsString("PORTALES");
  e.FieldByName("NUMERO")->SetAsString("12");
  e.FieldByName("LOCALIDAD")->SetAsString("Logroño");
  e.FieldByName("PROVINCIA")->SetAsString("LA RIOJA");
  e.FieldByName("CODPOST")->SetAsString("26001");
  e.FieldByName("IAE1")->SetAsString("011");
  e.FieldByName("FormaPago")->SetAsVariant(1);
  e.FieldByName("DevComp")->SetAsVariant(0);
  e.FieldByName("CCCPago")->SetAsString("1234-5678-06-1234567890");
  e.FieldByName("IBANPagos")->SetAsString("ES68");
  e.FieldByName("CCCCobro")->SetAsString("0049-1500-01-2810123456");
  e.FieldByName("IBANCobros")->SetAsString("ES77");
  e.Post();
  TDateTime inicio = 0, fin = 0;
  TryEncodeDate(ano, 1, 1, inicio);
  TryEncodeDate(ano, 12, 31, fin);
  if (!dm.CreaEjercicio(kEmpresaLibroA, ano, "EUR", inicio, fin, false)) return false;
  // Creating a year reopens whatever company was open.
  dm.CierraEmpresa();
  if (!dm.AbreEmpresa(kEmpresaLibroA, std::to_string(ano))) return false;
  // These go into the year just opened. Codes starting with 43 are clients and those starting with
  // 40 suppliers, both added through AnadeCliente.
  AnadeCliente(dm, "43000001", "CLIENTE UNO SL", "B26000001");
  AnadeCliente(dm, "43000002", "COMERCIAL DOS SA", "A26000002");
  AnadeCliente(dm, "43000003", "KUNDE DREI GMBH", "DE123456789");
  AnadeCliente(dm, "40000001", "SUMINISTROS NORTE SL", "B26000003");
  AnadeCliente(dm, "40000002", "INFORMÁTICA RIOJA SL", "B26000004");
  AnadeCliente(dm, "40000003", "LIEFERANT VIER GMBH", "DE987654321");
  return true;
}

std::string TextoLibroA(int ano) {
  const std::string ruta = std::string(QUINTARAL_LIBROS_IMPUESTOS) + "/libro_a.txt";
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw std::runtime_error("No se puede abrir el libro A: " + ruta);
  std::string texto{std::istreambuf_iterator<char>(f), {}};
  // The slash and the blank tie the match to the end of a date: with ano 2025, "15/03/2012 "
  // becomes "15/03/2025 ", while a 2012 inside an amount stays.
  const std::string desde = "/2012 ", hasta = "/" + std::to_string(ano) + " ";
  // The search resumes at p + 1 because with ano 2012 the new text equals the old one, and
  // starting again at p would find it for ever.
  for (size_t p = texto.find(desde); p != std::string::npos; p = texto.find(desde, p + 1))
    texto.replace(p, desde.size(), hasta);
  return texto;
}

int CargaLibroA(TDM& dm, int ano) {
  if (!CreaEmpresaLibroA(dm, ano))
    throw std::runtime_error("No se ha creado la empresa del libro A");
  return CargaApuntes(dm, TextoLibroA(ano));
}

}  // namespace quarix::app::prueba
