// The record files of model 347 from book F, checked byte by byte at the
// positions of the agency's designs: the three designs, the additional
// record, negative amounts, the street number and what stops the writing.
#include "app/taxes/mod347/registro_mod347.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/data/funciones_identidad.h"
#include "app/taxes/mod347/grabacion_mod347.h"
#include "app/taxes/support/linea_aeat.h"
#include "raiz_mod347.h"
#include "support/juez_nif.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
using prueba::CompruebaPosiciones;

// One expectation for CompruebaPosiciones, as "1-1 '1'". Positions count from 1 as in the agency's
// designs and both ends are included, so position 18 of a record is index 17 of its string.
std::string P(int desde, int hasta, const std::string& texto) {
  return std::to_string(desde) + "-" + std::to_string(hasta) + " '" + texto + "'";
}
// The text padded with blanks to the positions.
std::string R(int desde, int hasta, const std::string& texto) {
  // The width is counted in characters and not in bytes: UTF-8 continuation bytes, 10xxxxxx, are
  // skipped. "LOGROÑO" takes 8 bytes but 7 characters, so R(50, 61, "LOGROÑO") appends 12 - 7 = 5
  // blanks; counting bytes would leave it one short.
  std::string t = texto;
  int largo = 0;
  for (unsigned char c : t) largo += (c & 0xC0) != 0x80;
  // The text must fit in the range: a longer one makes the count negative, which the cast turns
  // into a huge size that append rejects by throwing.
  t.append(static_cast<std::size_t>(hasta - desde + 1 - largo), ' ');
  return P(desde, hasta, t);
}
// Blanks across the whole range, both ends included: B(121, 122) expects two of them.
std::string B(int desde, int hasta) { return P(desde, hasta, std::string(hasta - desde + 1, ' ')); }
// The same with zeros, for numeric fields that carry no value: Z(123, 135) expects thirteen.
std::string Z(int desde, int hasta) { return P(desde, hasta, std::string(hasta - desde + 1, '0')); }

// Drives the writing without the dialog. A test opens a year with AbreAno, fills mod347 either
// through Calcula, from book F's rows, or by hand with AnadeMod347, and then goes through Graba
// when a file must come out, or through Grabacion when it wants the refusal or the error itself.
class RegistroMod347Test : public prueba::RaizMod347 {
 protected:
  // Book F computed for the year and written into `fichero` and the year's
  // additional file; the lines of both (each checked for its CR LF).
  bool Graba(const std::string& fichero, std::vector<std::string>* lineas,
             std::vector<std::string>* adicional = nullptr) {
    auto mod347 = Tabla("mod347");
    // Company, year, rows and currency are taken afresh at each call, so a change made with
    // Empresa or AnadeMod347 beforehand is seen by the next writing.
    const TGrabacionMod347 g(EmpresaMod347(*dm), dm->EjercicioActivo, LeeDeclaracion347(*mod347),
                             dm->MonedaEjercicio);
    // The same order a caller has to keep: ask Impedimento first, and write when it is empty.
    EXPECT_EQ(g.Impedimento(), "");
    // The date is fixed whatever the year under test, and comes out as 20120220 in the additional
    // record. On failure the output vectors stay untouched, so callers assert the result before
    // reading them.
    if (!g.Escribe(fichero, Adicional(), prueba::Fecha(2012, 2, 20))) return false;
    std::string error;
    *lineas = prueba::LineasAEAT(prueba::Lee(fichero), &error);
    // LineasAEAT reports a bad line ending through `error`; the lines alone would not show it.
    EXPECT_EQ(error, "");
    if (adicional) {
      *adicional = prueba::LineasAEAT(prueba::Lee(Adicional()), &error);
      EXPECT_EQ(error, "");
    }
    return true;
  }
  // The writing of the open company's mod347 rows for `ano`, in euros.
  TGrabacionMod347 Grabacion(const std::string& ano) {
    // The table component is gone when this returns, so the result must work on what
    // LeeDeclaracion347 has already read. `ano` is independent of the open year, which lets a test
    // judge the same rows under the rules of several years.
    auto mod347 = Tabla("mod347");
    return TGrabacionMod347(EmpresaMod347(*dm), ano, LeeDeclaracion347(*mod347), "EUR");
  }
  std::string Fichero() const { return folder.path() + "/Modelo347.TXT"; }
  std::string Adicional() const { return dm->RutaAEAT + "/Adicional.Txt"; }
  void SetUp() override {
    RaizMod347::SetUp();
    // A message box without a scripted answer becomes a failure that quotes it, so the tests also
    // prove that the writer opens none of its own.
    script.on_unscripted = [](const QString& c, const QString& t) {
      ADD_FAILURE() << "Unanswered: " << c.toStdString() << " | " << t.toStdString();
    };
  }
};

TEST_F(RegistroMod347Test, ThirdDesignOf2011WithItsAdditionalRecord) {
  AbreAno(2011);
  fs::create_directories(dm->RutaAEAT);
  Calcula();
  std::vector<std::string> l, a;
  ASSERT_TRUE(Graba(Fichero(), &l, &a));
  // Three records, the declarant's and two declared persons', of 500 bytes plus CR LF: 3 x 502 =
  // 1506. The names with Ñ do not lengthen them, so it takes one byte in the file.
  EXPECT_EQ(prueba::Lee(Fichero()).size(), 1506u);
  ASSERT_EQ(l.size(), 3u);
  for (const std::string& linea : l) EXPECT_EQ(linea.size(), 500u);
  // The total, 6959.06, is 3006.06 + 3953.00, written in cents after a blank sign. Two persons are
  // counted and not three: 40000002 adds up to exactly 3005.06, and an amount has to exceed the
  // minimum to be declared.
  EXPECT_EQ(CompruebaPosiciones(
                l[0], {P(1, 1, "1"), P(2, 4, "347"), P(5, 8, "2011"), P(9, 17, "12345678Z"),
                       R(18, 57, "ANA PEÑA RUIZ"), P(58, 58, "P"), R(59, 67, "941123456"),
                       R(68, 107, "ANA PEÑA RUIZ"), P(108, 120, "3470000000000"), B(121, 122),
                       Z(123, 135), P(136, 144, "000000002"), P(145, 160, " 000000000695906"),
                       Z(161, 169), Z(170, 184), B(185, 500)}),
            "");
  // An amount of this design that is zero: a blank for the sign, then fifteen digits.
  const std::string cero = " 000000000000000";
  // The quarters start at 136, 168, 200 and 232, each followed by another amount that is zero
  // here. The first holds 1200.00 + 216.00 = 1416.00 and the second 1347.51 + 242.55 = 1590.06,
  // VAT included. Names are written in capitals and lose their accents but keep the Ñ, hence
  // ÑANDU. Positions 77-78 are the first two digits of the postal code 26002.
  EXPECT_EQ(CompruebaPosiciones(l[1], {P(1, 1, "2"),
                                       P(2, 4, "347"),
                                       P(5, 8, "2011"),
                                       P(9, 17, "12345678Z"),
                                       P(18, 26, "B26123455"),
                                       B(27, 35),
                                       R(36, 75, "SUMINISTROS ÑANDU, S.L."),
                                       P(76, 76, "D"),
                                       P(77, 78, "26"),
                                       B(79, 81),
                                       P(82, 82, "A"),
                                       P(83, 98, " 000000000300606"),
                                       B(99, 100),
                                       Z(101, 115),
                                       P(116, 131, cero),
                                       P(132, 135, "0000"),
                                       P(136, 151, " 000000000141600"),
                                       P(152, 167, cero),
                                       P(168, 183, " 000000000159006"),
                                       P(184, 199, cero),
                                       P(200, 215, cero),
                                       P(216, 231, cero),
                                       P(232, 247, cero),
                                       P(248, 263, cero),
                                       B(264, 500)}),
            "");
  // 3953.00 is 2537.00 of the first quarter plus 1416.00 of the third. Invoice F-3 also falls in
  // the third quarter, but it carries a withholding and its 1180.00 are left out; with them
  // positions 200-215 would read 259600.
  EXPECT_EQ(
      CompruebaPosiciones(l[2], {P(1, 17, "2347201112345678Z"), P(18, 26, "51234567C"), B(27, 35),
                                 R(36, 75, "JOSE GARCIA"), P(76, 78, "D28"), P(82, 82, "B"),
                                 P(83, 98, " 000000000395300"), P(136, 151, " 000000000253700"),
                                 P(168, 183, cero), P(200, 215, " 000000000141600"),
                                 P(216, 231, cero), P(232, 247, cero), B(264, 500)}),
      "");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].size(), 151u);
  // The company's ADMON, 26600, is split into 26 and 600, and its street number 12 is filled with
  // zeros up to five digits.
  EXPECT_EQ(
      CompruebaPosiciones(
          a[0], {P(1, 8, "13472011"), P(9, 17, "12345678Z"), P(18, 19, "26"), P(20, 22, "600"),
                 P(23, 24, "CL"), R(25, 44, "MAYOR"), P(45, 49, "00012"), R(50, 61, "LOGROÑO"),
                 P(62, 63, "26"), P(64, 68, "26001"), P(69, 76, "20120220"),
                 R(77, 106, "ANA PEÑA RUIZ"), R(107, 131, "TITULAR"), B(132, 151)}),
      "");
  // One line of 151 bytes and its CR LF.
  EXPECT_EQ(prueba::Lee(Adicional()).size(), 153u);
}

TEST_F(RegistroMod347Test, SecondDesignOf2009And2010AndFirstDesignOf2007) {
  // What sets the designs apart. Up to 2010 an amount takes 15 positions without a separate sign,
  // so the field after the declarant's total starts at 160 and not at 161. 2010 differs from 2009
  // in positions 130-133, zeros instead of blanks. 2007 has records of 250 bytes and a T at
  // position 58, where the later years have a P.
  struct {
    int ano;
    std::size_t largo;
    std::vector<std::string> declarante, declarado;
  } casos[] = {
      {2009,
       500,
       {P(58, 58, "P"), P(108, 120, "3470000000000"), P(136, 144, "000000002"),
        P(145, 159, "000000000695906"), Z(160, 168), Z(169, 183), B(184, 500)},
       {R(36, 75, "SUMINISTROS ÑANDU, S.L."), P(82, 82, "A"), P(83, 97, "000000000300606"),
        B(98, 99), Z(100, 114), Z(115, 129), B(130, 133), B(134, 500)}},
      {2010,
       500,
       {P(58, 58, "P"), P(108, 120, "3470000000000")},
       {P(83, 97, "000000000300606"), Z(100, 114), Z(115, 129), P(130, 133, "0000"), B(134, 500)}},
      {2007,
       250,
       {P(58, 58, "T"), P(108, 120, "3470000000000"), P(136, 144, "000000002"),
        P(145, 159, "000000000695906"), Z(160, 168), Z(169, 183), B(184, 250)},
       {P(77, 78, "26"), B(79, 81), P(82, 82, "A"), P(83, 97, "000000000300606"), B(98, 250)}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ano);
    // Each turn opens another year of the same company: AbreAno edits the company's row when it
    // already exists instead of creating it again.
    AbreAno(c.ano);
    fs::create_directories(dm->RutaAEAT);
    Calcula();
    std::vector<std::string> l, a;
    ASSERT_TRUE(Graba(Fichero(), &l, &a));
    ASSERT_EQ(l.size(), 3u);
    for (const std::string& linea : l) EXPECT_EQ(linea.size(), c.largo);
    EXPECT_EQ(CompruebaPosiciones(l[0], c.declarante), "");
    EXPECT_EQ(CompruebaPosiciones(l[1], c.declarado), "");
    EXPECT_EQ(CompruebaPosiciones(l[2], {P(82, 82, "B")}), "");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].size(), 151u);
    EXPECT_EQ(CompruebaPosiciones(a[0], {P(1, 8, "1347" + std::to_string(c.ano))}), "");
  }
}

TEST_F(RegistroMod347Test, ANegativeAmountCarriesItsNInEveryDesign) {
  // -4000.00 is 400000 cents. Up to 2010 the N takes the place of the first of the 15 digits,
  // leaving 14 for the amount; in 2011 it has a position of its own before all 15, so the field
  // ends at 98 instead of 97.
  struct {
    int ano;
    std::string importe;
    int desde, hasta;
  } casos[] = {{2007, "N00000000400000", 83, 97},
               {2009, "N00000000400000", 83, 97},
               {2011, "N000000000400000", 83, 98}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ano);
    AbreAno(c.ano, false);
    fs::create_directories(dm->RutaAEAT);
    VaciaMod347();
    // A year of more credit notes than invoices, and an empty postal code.
    AnadeMod347("43000001", "JOSÉ GARCÍA", "51234567C", "", 'B', -4000, {0, -4000, 0, 0});
    std::vector<std::string> l;
    ASSERT_TRUE(Graba(Fichero(), &l));
    ASSERT_EQ(l.size(), 2u);
    // Without a postal code the province stays blank rather than becoming zeros.
    EXPECT_EQ(CompruebaPosiciones(l[1], {B(77, 78), P(c.desde, c.hasta, c.importe)}), "");
    EXPECT_EQ(CompruebaPosiciones(l[0], {P(136, 144, "000000001")}), "");
    // Of the three years tried, 2011 is the one with quarters: the -4000 given for the second one
    // appears at 168-183. The two results are joined so that a mismatch in either fails the check.
    if (c.ano == 2011) {
      EXPECT_EQ(CompruebaPosiciones(l[0], {P(145, 160, "N000000000400000")}) +
                    CompruebaPosiciones(l[1], {P(168, 183, "N000000000400000")}),
                "");
    }
  }
}

TEST_F(RegistroMod347Test, TheStreetNumberIsCheckedBeforeAnyFileIsWritten) {
  // An empty text and the usual ways of writing "no number" give 0, a valid answer. nullopt is
  // kept for texts that cannot be written as a number, so callers must tell it apart from 0.
  EXPECT_EQ(NumeroCalleMod347("12"), 12);
  EXPECT_EQ(NumeroCalleMod347(" 7 "), 7);
  EXPECT_EQ(NumeroCalleMod347(""), 0);
  EXPECT_EQ(NumeroCalleMod347("S/N"), 0);
  EXPECT_EQ(NumeroCalleMod347("s/n"), 0);
  EXPECT_EQ(NumeroCalleMod347("sn"), 0);
  EXPECT_EQ(NumeroCalleMod347("12B"), std::nullopt);
  EXPECT_EQ(NumeroCalleMod347("-3"), std::nullopt);

  AbreAno(2011);
  fs::create_directories(dm->RutaAEAT);
  Calcula();
  // "S/N" does not stop the year: the additional record carries five zeros.
  Empresa("NUMERO", "S/N");
  std::vector<std::string> l, a;
  ASSERT_TRUE(Graba(Fichero(), &l, &a));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(CompruebaPosiciones(a[0], {P(45, 49, "00000")}), "");

  Empresa("NUMERO", "12B");
  // The refusal comes from Impedimento, before Escribe is called, and quotes the text as the
  // company's row holds it.
  EXPECT_EQ(Grabacion("2011").Impedimento(), "'12B' no es un valor entero válido");
}

TEST_F(RegistroMod347Test, WhatStopsTheWriting) {
  AbreAno(2005, false);
  const auto impedimento = [&](const std::string& ano) { return Grabacion(ano).Impedimento(); };
  EXPECT_EQ(impedimento("2005"), "No se ha localizado ningún dato a declarar");
  // The 26 numbers get their right letter from LetraNIF; with a wrong one, 2006 would be refused
  // for the NIFs and could not come out empty.
  for (int i = 0; i < 26; ++i)
    AnadeMod347("4000" + std::to_string(1000 + i), "PROVEEDOR",
                std::to_string(26001000 + i) + LetraNIF(26001000 + i), "26001", 'A', 5000);
  // Paper took 25 persons; from 2006 the file takes them all.
  EXPECT_EQ(impedimento("2005"), "La presentación en soporte papel sólo admite 25 declarados");
  // These codes are not in the clients' table either and still pass, so a missing client is
  // recognised by the row itself.
  EXPECT_EQ(impedimento("2006"), "");
  // An empty name is what marks a code without client. Both rows lack the NIF too, yet the message
  // speaks of the codes: that check comes before the one for missing numbers.
  AnadeMod347("40000009", "", "", "", 'A', 4000);
  AnadeMod347("43000009", "", "", "", 'B', 4000);
  EXPECT_EQ(impedimento("2011"),
            "No existe en Clientes y Proveedores el código: 40000009, 43000009");
}

TEST_F(RegistroMod347Test, PartiesOrACompanyWithoutNIFAreNamedAndNothingIsWritten) {
  AbreAno(2011, false);
  fs::create_directories(dm->RutaAEAT);
  AnadeMod347("43000001", "JOSÉ GARCÍA", "51234567C", "28001", 'B', 5000);
  AnadeMod347("43000002", "LUISA PÉREZ", "", "28001", 'B', 6000);
  // A NIF made of blanks and separators counts as none.
  AnadeMod347("40000003", "TALLERES SL", " - ", "28001", 'A', 7000);
  const auto impedimento = [&] { return Grabacion("2011").Impedimento(); };
  EXPECT_EQ(impedimento(),
            "No tienen N.I.F. en Clientes y Proveedores: LUISA PÉREZ, TALLERES SL. Indíquelo "
            "antes de generar el modelo oficial.");
  // The two parties are still without a number, but the company's lack is reported alone: it is
  // checked before theirs.
  Empresa("NIF", "");
  EXPECT_EQ(impedimento(), std::string("La empresa ") + prueba::kEmpresaF +
                               " no tiene N.I.F. y la A.E.A.T. no admite el modelo sin él: "
                               "indíquelo en General...Empresa antes de generar el modelo "
                               "oficial.");
}

TEST_F(RegistroMod347Test, ANIFKeptWithASeparatorKeepsItsControlLetter) {
  AbreAno(2011, false);
  fs::create_directories(dm->RutaAEAT);
  // As kept, the number has ten characters; cutting it to the field's nine would leave "12345678-"
  // and lose the letter. The separator is dropped and the letter capitalised before it reaches the
  // record.
  Empresa("NIF", "12345678-z");
  AnadeMod347("43000001", "JOSÉ GARCÍA", "51234567-c", "28001", 'B', 5000);
  std::vector<std::string> l;
  ASSERT_TRUE(Graba(Fichero(), &l));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(CompruebaPosiciones(l[0], {P(9, 17, "12345678Z")}), "");
  EXPECT_EQ(CompruebaPosiciones(l[1], {P(9, 17, "12345678Z"), P(18, 26, "51234567C")}), "");
}

// Spanish numbers whose check character is wrong are refused as the agency
// refuses them, each party's and the company's named; a foreign number is
// not judged by the Spanish rule, but one longer than the record's field is
// named after them rather than cut. Should the writing be reached all the
// same, it names the wrong Spanish number first and writes nothing.
TEST_F(RegistroMod347Test, WrongNIFsAreNamedAndNothingIsWritten) {
  AbreAno(2011, false);
  fs::create_directories(dm->RutaAEAT);
  // Eleven characters for a field of nine. It is the first row added but the last one named, after
  // the wrong Spanish numbers.
  AnadeMod347("40000003", "LIEFERANT VIER GMBH", "DE987654321", "", 'A', 7000);
  AnadeMod347("43000001", "JOSÉ GARCÍA", "51234567C", "28001", 'B', 5000);
  // The right digit is 4: in 5012345 the 2nd, 4th and 6th digits add 0 + 2 + 4 = 6, the others
  // doubled, with their digits summed, add 1 + 2 + 6 + 1 = 10, and 16 needs 4 to reach the next
  // ten.
  AnadeMod347("43000002", "COMERCIAL DOS SA", "A50123455", "28001", 'B', 6000);
  // 12345678 leaves 14 when divided by 23, and 14 stands for Z.
  AnadeMod347("43000004", "PABLO RUIZ", "12345678A", "28001", 'B', 4000);
  EXPECT_EQ(Grabacion("2011").Impedimento(),
            "El N.I.F. A50123455 de COMERCIAL DOS SA no es correcto: el dígito de control "
            "debería ser 4 (A50123454).\n"
            "El N.I.F. 12345678A de PABLO RUIZ no es correcto: la letra debería ser Z "
            "(12345678Z).\n"
            "El N.I.F. DE987654321 de LIEFERANT VIER GMBH no cabe en el modelo, que admite 9 "
            "caracteres.\n"
            "La A.E.A.T. no admite el modelo con ellos: corríjalos en Clientes y Proveedores antes "
            "de generar el modelo oficial.");
  // Escribe is called here in spite of the refusal. It checks the numbers again by itself, stops
  // at the first wrong one, and names the number without its party.
  const TResultadoAEAT r =
      Grabacion("2011").Escribe(Fichero(), Adicional(), prueba::Fecha(2012, 2, 20));
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error,
            "El N.I.F. A50123455 no es correcto: el dígito de control debería ser 4 (A50123454). "
            "La A.E.A.T. no admite el modelo con él: corríjalo antes de generar el modelo "
            "oficial.");
  EXPECT_FALSE(fs::exists(Fichero()));
  EXPECT_FALSE(fs::exists(Adicional()));

  // The parties' wrong numbers are still in mod347, yet this message must be the whole answer and
  // not one line among theirs.
  const QString aviso = prueba::NIFIncorrectoEmpresa(*dm);
  EXPECT_EQ(Grabacion("2011").Impedimento(), aviso.toStdString());
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
}

// Each party's NIF, typed in every shape, reaches the record as the number
// the public rule judges it; one that rule refuses stops the year naming it,
// and one longer than the field is refused rather than cut.
TEST_F(RegistroMod347Test, EachPartysNIFIsWrittenExactlyAsJudged) {
  AbreAno(2011, false);
  fs::create_directories(dm->RutaAEAT);
  std::vector<std::string> esperados, rechazados;
  int codigo = 0;
  // Texts are sorted by the judge of the tests and not by the code under test. Those refused wait
  // for the second half; those with no number left or over nine characters are skipped, since
  // either would stop the accepted year.
  for (const std::string& t : prueba::TextosNIF(347, 3)) {
    const prueba::TJuicioNIF j = prueba::JuezNIF(t);
    if (j.Numero.empty() || j.Numero.size() > 9 || j.Rechazado) {
      if (j.Rechazado) rechazados.push_back(t);
      continue;
    }
    // The counter runs on through both halves, so no two rows share a code.
    ++codigo;
    AnadeMod347(std::to_string(43100000 + codigo), "PARTE " + std::to_string(codigo), t, "28001",
                'B', 5000);
    esperados.push_back(j.Numero);
  }
  // Guards against an empty comparison: with few or no accepted texts the check below would pass
  // without proving anything.
  ASSERT_GT(esperados.size(), 40u);
  std::vector<std::string> l;
  ASSERT_TRUE(Graba(Fichero(), &l));
  std::vector<std::string> escritos;
  // Index 0 is the declarant's record. substr(17, 9) is positions 18-26, the declared person's
  // NIF.
  for (std::size_t i = 1; i < l.size(); ++i) escritos.push_back(l[i].substr(17, 9));
  // Shorter numbers are padded to the field's width. Both lists are then sorted because the order
  // of the records is not what is tested; repeated numbers still have to appear as many times as
  // they were added.
  for (std::string& e : esperados) e.resize(9, ' ');
  std::sort(esperados.begin(), esperados.end());
  std::sort(escritos.begin(), escritos.end());
  EXPECT_EQ(escritos, esperados);

  // The refused ones, added to the same year, are each named.
  ASSERT_GT(rechazados.size(), 20u);
  for (const std::string& t : rechazados) {
    ++codigo;
    AnadeMod347(std::to_string(43100000 + codigo), "PARTE " + std::to_string(codigo), t, "28001",
                'B', 5000);
  }
  const std::string impedimento = Grabacion("2011").Impedimento();
  for (const std::string& t : rechazados) {
    // The message names the text without its outer blanks but otherwise as typed, so only those
    // are removed before searching for it.
    std::string visto = t;
    visto.erase(0, visto.find_first_not_of(' '));
    visto.erase(visto.find_last_not_of(' ') + 1);
    EXPECT_NE(impedimento.find("El N.I.F. " + visto + " de PARTE "), std::string::npos) << t;
  }
}

TEST_F(RegistroMod347Test, AnOverflowWritesNeitherFileAndKeepsTheEarlierOnes) {
  AbreAno(2011, false);
  fs::create_directories(dm->RutaAEAT);
  // Earlier files that must survive the failure. Each temporary stream is closed at the end of its
  // statement, so the content is on disk before the writing starts.
  std::ofstream(Fichero(), std::ios::binary) << "ANTERIOR\r\n";
  std::ofstream(Adicional(), std::ios::binary) << "ADICIONAL ANTERIOR\r\n";
  VaciaMod347();
  // 2e13 euros are 2e15 cents, sixteen digits for a field of fifteen; the largest amount that fits
  // is 9,999,999,999,999.99.
  AnadeMod347("43000001", "JOSÉ GARCÍA", "51234567C", "28001", 'B', 2e13);
  const TResultadoAEAT r =
      Grabacion("2011").Escribe(Fichero(), Adicional(), prueba::Fecha(2012, 2, 20));
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error,
            "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.");
  // The writer shows nothing: the dialog shows the reason.
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
  // Both are compared whole: a failure in the declaration must not leave a new additional record
  // beside the old file, nor the reverse.
  EXPECT_EQ(prueba::Lee(Fichero()), "ANTERIOR\r\n");
  EXPECT_EQ(prueba::Lee(Adicional()), "ADICIONAL ANTERIOR\r\n");
  // No half-written file is left beside them.
  for (const std::string& carpeta : {folder.path(), dm->RutaAEAT})
    for (const auto& e : fs::directory_iterator(carpeta))
      EXPECT_EQ(e.path().filename().string().find(".nuevo"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace quarix::app
