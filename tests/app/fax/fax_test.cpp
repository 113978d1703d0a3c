/*
 * Drives the fax window and its sender dialog as a user would, with dialogs answered by a script
 * and the fax exported to a PDF that is read back as text. The fixture's host keeps the sender
 * record in memory, so a test can see whether a change was stored and which device the report was
 * prepared for. Answers must be queued before the click that opens the dialog, since a dialog
 * without one fails the test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>

#include "app/fax/fax_report.h"
#include "app/fax/form_fax.h"
#include "app/fax/form_personalizar.h"
#include "platform/report/export.h"
#include "platform/report/print_preview.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quintaral::fax {
namespace {

class TTestFaxHost : public TFaxHost {
 public:
  TRemite LeeRegistro() override { return registro; }
  void GuardaRegistro(const TRemite& r) override {
    registro = r;
    ++posts;
  }
  // Switching the device type to Screen is what leads printing into the preview dialog that
  // PrintedText answers; the name passed in is only recorded.
  void PreparaInforme(report::TReport& report, const QString& device) override {
    devices << device;
    report.SetDeviceType("Screen");
    report.preview_maximized = true;
    report.preview_zoom_percent = 105;
  }
  TRemite registro{"ANA PÉREZ", "Calle Mayor 1", "Granada",   "18001",
                   "Granada",   "958111111",     "958222222", "ana@ejemplo.es"};
  int posts = 0;
  QStringList devices;
};

class Fax : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preview must be registered before a report is printed to the screen, and TearDown takes
    // the registration back so that it does not outlast the test.
    report::TrbPrintPreview::Register();
    script_.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: " << caption.toStdString() << " | " << text.toStdString();
    };
  }
  void TearDown() override { report::TrbPrintPreview::Unregister(); }

  // Prints the fax and answers the text of the preview's PDF export.
  QString PrintedText(TFormFax& form) {
    // The lambda writes to this local by reference, which works only because the preview opens and
    // closes during the click below; the Pending check confirms that the answer was used before
    // the function returns.
    QString text;
    script_.AnswerDialog("rbPrintPreview", [&](quarix::TForm& f) {
      auto& preview = static_cast<report::TrbPrintPreview&>(f);
      std::string pdf = dir_.filePath("fax.pdf").toStdString();
      report::ExportPages(preview.Report(), preview.Pages(), report::TExportFormat::Pdf, pdf);
      QProcess tool;
      tool.start("pdftotext", {QString::fromStdString(pdf), "-"});
      EXPECT_TRUE(tool.waitForFinished(30000));
      text = QString::fromUtf8(tool.readAllStandardOutput());
      // pdftotext reads a letter-spaced heading as one word, so the title is
      // looked for on the laid-out page the PDF was written from.
      title_found_ = false;
      for (const report::TTextOp& op : preview.Pages().at(0).texts)
        title_found_ = title_found_ || op.text == "F A X";
    });
    quarix::Click(quarix::FindWidget(&form, "BtnImprimir"));
    EXPECT_TRUE(script_.Pending().isEmpty());
    return text;
  }

  QTemporaryDir dir_;
  bool title_found_ = false;
  quarix::TDialogScript script_;
  TTestFaxHost host_;
};

TEST_F(Fax, PrintsTheFormWithSenderTextAndFooter) {
  TFormFax form(host_);
  EXPECT_EQ(form.Caption(), "Soporte por Fax");
  EXPECT_EQ(quarix::FindWidgetAs<QLabel>(&form, "LblNOMBRE")->text(), "ANA PÉREZ");
  form.Editor()->setPlainText("Consulta de prueba: ñ");
  QString text = PrintedText(form);
  for (const char* expected :
       {"FAX", "Remite:", "ANA PÉREZ", "Consulta de prueba: ñ", "Belmarc Dpto. Técnico",
        "FAX: 958222222", "¡Compruebe que en REMITE figure su número de FAX!",
        "Remita este documento a Belmarc por fax, al número 958 00 00 00."})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  EXPECT_TRUE(title_found_);
  // Equality with a one-item list also checks that the host was asked just once.
  EXPECT_EQ(host_.devices, QStringList{"dtScreen"});
  EXPECT_TRUE(form.Report().preview_maximized);
  EXPECT_DOUBLE_EQ(form.Report().page.margin_bottom_mm, 6.35);
  EXPECT_DOUBLE_EQ(form.Report().page.margin_right_mm, 6.35);
}

// An empty fax is still printed: no message interrupts it, and the sender block and footer do not
// depend on the text.
TEST_F(Fax, EmptyTextPrintsHeaderAndFooter) {
  TFormFax form(host_);
  QString text = PrintedText(form);
  EXPECT_TRUE(title_found_);
  EXPECT_TRUE(text.contains("Destino:"));
  EXPECT_TRUE(text.contains("ANA PÉREZ"));
  EXPECT_TRUE(text.contains("¡Compruebe que en REMITE figure su número de FAX!"));
}

TEST_F(Fax, PersonalizarPostsOnlyWithAceptar) {
  TFormFax form(host_);
  TRemite before = host_.registro;
  // The close box discards the change.
  script_.AnswerDialog("Personalizar", [](quarix::TForm& f) {
    quarix::FindWidgetAs<QLineEdit>(&f, "EditNOMBRE")->setText("OTRO NOMBRE");
    EXPECT_TRUE(static_cast<TFormPersonalizar&>(f).Editing());
    f.close();
  });
  quarix::Click(quarix::FindWidget(&form, "BtnPersonalizar"));
  EXPECT_TRUE(host_.registro == before);
  EXPECT_EQ(host_.posts, 0);
  // "&Cancelar" too.
  script_.AnswerDialog("Personalizar", [](quarix::TForm& f) {
    quarix::FindWidgetAs<QLineEdit>(&f, "EditFAX")->setText("1");
    quarix::Click(quarix::FindWidget(&f, "BtnCancelar"));
  });
  quarix::Click(quarix::FindWidget(&form, "BtnPersonalizar"));
  EXPECT_TRUE(host_.registro == before);
  // "&Aceptar" posts, and the fax window shows the new values at once.
  script_.AnswerDialog("Personalizar", [](quarix::TForm& f) {
    quarix::FindWidgetAs<QLineEdit>(&f, "EditNOMBRE")->setText("LUIS GARCÍA");
    quarix::Click(quarix::FindWidget(&f, "BtnAceptar"));
  });
  quarix::Click(quarix::FindWidget(&form, "BtnPersonalizar"));
  EXPECT_EQ(host_.registro.nombre, "LUIS GARCÍA");
  // Only the name was edited this time, so the old fax number also shows that the 1 typed before
  // cancelling did not carry over.
  EXPECT_EQ(host_.registro.fax, before.fax);
  EXPECT_EQ(host_.posts, 1);
  EXPECT_EQ(quarix::FindWidgetAs<QLabel>(&form, "LblNOMBRE")->text(), "LUIS GARCÍA");
  // The fax window shows the sender in labels; the edit of this name belongs to the dialog, and
  // looking for it here gives null.
  EXPECT_EQ(quarix::FindWidgetAs<QLineEdit>(&form, "EditNOMBRE"), nullptr);
}

TEST_F(Fax, FieldsKeepTheirSizes) {
  TFormPersonalizar dialog(host_);
  // Lengths are in characters: the five-digit postcode of the test record fills its field exactly,
  // while the nine-digit telephone leaves one place.
  const std::pair<const char*, int> sizes[] = {
      {"EditNOMBRE", 40}, {"EditCODPOST", 5}, {"EditTELEFONO", 10}, {"EditMail", 25}};
  for (auto [name, size] : sizes)
    EXPECT_EQ(quarix::FindWidgetAs<QLineEdit>(&dialog, name)->maxLength(), size) << name;
}

}  // namespace
}  // namespace quintaral::fax
