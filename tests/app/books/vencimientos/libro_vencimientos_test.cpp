// The due-dates book: one line per due slot, the pages and their filters,
// the state written back into exactly one slot, the refusal of a stale
// line, the ordering by column and how the grid looks.
#include "app/books/vencimientos/libro_vencimientos.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <vector>

#include "app/books/vencimientos/form_estado.h"
#include "app/books/vencimientos/form_vencimientos.h"
#include "app/data/centimos.h"
#include "engine/core/child_process.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/message_box.h"
#include "support/capturas.h"
#include "tests/app/books/vencimientos/vencimientos_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

const QString kCambiado = QStringLiteral(
    "El apunte ya no existe o ha cambiado desde que se abrió el libro de vencimientos. Vuelva a "
    "abrir el libro.");

class LibroVencimientos : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    AnadeClientesEjemplo(*dm);
  }

  // The rows of the grid of a page: due date, name, amount, state, state date.
  static std::vector<QStringList> Filas(TDBGrid* g) {
    std::vector<QStringList> r;
    for (int i = 0; i < g->RowCount(); ++i) {
      QStringList fila;
      for (int c = 0; c < 5; ++c) fila << g->CellText(i, c);
      r.push_back(fila);
    }
    return r;
  }

  // The book in the session the load uses, ordered as the window orders it.
  void DiarioPorTipoFecha(TQuarixTable& t) {
    t.SetSessionName(dm->Diario.SessionName());
    t.SetDatabaseName(dm->Diario.DatabaseName());
    t.SetTableName("Diario");
    t.SetIndexName("TipoFecha");
  }

  // The stored row of the book with that invoice number.
  TValoresApunte Apunte(const std::string& factura) {
    TQuarixTable d;
    d.SetDatabaseName(dm->RutaEmpresa);
    d.SetTableName("Diario");
    d.Open();
    for (d.First(); !d.Eof(); d.Next())
      if (d.FieldByName("Factura")->AsString() == factura) return LeeApunte(d);
    ADD_FAILURE() << "no row " << factura;
    return {};
  }

  // Entries whose values try the load's copies: text with accents cut to
  // the line's size in characters, trailing blanks, empty states and dates,
  // a client without a name, negative amounts, amounts with cents or
  // further decimals to the ten-thousandth around the rounding bound.
  void AnadeApuntesDeBorde() {
    AnadeCliente(*dm, "43000009", "ÑANDÚ CONSTRUCCIONES Y REFORMAS ÁGUILA SL");
    TValoresApunte largo =
        ConVencimientos(Ingreso(Fecha(2024, 6, 3), "43000009", "Fáctura-ñ-12345", 200, 0),
                        {{Fecha(2024, 7, 3), 12.34},
                         {0, -5.5},
                         {Fecha(2024, 7, 5), 0.004},
                         {Fecha(2024, 7, 6), 0.005},
                         {Fecha(2024, 7, 7), 100 - 64.40}});
    largo.Estado[1].clear();
    largo.Estado[4] = "Cobrado";
    largo.FechaE[4] = Fecha(2024, 7, 8);
    TValoresApunte blancos = ConVencimientos(
        Gasto(Fecha(2024, 6, 4), "49999999", "CO", "R-2  ", 10, 0), {{Fecha(2024, 8, 1), -0.006}});
    blancos.Total = 10.123456;
    AnadeApuntes(*dm, {largo, blancos});
  }

  // Moves the book to the line of that due date on the shown page.
  void VeA(TFormVencimientos& w, TDateTime vencimiento) {
    TQuarixTable& l = w.Lineas();
    for (l.First(); !l.Eof(); l.Next())
      if (!l.FieldByName("Vencimiento")->IsNull() &&
          l.FieldByName("Vencimiento")->AsDateTime() == vencimiento)
        return;
    FAIL() << "no line due on " << vencimiento;
  }

  // Marks the current line through the state window: item of " Estado "
  // and the date typed into "Fecha:".
  void Marca(TFormVencimientos& w, int estado, const QString& fecha) {
    script.AnswerDialog(QStringLiteral("Estado de Cobro"), [=](TForm& f) {
      auto& e = dynamic_cast<TFormEstado&>(f);
      Click(e.Estado()->Button(estado));
      QLineEdit* edit = e.Fecha()->Edit();
      edit->selectAll();
      TypeText(edit, fecha);
      GrabToPng(&f, RutaCaptura(QStringLiteral("estado_cobro.png")));
      Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
    });
    w.Estado();
  }
};

TEST_F(LibroVencimientos, EachSlotIsALineOnThePagesOfItsKind) {
  std::vector<TValoresApunte> apuntes = ApuntesBasicos();
  // A slot with an amount and no due date.
  apuntes.push_back(
      ConVencimientos(Ingreso(Fecha(2024, 3, 1), "43000002", "F-2", 10, 0), {{0, 10}}));
  AnadeApuntes(*dm, apuntes);
  TFormVencimientos w;
  EXPECT_EQ(w.Caption(), QStringLiteral("Vencimientos de Facturas EMITIDAS"));
  const auto emitidas = Filas(w.Rejilla(0));
  ASSERT_EQ(emitidas.size(), 4u);
  EXPECT_EQ(emitidas[0][0], "");
  EXPECT_TRUE(emitidas[0][1].startsWith("BETA")) << emitidas[0][1].toStdString();
  EXPECT_EQ(emitidas[0][2], "10,00");
  const QString alfa = emitidas[1][1];
  EXPECT_TRUE(alfa.startsWith("ALFA")) << alfa.toStdString();
  EXPECT_EQ(emitidas[1], (QStringList{"14/02/24", alfa, "33,33", "Pendiente", ""}));
  EXPECT_EQ(emitidas[2], (QStringList{"15/03/24", alfa, "33,33", "Pendiente", ""}));
  EXPECT_EQ(emitidas[3], (QStringList{"14/04/24", alfa, "33,34", "Pendiente", ""}));
  std::vector<int> ordenes;
  TQuarixTable& l = w.Lineas();
  for (l.First(); !l.Eof(); l.Next())
    if (l.FieldByName("Factura")->AsString() == "F-1")
      ordenes.push_back(l.FieldByName("Orden")->AsInteger());
  EXPECT_EQ(ordenes, (std::vector<int>{1, 2, 3}));

  w.CambiaPagina(1);
  EXPECT_EQ(w.Caption(), QStringLiteral("Vencimientos de Facturas RECIBIDAS"));
  ASSERT_EQ(w.Rejilla(1)->RowCount(), 1);
  EXPECT_EQ(w.Rejilla(1)->CellText(0, 0), "19/02/24");
  EXPECT_EQ(w.Rejilla(1)->model()->headerData(1, Qt::Horizontal).toString(), "Proveedor");
  w.CambiaPagina(2);
  EXPECT_EQ(w.Caption(), QStringLiteral("Vencimientos de Facturas EMITIDAS y RECIBIDAS"));
  // The investment shows only here.
  const auto todas = Filas(w.Rejilla(2));
  ASSERT_EQ(todas.size(), 6u);
  EXPECT_EQ(todas[3][0], "01/03/24");
  EXPECT_EQ(todas[3][2], "80,00");
}

TEST_F(LibroVencimientos, TheStateGoesIntoItsSlotAndNothingElse) {
  AnadeApuntes(*dm, ApuntesBasicos());
  const TValoresApunte antes = Apunte("F-1");
  TFormVencimientos w;
  VeA(w, Fecha(2024, 3, 15));
  Marca(w, 1, QStringLiteral("20/03/2024"));
  EXPECT_EQ(w.Lineas().State(), db::dsBrowse);
  EXPECT_EQ(w.Lineas().FieldByName("Estado")->AsString(), "Cobrado");

  TValoresApunte esperado = antes;
  esperado.Estado[1] = "Cobrado";
  esperado.FechaE[1] = Fecha(2024, 3, 20);
  const TValoresApunte despues = Apunte("F-1");
  EXPECT_EQ(despues.Estado, esperado.Estado);
  EXPECT_EQ(despues.FechaE, esperado.FechaE);
  EXPECT_EQ(despues.FechaV, esperado.FechaV);
  EXPECT_EQ(despues.Importe, esperado.Importe);
  EXPECT_EQ(despues.Total, esperado.Total);
  EXPECT_EQ(despues.Cliente, esperado.Cliente);
  EXPECT_EQ(despues.Fecha, esperado.Fecha);
  EXPECT_EQ(despues.Base, esperado.Base);

  // An expense's collected slot is a payment in the book, stored as
  // "Cobrado"; with no date typed the state date is today's.
  w.CambiaPagina(1);
  script.AnswerDialog(QStringLiteral("Estado de Cobro"), [](TForm& f) {
    auto& e = dynamic_cast<TFormEstado&>(f);
    EXPECT_EQ(e.Fecha()->Date(), Fecha(2024, 5, 17));
    Click(e.Estado()->Button(1));
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  w.Estado();
  EXPECT_EQ(w.Rejilla(1)->CellText(0, 3), "Pagado");
  EXPECT_EQ(Apunte("R-1").Estado[0], "Cobrado");
  EXPECT_EQ(Apunte("R-1").FechaE[0], Fecha(2024, 5, 17));

  // Back to pending: the state date stays.
  w.CambiaPagina(0);
  VeA(w, Fecha(2024, 3, 15));
  script.AnswerDialog(QStringLiteral("Estado de Cobro"), [](TForm& f) {
    Click(dynamic_cast<TFormEstado&>(f).Estado()->Button(0));
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  w.Estado();
  EXPECT_EQ(Apunte("F-1").Estado[1], "Pendiente");
  EXPECT_EQ(Apunte("F-1").FechaE[1], Fecha(2024, 3, 20));
}

TEST_F(LibroVencimientos, CancelAndTheTitleBarDropTheChange) {
  AnadeApuntes(*dm, ApuntesBasicos());
  TFormVencimientos w;
  VeA(w, Fecha(2024, 2, 14));
  for (const bool boton : {true, false}) {
    script.AnswerDialog(QStringLiteral("Estado de Cobro"), [boton](TForm& f) {
      Click(dynamic_cast<TFormEstado&>(f).Estado()->Button(2));
      if (boton)
        Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
      else
        f.Close();
    });
    w.Estado();
    EXPECT_EQ(w.Lineas().State(), db::dsBrowse);
    EXPECT_EQ(w.Lineas().FieldByName("EstadoCobro")->AsString(), "Pendiente");
    EXPECT_TRUE(w.Lineas().FieldByName("FechaEstado")->IsNull());
  }
  EXPECT_EQ(Apunte("F-1").Estado[0], "Pendiente");
}

// The book's and the listing's tables carry the indexes their windows order
// by, built after the load; RecordID keeps the order in which the lines
// were loaded, an entry's slots one after the other.
TEST_F(LibroVencimientos, TheLinesCarryTheirIndexesAndRecordIDKeepsTheLoadOrder) {
  AnadeApuntes(*dm, ApuntesBasicos());
  for (const bool conCliente : {false, true}) {
    SCOPED_TRACE(conCliente ? "listing" : "book");
    TQuarixTable diario;
    DiarioPorTipoFecha(diario);
    TQuarixTable lineas;
    db::TComponent campos;
    CreaTablaVencimientos(lineas, "VencimientosIndices", conCliente, campos);
    ASSERT_EQ(CargaVencimientos(*dm, diario, lineas), 5);
    EXPECT_EQ(lineas.IndexName(), "Vencimiento");
    lineas.UpdateIndexDefs();
    std::vector<std::string> nombres;
    for (int i = 0; i < lineas.IndexDefs().Count(); ++i)
      nombres.push_back(lineas.IndexDefs().Items(i)->Name());
    std::vector<std::string> esperados = {"",        "RecordID",    "Vencimiento", "NombreCliente",
                                          "Importe", "EstadoCobro", "FechaEstado"};
    if (conCliente) esperados.insert(esperados.end(), {"FechaCta", "CtaFecha"});
    EXPECT_EQ(nombres, esperados);

    const auto recorrido = [&](const std::string& indice) {
      lineas.SetIndexName(indice);
      std::vector<std::string> r;
      for (lineas.First(); !lineas.Eof(); lineas.Next())
        r.push_back(lineas.FieldByName("Factura")->AsString() + "/" +
                    lineas.FieldByName("Orden")->AsString());
      return r;
    };
    const std::vector<std::string> porRecordID = recorrido("RecordID");
    EXPECT_EQ(porRecordID, recorrido(""));
    const auto f1 = std::find(porRecordID.begin(), porRecordID.end(), "F-1/1");
    ASSERT_LE(f1 + 3, porRecordID.end());
    EXPECT_EQ(std::vector<std::string>(f1, f1 + 3),
              (std::vector<std::string>{"F-1/1", "F-1/2", "F-1/3"}));
    BorraTablaVencimientos(lineas);
  }
}

// The load copies the entries' values as stored: each line holds what the
// fields of its entry read (text with accents cut to the line's size in
// characters, trailing blanks, empty states and dates, negative amounts,
// amounts with cents or further decimals to the ten-thousandth), and a slot
// counts when its amount rounded to cents is not zero.
TEST_F(LibroVencimientos, EachLineHoldsWhatTheFieldsOfItsEntryRead) {
  AnadeApuntes(*dm, ApuntesBasicos());
  AnadeApuntesDeBorde();

  // Text cut to n characters of UTF-8.
  const auto primeros = [](const std::string& t, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t c = 0; i < t.size() && c < n; ++c) {
      ++i;
      while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
    }
    return t.substr(0, i);
  };
  const auto fecha = [](const db::TField* f) {
    return f->IsNull() ? std::string("-") : std::to_string(f->AsDateTime());
  };
  const auto numero = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  const auto texto = [](const db::TField* f) {
    return f->IsNull() ? std::string("(null)") : "[" + f->AsString() + "]";
  };
  std::map<std::string, std::string> nombres;
  {
    TQuarixTable c;
    c.SetSessionName(dm->Clientes.SessionName());
    c.SetDatabaseName(dm->Clientes.DatabaseName());
    c.SetTableName("CLIENTES");
    c.Open();
    for (c.First(); !c.Eof(); c.Next())
      nombres[c.FieldByName("CODIGO")->AsString()] =
          primeros(c.FieldByName("NOMBRE")->AsString(), 25);
  }
  // The lines the entries give, read field by field as the load read them
  // before it copied stored values.
  std::vector<std::string> esperadas;
  {
    TQuarixTable d;
    DiarioPorTipoFecha(d);
    d.Open();
    for (d.First(); !d.Eof(); d.Next())
      for (int s = 1; s <= 5; ++s) {
        const db::TField* importe = d.FieldByName("Importe" + std::to_string(s));
        if (importe->IsNull() || Centimos(importe->AsFloat(), "EUR") == 0) continue;
        const std::string codigo = d.FieldByName("Cliente")->AsString();
        esperadas.push_back(
            fecha(d.FieldByName("Fecha")) + "|[" +
            primeros(d.FieldByName("Factura")->AsString(), 10) + "]|" +
            (nombres.count(codigo) ? "[" + nombres[codigo] + "]" : std::string("(null)")) + "|" +
            numero(d.FieldByName("Total")->AsCurrency().ToDouble()) + "|" +
            fecha(d.FieldByName("Fecha" + std::to_string(s))) + "|" +
            numero(importe->AsCurrency().ToDouble()) + "|" + texto(d.FieldByName("Tipo")) + "|" +
            texto(d.FieldByName("Estado" + std::to_string(s))) + "|" +
            fecha(d.FieldByName("FechaE" + std::to_string(s))) + "|" +
            std::to_string(d.GetRecordID()) + "|" + std::to_string(s) + "|[" + codigo + "]");
      }
  }
  ASSERT_EQ(esperadas.size(), 5u + 4u + 1u);

  TQuarixTable diario;
  DiarioPorTipoFecha(diario);
  TQuarixTable lineas;
  db::TComponent campos;
  CreaTablaVencimientos(lineas, "VencimientosValores", true, campos);
  ASSERT_EQ(CargaVencimientos(*dm, diario, lineas), static_cast<int>(esperadas.size()));
  lineas.SetIndexName("RecordID");
  std::vector<std::string> cargadas;
  std::vector<std::string> nombresCargados, facturasCargadas;
  for (lineas.First(); !lineas.Eof(); lineas.Next()) {
    cargadas.push_back(
        fecha(lineas.FieldByName("Fecha")) + "|" + texto(lineas.FieldByName("Factura")) + "|" +
        texto(lineas.FieldByName("NombreCliente")) + "|" +
        numero(lineas.FieldByName("Total")->AsFloat()) + "|" +
        fecha(lineas.FieldByName("Vencimiento")) + "|" +
        numero(lineas.FieldByName("Importe")->AsFloat()) + "|" + texto(lineas.FieldByName("Tipo")) +
        "|" + texto(lineas.FieldByName("EstadoCobro")) + "|" +
        fecha(lineas.FieldByName("FechaEstado")) + "|" +
        lineas.FieldByName("Registro")->AsString() + "|" + lineas.FieldByName("Orden")->AsString() +
        "|" + texto(lineas.FieldByName("Cliente")));
    nombresCargados.push_back(lineas.FieldByName("NombreCliente")->AsString());
    facturasCargadas.push_back(lineas.FieldByName("Factura")->AsString());
  }
  EXPECT_EQ(cargadas, esperadas);
  // Cut in characters, not in bytes of their UTF-8 form.
  EXPECT_NE(std::find(nombresCargados.begin(), nombresCargados.end(), "ÑANDÚ CONSTRUCCIONES Y RE"),
            nombresCargados.end());
  EXPECT_NE(std::find(facturasCargadas.begin(), facturasCargadas.end(), "Fáctura-ñ-"),
            facturasCargadas.end());
  EXPECT_NE(std::find(facturasCargadas.begin(), facturasCargadas.end(), "R-2"),
            facturasCargadas.end());
  BorraTablaVencimientos(lineas);
}

// The load copies values from place to place where the records hold them;
// the lines must be, byte for byte (record hash included), those it stores
// when every value goes through the fields' own reads and writes.
TEST_F(LibroVencimientos, CopiesBetweenRecordsStoreWhatTheFieldsStore) {
  AnadeApuntes(*dm, ApuntesBasicos());
  AnadeApuntesDeBorde();
  // Text at the widths with an accent in the last place, an entry without
  // a client, amounts on both sides of the rounding bound.
  AnadeCliente(*dm, "43000010", "AGUA Y LUZ DEL NORTE SL ÁÉÍÓÚ");
  TValoresApunte ancho =
      ConVencimientos(Ingreso(Fecha(2024, 9, 2), "43000010", "123456789Ñ", -30.5, 0),
                      {{Fecha(2024, 10, 2), -0.005},
                       {Fecha(2024, 10, 3), -0.0049},
                       {Fecha(2024, 10, 4), 0.015},
                       {Fecha(2024, 10, 5), -1e9},
                       {Fecha(2024, 10, 6), 0.00005}});
  ancho.Estado[2] = "Devuelto";
  ancho.FechaE[2] = Fecha(2024, 10, 9);
  TValoresApunte sinCliente =
      ConVencimientos(Ingreso(Fecha(2024, 9, 3), "", "S", 7, 0), {{Fecha(2024, 10, 1), 7}});
  // A name whose 25th character is a blank: cut there, it ends in one.
  AnadeCliente(*dm, "43000011", "CONSTRUCCIONES DEL NORTE Y SUR");
  TValoresApunte cortado = ConVencimientos(Ingreso(Fecha(2024, 9, 4), "43000011", "C-1", 8, 0),
                                           {{Fecha(2024, 10, 2), 8}});
  AnadeApuntes(*dm, {ancho, sinCliente, cortado});

  // Reads and writes each in place or through the fields.
  const auto carga = [&](bool leePorLosCampos, bool escribePorLosCampos, const std::string& tabla) {
    TQuarixTable diario;
    DiarioPorTipoFecha(diario);
    diario.Open();
    TQuarixTable lineas;
    db::TComponent campos;
    CreaTablaVencimientos(lineas, tabla, true, campos);
    for (const char* f : {"Fecha", "Factura", "Importe1", "Estado5", "FechaE5"})
      EXPECT_TRUE(diario.FieldByName(f)->ReadPlace().Valid()) << f;
    for (const char* f : {"Fecha", "Factura", "NombreCliente", "Importe", "Orden", "Cliente"})
      EXPECT_TRUE(lineas.FieldByName(f)->WritePlace().Valid()) << f;
    if (leePorLosCampos)
      for (db::TField* f : diario.Fields().List()) f->SetRecordPlace(-1, 0);
    if (escribePorLosCampos)
      for (db::TField* f : lineas.Fields().List()) f->SetRecordWritePlace(-1, 0, false);
    const int n = CargaVencimientos(*dm, diario, lineas);
    lineas.SetIndexName("RecordID");
    std::vector<std::vector<std::uint8_t>> r;
    for (lineas.First(); !lineas.Eof(); lineas.Next()) {
      const std::span<const std::uint8_t> b = lineas.Cursor()->GetCurrentRecordBuffer();
      r.emplace_back(b.begin(), b.end());
    }
    EXPECT_EQ(static_cast<int>(r.size()), n);
    BorraTablaVencimientos(lineas);
    return r;
  };
  const auto enSitio = carga(false, false, "VencimientosEnSitio");
  // -0.0049 and 0.00005 round to no cents: no line.
  EXPECT_EQ(enSitio.size(), 5u + 4u + 1u + 3u + 1u + 1u);
  EXPECT_EQ(enSitio, carga(true, true, "VencimientosPorLosCampos"));
  EXPECT_EQ(enSitio, carga(true, false, "VencimientosLeePorLosCampos"));
  EXPECT_EQ(enSitio, carga(false, true, "VencimientosEscribePorLosCampos"));
}

TEST_F(LibroVencimientos, OnlyTheLinesOfTheFilteredActivityLoad) {
  std::vector<TValoresApunte> apuntes = ApuntesBasicos();
  TValoresApunte segunda = ConVencimientos(Ingreso(Fecha(2024, 2, 10), "43000002", "F-9", 70, 0),
                                           {{Fecha(2024, 3, 10), 70}});
  segunda.Actividad = 2;
  apuntes.push_back(segunda);
  AnadeApuntes(*dm, apuntes);
  dm->HayActividad = {false, true, true, false, false, false};
  dm->ActividadSeleccionada = {false, false, true, false, false, false};
  dm->CreaFiltroActividades();
  TFormVencimientos w;
  w.CambiaPagina(2);
  ASSERT_EQ(w.Rejilla(2)->RowCount(), 1);
  EXPECT_EQ(w.Rejilla(2)->CellText(0, 0), "10/03/24");
}

// The other process: deletes the income, or rewrites its slots as the
// entry form does after a change of its terms.
int Otro(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) try {
  InitializeComponents();
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  if (!dm->AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
  respuestas.Send('O');
  for (;;) {
    const char orden = ordenes.Receive();
    TQuarixTable& d = dm->Diario;
    if (orden == 'B' || orden == 'R') {
      bool hecho = false;
      for (d.First(); !d.Eof(); d.Next())
        if (d.FieldByName("Factura")->AsString() == "F-1") {
          if (orden == 'B') {
            d.Delete();
          } else {
            TValoresApunte v = LeeApunte(d);
            v = ConVencimientos(v, {{Fecha(2024, 2, 14), 50}, {Fecha(2024, 3, 15), 50}});
            v.Importe[2] = 0;
            v.FechaV[2] = 0;
            v.Estado[2].clear();
            d.Edit();
            EscribeApunte(d, v);
            d.Post();
          }
          hecho = true;
          break;
        }
      respuestas.Send(hecho ? 'O' : 'F');
    } else {
      dm.reset();
      FinalizeComponents();
      return 0;
    }
  }
} catch (...) {
  return 6;
}

TEST_F(LibroVencimientos, AStaleLineIsRefusedAndKeepsItsStoredState) {
  AnadeApuntes(*dm, ApuntesBasicos());
  for (const char orden : {'R', 'B'}) {
    SCOPED_TRACE(orden);
    // The other process starts from nothing this one has open.
    dm.reset();
    FinalizeComponents();
    testing::Pipe ordenes, respuestas;
    const pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    // Each side keeps only its own ends, so that either sees the other end.
    const auto cierra = [](int& fd) {
      close(fd);
      fd = -1;
    };
    if (hijo == 0) {
      cierra(ordenes.fd[1]);
      cierra(respuestas.fd[0]);
      _exit(Otro(raiz, ordenes, respuestas));
    }
    cierra(ordenes.fd[0]);
    cierra(respuestas.fd[1]);
    ASSERT_EQ(respuestas.Receive(), 'O');
    InitializeComponents();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    const TValoresApunte guardado = Apunte("F-1");
    {
      TFormVencimientos w;
      VeA(w, Fecha(2024, 3, 15));
      ordenes.Send(orden);
      ASSERT_EQ(respuestas.Receive(), 'O');
      script.AnswerMessage(QStringLiteral("Atención:"), kCambiado, mrOk);
      Marca(w, 1, QStringLiteral("20/03/2024"));
      EXPECT_TRUE(script.Pending().isEmpty());
      EXPECT_EQ(w.Lineas().FieldByName("Estado")->AsString(), "Pendiente");
      EXPECT_TRUE(w.Lineas().FieldByName("FechaEstado")->IsNull());
      EXPECT_EQ(w.Lineas().State(), db::dsBrowse);
    }
    ordenes.Send('Q');
    EXPECT_EQ(testing::WaitChild(hijo), 0);
    if (orden == 'R') {
      const TValoresApunte ahora = Apunte("F-1");
      EXPECT_EQ(ahora.Estado[1], "Pendiente");
      EXPECT_EQ(ahora.FechaE[1], 0);
      EXPECT_DOUBLE_EQ(ahora.Importe[1], 50);
      EXPECT_NE(ahora.Importe, guardado.Importe);
    }
  }
  // The deleted income stays deleted.
  TQuarixTable d;
  d.SetDatabaseName(dm->RutaEmpresa);
  d.SetTableName("Diario");
  d.Open();
  for (d.First(); !d.Eof(); d.Next()) EXPECT_NE(d.FieldByName("Factura")->AsString(), "F-1");
}

TEST_F(LibroVencimientos, ATitleClickOrdersByItsColumnAndMarksIt) {
  AnadeApuntes(*dm, ApuntesBasicos());
  TFormVencimientos w;
  w.resize(900, 500);
  w.show();
  w.CambiaPagina(2);
  TDBGrid* g = w.Rejilla(2);
  QHeaderView* cabecera = g->horizontalHeader();
  // Clicking "Importe" (third column) orders the lines by amount.
  const int xImporte = cabecera->sectionViewportPosition(2) + cabecera->sectionSize(2) / 2;
  const QPointF punto(xImporte, 5);
  const QPointF global = cabecera->viewport()->mapToGlobal(punto);
  QMouseEvent pulsa(QEvent::MouseButtonPress, punto, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(cabecera->viewport(), &pulsa);
  QMouseEvent suelta(QEvent::MouseButtonRelease, punto, global, Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
  QCoreApplication::sendEvent(cabecera->viewport(), &suelta);
  ProcessEventsFor(50);
  EXPECT_EQ(w.Orden(), "Importe");
  std::vector<QString> importes;
  for (int i = 0; i < g->RowCount(); ++i) importes.push_back(g->CellText(i, 2));
  EXPECT_EQ(importes, (std::vector<QString>{"33,33", "33,33", "33,34", "50,00", "80,00"}));

  const QString png = RutaCaptura(QStringLiteral("vencimientos_orden_importe.png"));
  ASSERT_TRUE(GrabToPng(&w, png));
  const QImage img(png);
  ASSERT_FALSE(img.isNull());
  const auto titulo = [&](int columna) {
    const QPoint p = cabecera->mapTo(
        &w, QPoint(cabecera->sectionViewportPosition(columna) + 3, cabecera->height() / 2));
    return img.pixelColor(p);
  };
  const QColor marcado = titulo(2);
  EXPECT_GT(marcado.red(), 200);
  EXPECT_GT(marcado.green(), 200);
  EXPECT_LT(marcado.blue(), 80) << "the ordered title stands on yellow";
  for (int c : {0, 1, 3, 4}) EXPECT_GT(titulo(c).blue(), 150) << "column " << c;
  // Red text somewhere in the ordered title.
  bool rojo = false;
  for (int x = cabecera->sectionViewportPosition(2); x < cabecera->sectionViewportPosition(3); ++x)
    for (int y = 0; y < cabecera->height(); ++y) {
      const QColor c = img.pixelColor(cabecera->mapTo(&w, QPoint(x, y)));
      rojo = rojo || (c.red() > 180 && c.green() < 90 && c.blue() < 90);
    }
  EXPECT_TRUE(rojo);
  // Even and odd lines on different grounds, away from the current line.
  const auto fondo = [&](int fila) {
    const QRect r = g->visualRect(g->model()->index(fila, 4));
    return img.pixelColor(g->viewport()->mapTo(&w, QPoint(r.right() - 2, r.center().y())));
  };
  EXPECT_NE(fondo(2), fondo(3));
  EXPECT_EQ(fondo(2), fondo(4));
}

TEST_F(LibroVencimientos, PrintingAnEmptyPageSaysSo) {
  TFormVencimientos w;
  script.AnswerMessage(QStringLiteral("Atención:"), QStringLiteral("No existe ningún vencimiento."),
                       mrOk);
  w.BtnImprimir();
  EXPECT_TRUE(script.Pending().isEmpty());
}

}  // namespace
}  // namespace quarix::app
