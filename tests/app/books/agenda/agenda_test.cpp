// The agenda: the hourly tasks and their fields, the comments through the
// rich-text editor, the reminder state, the reminder window's answers and
// the listing with one heading per date.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>

#include "app/books/agenda/dlg_report_agenda.h"
#include "app/books/agenda/form_agenda.h"
#include "app/books/agenda/form_aviso_agenda.h"
#include "app/books/agenda/form_edit_agenda.h"
#include "app/books/agenda/registro_agenda.h"
#include "app/books/agenda/tareas_agenda.h"
#include "platform/ui/controls/rich_editor_dialog.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_memo.h"
#include "support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Drives the agenda through its real windows against a generated data root and checks both the
// table and what is shown or printed. Each dialog answer is queued in the script before the call
// that opens the dialog, because that call returns only once the dialog has closed. Tests that
// need existing pages add them straight to the table with Pagina, while the first window test
// creates, changes and deletes one through the buttons. The system date fixed by the fixture, 17
// May 2024, decides which page counts as today's.
TEST(TareasAgenda, HoursAndFields) {
  EXPECT_STREQ(CampoTarea(1), "UNO");
  EXPECT_STREQ(CampoTarea(16), "DIECISEIS");
  // There are sixteen task slots; a number past the last gives an empty name instead of failing.
  EXPECT_STREQ(CampoTarea(17), "");
  // The hour is the slot number plus 6, so slot 1 is 7 and slot 16 is 22. Hours of one digit get
  // two leading blanks, not one.
  EXPECT_EQ(HoraTarea(1), "  7.");
  EXPECT_EQ(HoraTarea(3), "  9.");
  EXPECT_EQ(HoraTarea(4), "10.");
  EXPECT_EQ(HoraTarea(16), "22.");
}

class Agenda : public RaizPrueba {
 protected:
  // Adds a page without going through the editor. An empty tarea leaves the field UNO unassigned.
  void Pagina(TDateTime fecha, int avisar, const std::string& tarea = "") {
    TQuarixTable& a = dm->Agenda;
    a.Append();
    a.FieldByName("FECHA")->SetAsDateTime(fecha);
    a.FieldByName("Avisar")->SetAsInteger(avisar);
    if (!tarea.empty()) a.FieldByName("UNO")->SetAsString(tarea);
    a.Post();
  }
};

TEST_F(Agenda, APageIsEditedWithItsTasksCommentsAndReminder) {
  TFormAgenda w;
  w.resize(1000, 640);
  w.show();
  // The editor opens on a record still being inserted, with the reminder off by default; the
  // handler fills it in and saves it.
  script.AnswerDialog(QStringLiteral("Editar Agenda"), [this](TForm& f) {
    auto& e = dynamic_cast<TFormEditAgenda&>(f);
    EXPECT_EQ(dm->Agenda.State(), db::dsInsert);
    EXPECT_EQ(dm->Agenda.FieldByName("Avisar")->AsInteger(), kAvisarNo);
    // The last slot is used so that an editor with too few task lines, or one bound to the wrong
    // field, shows up.
    QLineEdit* ultima = e.Tarea(16);
    ultima->setFocus();
    TypeText(ultima, QStringLiteral("Cerrar la caja"));
    // Button 0 turns the reminder on and button 1 turns it off, as the checks on the stored value
    // and the label confirm.
    Click(e.Avisar()->Button(0));
    // This answer is queued from inside the outer one because the comments dialog opens on top of
    // the editor, by the call that follows.
    script.AnswerDialog(QStringLiteral("Comentarios"), [](TForm& editor) {
      auto& r = dynamic_cast<TRichEditorDialog&>(editor);
      r.Editor()->setHtml(QStringLiteral("<p><b>Llamar</b> a ALFA por la factura</p>"));
      Click(FindWidget(&editor, QStringLiteral("BtnAceptar")));
    });
    e.AnadeComentarios();
    ASSERT_TRUE(GrabToPng(&f, RutaCaptura(QStringLiteral("agenda_editor.png"))));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
  });
  w.BtnAnadir();
  // An answer still pending would mean that its dialog never opened, and the checks inside it
  // never ran.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  TQuarixTable& a = dm->Agenda;
  EXPECT_EQ(a.State(), db::dsBrowse);
  EXPECT_EQ(a.FieldByName("DIECISEIS")->AsString(), "Cerrar la caja");
  // The neighbouring slot must stay empty, which proves that the text went to its own field only.
  EXPECT_EQ(a.FieldByName("QUINCE")->AsString(), "");
  EXPECT_EQ(a.FieldByName("Avisar")->AsInteger(), kAvisarSi);
  // Nobody typed a date: the new page takes it from the fixed clock, without the time of day.
  EXPECT_EQ(a.FieldByName("FECHA")->AsDateTime(), Fecha(2024, 5, 17));
  const std::string rtf = a.FieldByName("Comentarios")->AsString();
  // A result of 0 from rfind with start position 0 means that the text begins with the RTF mark,
  // so the HTML set in the editor was converted before it was stored.
  EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u) << rtf;
  // The window shows it back as rich text, the reminder on.
  EXPECT_TRUE(w.Comentarios()->toPlainText().contains("Llamar a ALFA"));
  // The bold of the first word must survive the way through RTF and back.
  EXPECT_TRUE(w.Comentarios()->toHtml().contains("font-weight"));
  EXPECT_EQ(w.Tarea(16)->text(), "Cerrar la caja");
  EXPECT_EQ(w.EstadoAviso()->text(), "Activado.");
  EXPECT_EQ(w.Calendario()->selectedDate(), QDate(2024, 5, 17));
  ASSERT_TRUE(GrabToPng(&w, RutaCaptura(QStringLiteral("agenda.png"))));
  // And the listing prints them as text.
  {
    TDlgReportAgenda d;
    d.show();
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    ASSERT_EQ(paginas.size(), 1u);
    EXPECT_NE(paginas[0].find("Llamar a ALFA por la factura"), std::string::npos) << paginas[0];
    EXPECT_NE(paginas[0].find("Cerrar la caja"), std::string::npos);
  }

  // Switched off in the editor.
  script.AnswerDialog(QStringLiteral("Editar Agenda"), [](TForm& f) {
    Click(dynamic_cast<TFormEditAgenda&>(f).Avisar()->Button(1));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
  });
  w.BtnModificar();
  EXPECT_EQ(w.EstadoAviso()->text(), "Desactivado.");
  EXPECT_TRUE(w.EstadoAviso()->styleSheet().contains("red"));

  // Pages go without a question.
  w.BtnEliminar();
  EXPECT_TRUE(a.IsEmpty());
}

TEST_F(Agenda, TheWindowOpensOnTodaysPage) {
  Pagina(Fecha(2024, 5, 10), kAvisarNo, "antes");
  Pagina(Fecha(2024, 5, 17), kAvisarSi, "hoy");
  Pagina(Fecha(2024, 5, 20), kAvisarNo, "después");
  // The cursor is put on the oldest page, so finding "hoy" afterwards can only come from the
  // window's constructor.
  dm->Agenda.First();
  TFormAgenda w;
  EXPECT_EQ(dm->Agenda.FieldByName("UNO")->AsString(), "hoy");
  EXPECT_EQ(w.EstadoAviso()->text(), "Activado.");
}

TEST_F(Agenda, TheReminderAnswersOkOrCancel) {
  for (const char* boton : {"BtnVerAgenda", "BtnCerrar"}) {
    TFormAvisoAgenda aviso;
    EXPECT_EQ(aviso.Caption(), "Aviso Agenda");
    script.AnswerDialog(QStringLiteral("Aviso Agenda"),
                        [boton](TForm& f) { Click(FindWidget(&f, QString::fromLatin1(boton))); });
    // The button that opens the agenda ends the window with mrOk and the closing one with
    // mrCancel; the caller tells them apart by that result alone.
    EXPECT_EQ(aviso.ShowModal(), std::string(boton) == "BtnVerAgenda" ? mrOk : mrCancel);
  }
  TFormAvisoAgenda aviso;
  aviso.resize(420, 200);
  aviso.show();
  ASSERT_TRUE(GrabToPng(&aviso, RutaCaptura(QStringLiteral("aviso_agenda.png"))));
}

TEST_F(Agenda, TheListingGroupsThePagesOfADate) {
  Pagina(Fecha(2024, 5, 10), kAvisarNo, "Primera del diez");
  Pagina(Fecha(2024, 5, 10), kAvisarNo, "Segunda del diez");
  Pagina(Fecha(2024, 5, 12), kAvisarNo, "La del doce");
  TQuarixTable& a = dm->Agenda;
  // The comment goes to the page of the 12th, written directly as RTF with a bold word, to check
  // that the listing drops the control words and keeps the text.
  a.Last();
  a.Edit();
  a.FieldByName("Comentarios")
      ->SetAsString(
          "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0\\fs20 Revisar el {\\b contrato}\\par}");
  a.Post();
  TDlgReportAgenda d;
  d.show();
  ASSERT_TRUE(GrabToPng(&d, RutaCaptura(QStringLiteral("listado_agenda.png"))));
  // The dialog proposes the dates of the first and last pages as its range.
  EXPECT_EQ(d.Desde()->Date(), Fecha(2024, 5, 10));
  EXPECT_EQ(d.Hasta()->Date(), Fecha(2024, 5, 12));
  const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
  ASSERT_EQ(paginas.size(), 2u);
  const std::string p = paginas[0] + paginas[1];
  // Two pages share the 10th, yet its date must be printed once, as their common heading. The
  // search restarts one character after each match, so it ends when find returns npos.
  size_t diez = 0;
  for (size_t at = 0; (at = p.find("10/05/24", at)) != std::string::npos; ++at) ++diez;
  EXPECT_EQ(diez, 1u) << p;
  EXPECT_NE(p.find("12/05/24"), std::string::npos);
  EXPECT_LT(p.find("Primera del diez"), p.find("Segunda del diez"));
  EXPECT_NE(p.find("Revisar el contrato"), std::string::npos);
  // 22 is the hour of slot 16, so the listing reaches the last task line.
  EXPECT_NE(p.find("22."), std::string::npos);
  EXPECT_NE(p.find("Página 2 de 2"), std::string::npos);
  // Renders the pages as pictures to be looked at; the result of the command is not checked.
  Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
          RutaCaptura(QStringLiteral("agenda_listado")).toStdString() + "'");
}

TEST_F(Agenda, ATwoDigitYearInTheListingReadsFrom1950) {
  Pagina(Fecha(1960, 3, 1), kAvisarNo, "Antigua");
  Pagina(Fecha(2024, 5, 10), kAvisarNo, "Reciente");
  TDlgReportAgenda d;
  d.show();
  QLineEdit* desde = d.Desde()->Edit();
  desde->setFocus();
  desde->selectAll();
  // Typed as keystrokes, because the reading of the two-digit year belongs to the edit and SetDate
  // would bypass it. With the window starting in 1950, 60 means 1960 and not 2060.
  TypeText(desde, QStringLiteral("01/01/60"));
  EXPECT_EQ(d.Desde()->Date(), Fecha(1960, 1, 1));
  // The end is brought back from the proposed 2024, so that only the old page is within the range.
  d.Hasta()->SetDate(Fecha(1960, 12, 31));
  const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
  ASSERT_EQ(paginas.size(), 1u);
  EXPECT_NE(paginas[0].find("Antigua"), std::string::npos);
  EXPECT_EQ(paginas[0].find("Reciente"), std::string::npos);
}

TEST_F(Agenda, PrintingAnEmptyAgendaSaysSo) {
  TFormAgenda w;
  // The expected message is the check itself: if the empty agenda were printed without it, the
  // answer would remain pending.
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No existe ningún registro en el fichero para confeccionar el listado."),
      mrOk);
  w.BtnImprimir();
  EXPECT_TRUE(script.Pending().isEmpty());
}

}  // namespace
}  // namespace quarix::app
