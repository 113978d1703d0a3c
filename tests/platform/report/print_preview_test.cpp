/*
 * Drives the print preview as a user would, with keys, clicks and typed text, and checks the page
 * shown, the files written and the job sent to the printer. SetUp builds a three-page listing and
 * redirects printing to a PDF in a temporary folder. Most tests then go through Preview, which
 * scripts the window's actions and prints to the screen, so the checks run inside PrintReport.
 * Answers to further boxes must be scripted before the key or click that opens them.
 */
#include "platform/report/print_preview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "platform/report/export.h"
#include "platform/report/layout.h"
#include "platform/report/page_viewer.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/printers.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "report_test_support.h"

namespace quintaral::report {
namespace {

using quarix::FindWidgetAs;
using quarix::TForm;

class PrintPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // A box that no test expected becomes a failure that shows its caption and text.
    script_.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box or dialog: " << caption.toStdString() << " | "
                    << text.toStdString();
    };
    // The earlier printer service is kept so that TearDown can restore it. This happens before the
    // assertion below, because TearDown runs even when SetUp fails there.
    previous_printers_ = quarix::SetPrinterService(quarix::PdfPrinterService(Path("printed.pdf")));
    TrbPrintPreview::Register();
    listing_ = testing::MakeListing(120);
    // Tests below rely on these three pages, for instance in "Página 1 de 3", in the search for
    // row 110 and in the print range 2 to 3. A change to the row count or band heights must keep
    // them; if not, this assertion stops the test before its body runs.
    ASSERT_EQ(LayoutReport(listing_->report).size(), 3u);
  }
  // Undoes the replacements shared by the tests. The e-mail hook and the desktop services are not
  // among them, so a test that sets those restores them itself.
  void TearDown() override {
    TrbPrintPreview::Unregister();
    quarix::SetPrinterService(previous_printers_);
    quarix::SetFileDialogHandler(nullptr);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Prints the listing to the screen; `drive` acts on the preview window.
  void Preview(const std::function<void(TrbPrintPreview&)>& drive) {
    // Set by the scripted answer. Without this flag a preview that failed to open would skip all
    // the checks in `drive` and the test would still pass.
    bool shown = false;
    script_.AnswerDialog("rbPrintPreview", [&](TForm& form) {
      shown = true;
      // The cast relies on the name "rbPrintPreview" belonging to a TrbPrintPreview window.
      drive(static_cast<TrbPrintPreview&>(form));
    });
    listing_->report.SetDeviceType("Screen");
    PrintReport(listing_->report);
    EXPECT_TRUE(shown);
  }

  // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a missing
  // button is reported by name and comes back as null.
  static QToolButton* Button(QWidget* w, const char* name) {
    QToolButton* b = FindWidgetAs<QToolButton>(w, name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }

  // Captions must match exactly, including the blank at the end of "Exportar a PDF ". A caption
  // that is not found adds a failure and returns null.
  static QAction* MenuItem(QWidget* w, const QString& caption) {
    for (QAction* a : FindWidgetAs<QMenu>(w, "ppExportMenu")->actions())
      if (a->text() == caption) return a;
    ADD_FAILURE() << caption.toStdString();
    return nullptr;
  }

  QTemporaryDir dir_;
  quarix::TDialogScript script_;
  quarix::TPrinterService previous_printers_;
  std::unique_ptr<testing::TListing> listing_;
};

TEST_F(PrintPreview, OpensAtWholePageAndFollowsKeysAndBoxes) {
  Preview([&](TrbPrintPreview& p) {
    auto* page_box = FindWidgetAs<QLineEdit>(&p, "ppPageBox");
    auto* zoom_box = FindWidgetAs<QLineEdit>(&p, "ppZoomBox");
    ASSERT_NE(page_box, nullptr);
    ASSERT_NE(zoom_box, nullptr);
    EXPECT_EQ(p.Caption(), "Listado de apuntes");
    EXPECT_EQ(p.Viewer()->ZoomSetting(), TZoomSetting::WholePage);
    EXPECT_TRUE(Button(&p, "ppZoomWholePage")->isChecked());
    EXPECT_FALSE(Button(&p, "ppZoom100")->isChecked());
    EXPECT_EQ(page_box->text(), "1");
    // The whole-page percentage depends on the window's size, so it is compared with the viewer's
    // own figure and not with a fixed number.
    EXPECT_EQ(zoom_box->text(), QString("%1 %").arg(p.Viewer()->CalculatedZoom()));
    EXPECT_EQ(FindWidgetAs<QStatusBar>(&p, "ppStatusBar")->currentMessage(), "Página 1 de 3");

    // PressKey names no widget, so the viewer needs the focus before the page keys are sent. From
    // page 1 the keys then lead to pages 3, 2, 1 and 2.
    quarix::FocusWidget(p.Viewer());
    quarix::PressKey(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(page_box->text(), "3");
    quarix::PressKey(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(page_box->text(), "2");
    quarix::PressKey(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(page_box->text(), "1");
    quarix::PressKey(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(page_box->text(), "2");

    // A percentage that is not a number gives 100 % and releases the zoom buttons.
    page_box->clear();
    // Selecting the old percentage lets the typed text replace it instead of being added to it.
    zoom_box->selectAll();
    quarix::TypeText(zoom_box, "abc");
    quarix::PressKey(Qt::Key_Return);
    EXPECT_EQ(zoom_box->text(), "100 %");
    EXPECT_EQ(p.Viewer()->CalculatedZoom(), 100);
    for (const char* b : {"ppZoomWholePage", "ppZoomPageWidth", "ppZoom100"})
      EXPECT_FALSE(Button(&p, b)->isChecked()) << b;
    zoom_box->clear();
    // Typed without the percent sign; the box adds it once Return applies the value.
    quarix::TypeText(zoom_box, "150");
    quarix::PressKey(Qt::Key_Return);
    EXPECT_EQ(zoom_box->text(), "150 %");
    // The page keys work while typing in a box.
    quarix::PressKey(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(page_box->text(), "3");

    // A page number that is not a whole number is reported and the page stays.
    script_.AnswerMessage("Error", "'x1' no es un valor entero válido", quarix::mrOk);
    page_box->clear();
    quarix::TypeText(page_box, "x1");
    quarix::PressKey(Qt::Key_Return);
    // The rejected text is replaced by the current page, which the Ctrl+End above had set to 3.
    EXPECT_EQ(page_box->text(), "3");
    page_box->clear();
    quarix::TypeText(page_box, "2");
    quarix::PressKey(Qt::Key_Return);
    EXPECT_EQ(p.Viewer()->CurrentPage(), 2);

    // The typed "abc" also led to 100 %, but with the zoom buttons released. Here the button
    // selects its own zoom setting and so stays checked.
    quarix::Click(Button(&p, "ppZoom100"));
    EXPECT_EQ(zoom_box->text(), "100 %");
    EXPECT_TRUE(Button(&p, "ppZoom100")->isChecked());
    quarix::Click(Button(&p, "ppZoomPageWidth"));
    EXPECT_TRUE(Button(&p, "ppZoomPageWidth")->isChecked());
    EXPECT_FALSE(Button(&p, "ppZoom100")->isChecked());
    quarix::Click(Button(&p, "ppCloseButton"));
    EXPECT_FALSE(p.isVisible());
  });
  // An answer still pending would mean that the error box for 'x1' did not appear.
  EXPECT_TRUE(script_.Pending().isEmpty()) << script_.Pending().join(", ").toStdString();
}

TEST_F(PrintPreview, SearchButtonOnlyWhenAskedAndNoGapWithoutIt) {
  for (bool search : {false, true}) {
    listing_->report.show_search_dialog = search;
    Preview([&](TrbPrintPreview& p) {
      QToolButton* print = Button(&p, "ppPrintButton");
      QToolButton* find = Button(&p, "ppSearchButton");
      QToolButton* exp = Button(&p, "ppExportButton");
      EXPECT_EQ(find->isVisible(), search);
      EXPECT_FALSE(Button(&p, "ppEmailButton")->isVisible());  // no e-mail hook set
      // The neighbour of the print button is the search button when that is shown and the export
      // button otherwise.
      QToolButton* after_print = search ? find : exp;
      // QRect::right() is the last pixel inside the button, so touching buttons differ by 1: a
      // button at x 0 with width 90 ends at 89 and the next starts at 90. The limit of 4 leaves
      // room for a small spacing but not for a hidden button's place.
      EXPECT_LE(after_print->x() - print->geometry().right(), 4) << search;
      EXPECT_EQ(print->text(), "Imprimir ");
      p.Close();
    });
  }
  // The search finds a row's page.
  listing_->report.show_search_dialog = true;
  // Row 110 of 120 lies on the last page, so finding it must move the viewer from page 1 to page
  // 3.
  Preview([&](TrbPrintPreview& p) {
    script_.AnswerDialog("Buscar texto", [](TForm& f) {
      FindWidgetAs<QLineEdit>(&f, "edtBuscar")
          ->setText(QString::fromStdString(testing::RowText(110)));
      quarix::Click(FindWidgetAs<QToolButton>(&f, "btnAceptar"));
    });
    quarix::Click(Button(&p, "ppSearchButton"));
    EXPECT_EQ(p.Viewer()->CurrentPage(), 3);
    p.Close();
  });
}

TEST_F(PrintPreview, ExportMenuWritesThroughTheSaveDialogAndCancelWritesNothing) {
  quarix::TFileDialogRequest asked;
  std::optional<QString> answer = Path("salida.pdf");
  // Both variables are captured by reference: `asked` shows what the latest export requested, and
  // a new value in `answer` steers the next one. TearDown removes the handler.
  quarix::SetFileDialogHandler([&](const quarix::TFileDialogRequest& r) {
    asked = r;
    return answer;
  });
  Preview([&](TrbPrintPreview& p) {
    QMenu* menu = FindWidgetAs<QMenu>(&p, "ppExportMenu");
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* a : menu->actions()) captions << (a->isSeparator() ? "-" : a->text());
    // The whole menu is compared as one string, with "-" for separators, so order and grouping are
    // checked along with the captions.
    EXPECT_EQ(captions.join("|").toStdString(),
              "Exportar a PDF |Exportar a HTML|Exportar a RTF ( Word )|Exportar a XHTML|"
              "Exportar a EXCEL|Exportar a EMF|Exportar a WMF|-|Exportar a gráfico GIF|"
              "Exportar a gráfico BMP|Exportar a gráfico JPEG|-|Cerrar");
    script_.AnswerDialog("Opciones de exportación",
                         [](TForm& f) { quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar")); });
    MenuItem(&p, "Exportar a PDF ")->trigger();
    EXPECT_EQ(asked.kind, quarix::TFileDialogKind::fdSave);
    EXPECT_EQ(asked.file_name, "Listado.pdf");
    EXPECT_EQ(asked.filter, "Ficheros PDF (*.pdf)");
    EXPECT_TRUE(QFile::exists(Path("salida.pdf")));

    answer = std::nullopt;  // the user cancels the save dialog
    // No answer is scripted for an options box here, so one that opened after the cancelled save
    // dialog would fail the test.
    MenuItem(&p, "Exportar a EXCEL")->trigger();
    EXPECT_EQ(asked.file_name, "Listado.xls");
    // Nothing has been printed in this test, so the earlier PDF must be the sole file in the
    // folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"salida.pdf"});

    // HTML is opened through the desktop once written.
    QStringList opened;
    quarix::TDesktopServices desktop;
    // Records the target instead of starting a browser, and returns true to report success.
    desktop.open_url = [&](const QString& target) {
      opened << target;
      return true;
    };
    quarix::TDesktopServices previous = quarix::SetDesktopServices(desktop);
    answer = Path("salida.html");
    script_.AnswerDialog("Opciones de exportación",
                         [](TForm& f) { quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar")); });
    MenuItem(&p, "Exportar a HTML")->trigger();
    // Restored right after the export, because TearDown does not touch the desktop services.
    quarix::SetDesktopServices(previous);
    EXPECT_EQ(opened, QStringList{Path("salida.html")});

    // A failed export is reported and the preview stays open.
    answer = Path("no/existe/x.rtf");
    // Nothing creates the folder no/existe, so the file cannot be written once the options are
    // accepted, and the error box scripted next must follow.
    script_.AnswerDialog("Opciones de exportación",
                         [](TForm& f) { quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar")); });
    script_.AnswerMessage("Error", "", quarix::mrOk);
    MenuItem(&p, "Exportar a RTF ( Word )")->trigger();
    EXPECT_TRUE(p.isVisible());
    p.Close();
  });
  EXPECT_TRUE(script_.Pending().isEmpty()) << script_.Pending().join(", ").toStdString();
  std::string text =
      testing::RunTool("pdftotext -layout '" + Path("salida.pdf").toStdString() + "' -");
  // Row 120 is the last one, so finding it shows that the export reached the end of the listing.
  EXPECT_NE(text.find(testing::RowText(120)), std::string::npos);
}

TEST_F(PrintPreview, PrintGoesThroughThePrinterSeamAndMatchesTheExport) {
  std::vector<TPage> pages = LayoutReport(listing_->report);
  // Exported straight from the layout, without the preview, as the reference for the printed file.
  ExportPages(listing_->report, pages, TExportFormat::Pdf, Path("exported.pdf").toStdString());
  Preview([&](TrbPrintPreview& p) {
    // Cancelling the print dialog prints nothing.
    script_.AnswerDialog("Imprimir",
                         [](TForm& f) { quarix::Click(FindWidgetAs<QWidget>(&f, "btnCancelar")); });
    quarix::Click(Button(&p, "ppPrintButton"));
    // This check has to come before the second click, which does create the file.
    EXPECT_FALSE(QFile::exists(Path("printed.pdf")));
    script_.AnswerDialog("Imprimir", [](TForm& f) {
      EXPECT_EQ(FindWidgetAs<QComboBox>(&f, "cbImpresora")->currentText(), "PDF");
      quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar"));
    });
    quarix::Click(Button(&p, "ppPrintButton"));
    // The job has finished by the time Click returns, so the close button must have its normal
    // caption back.
    EXPECT_FALSE(p.IsPrinting());
    EXPECT_EQ(Button(&p, "ppCloseButton")->text(), "Cerrar");
    p.Close();
  });
  ASSERT_TRUE(QFile::exists(Path("printed.pdf")));
  std::string printed =
      testing::RunTool("pdftotext -layout '" + Path("printed.pdf").toStdString() + "' -");
  std::string exported =
      testing::RunTool("pdftotext -layout '" + Path("exported.pdf").toStdString() + "' -");
  // RunTool returns an empty string when it gets no output, and two empty texts would compare
  // equal.
  EXPECT_FALSE(printed.empty());
  // The text is compared and not the bytes, since two PDF files can differ in metadata such as
  // their creation time.
  EXPECT_EQ(printed, exported);
}

// Calls PrintReport directly, since Preview would expect a window. The file must appear without a
// single box or dialog being shown.
TEST_F(PrintPreview, PrinterDeviceSkipsThePreview) {
  listing_->report.SetDeviceType("dtPrinter");
  PrintReport(listing_->report);
  EXPECT_TRUE(QFile::exists(Path("printed.pdf")));
  EXPECT_TRUE(script_.Shown().isEmpty());
}

TEST_F(PrintPreview, CloseButtonCancelsAPrintInProgress) {
  Preview([&](TrbPrintPreview& p) {
    QToolButton* close = Button(&p, "ppCloseButton");
    QString caption_while_printing;
    int hourglass_depth = 0;
    // The user presses the close button once the job has started.
    quarix::TPrinterService service = quarix::PdfPrinterService(Path("printed.pdf"));
    // The original function is copied first because the wrapper takes its place in the same field;
    // calling the field from the wrapper would call the wrapper again.
    auto open = service.open_target;
    service.open_target = [&, open](const QString& printer, const QString& title) {
      // A timer of 0 ms fires when events are next processed, so the click arrives after the
      // target has been opened, while the job is running. Its context object `p` drops the call if
      // the window is destroyed first.
      QTimer::singleShot(0, &p, [&] {
        caption_while_printing = close->text();
        hourglass_depth = quarix::THourglass::Depth();
        close->click();
      });
      return open(printer, title);
    };
    // Replaces the service installed by SetUp. TearDown still restores the right one, because it
    // goes back to the service saved before both.
    quarix::SetPrinterService(service);
    script_.AnswerDialog("Imprimir",
                         [&](TForm& f) { quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar")); });
    quarix::Click(Button(&p, "ppPrintButton"));
    // The caption starts empty and the depth at 0, so both checks fail if the timer did not fire
    // before Click returned.
    EXPECT_EQ(caption_while_printing, "Cancelar");
    EXPECT_GT(hourglass_depth, 0);
    EXPECT_EQ(quarix::THourglass::Depth(), 0);
    EXPECT_EQ(close->text(), "Cerrar");
    EXPECT_TRUE(p.isVisible());  // cancelling the job does not close the window
    p.Close();
  });
}

TEST_F(PrintPreview, ReportSettingsAndEmailHookReachTheWindow) {
  TReport* mailed = nullptr;
  TrbPrintPreview::SetEmailHook([&](TReport& r, QWidget*) { mailed = &r; });
  listing_->report.preview_maximized = true;
  listing_->report.preview_zoom_percent = 105;
  Preview([&](TrbPrintPreview& p) {
    EXPECT_TRUE(p.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(FindWidgetAs<QLineEdit>(&p, "ppZoomBox")->text(), "105 %");
    EXPECT_EQ(p.Viewer()->ZoomSetting(), TZoomSetting::Percentage);
    // 105 % was set as a percentage and matches none of the fixed zoom settings, so no zoom button
    // may be checked.
    for (const char* b : {"ppZoomWholePage", "ppZoomPageWidth", "ppZoom100"})
      EXPECT_FALSE(Button(&p, b)->isChecked()) << b;
    QToolButton* email = Button(&p, "ppEmailButton");
    EXPECT_TRUE(email->isVisible());
    quarix::Click(email);
    p.Close();
  });
  // The hook holds a reference to the local `mailed`, so it must be cleared before the test ends.
  TrbPrintPreview::SetEmailHook(nullptr);
  // Comparing addresses shows that the hook received the listing's own report and not a copy.
  EXPECT_EQ(mailed, &listing_->report);
}

TEST_F(PrintPreview, PrintDialogChoosesThePages) {
  Preview([&](TrbPrintPreview& p) {
    script_.AnswerDialog("Imprimir", [](TForm& f) {
      // The range includes both ends, so 2 to 3 prints two pages.
      FindWidgetAs<QSpinBox>(&f, "seDesde")->setValue(2);
      FindWidgetAs<QSpinBox>(&f, "seHasta")->setValue(3);
      quarix::Click(FindWidgetAs<QWidget>(&f, "btnAceptar"));
    });
    quarix::Click(Button(&p, "ppPrintButton"));
    p.Close();
  });
  std::string info = testing::RunTool("pdfinfo '" + Path("printed.pdf").toStdString() + "'");
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), 2);
  std::string text = testing::RunTool("pdftotext '" + Path("printed.pdf").toStdString() + "' -");
  // The printed pages keep their numbers from the full listing: the file has two pages, yet its
  // last footer reads "Página 3 de 3".
  EXPECT_EQ(text.find("Página 1 de 3"), std::string::npos);
  EXPECT_NE(text.find("Página 3 de 3"), std::string::npos);
}

}  // namespace
}  // namespace quintaral::report
