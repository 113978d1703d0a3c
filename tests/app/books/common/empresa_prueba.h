// A generated data root with the example company, its 2024 year open in the
// data module, "now" fixed at 17 May 2024, boxes and dialogs answered by the
// test's script, prints going to a PDF file, and a helper that appends book
// rows through the shared book table.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/printers.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app::prueba {

inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// The output of a command line.
inline std::string Ejecuta(const std::string& orden) {
  std::string salida;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  ::pclose(f);
  return salida;
}

class EmpresaPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(temp.isValid());
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box or dialog: \"" << caption.toStdString() << "\" \""
                    << text.toStdString() << "\"";
    };
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    previousPrinters = SetPrinterService(PdfPrinterService(Pdf()));
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  }
  void TearDown() override {
    QList<QPointer<QWidget>> ventanas;
    // The data module's filter dialog is its own, freed with it.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() != QLatin1String("wwFiltroClientes")) ventanas << w;
    for (const QPointer<QWidget>& w : ventanas) delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dm.reset();
    SetPrinterService(previousPrinters);
    SetSystemServices(previous);
    FinalizeComponents();
    SetFormatSettings(formatos);
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  QString Pdf() const { return temp.filePath("listado.pdf"); }

  // Appends one book row through the shared table (its new-row defaults and
  // before-post check apply) and answers its record number in date order.
  void Apunte(TDateTime fecha, const std::string& tipo, const std::string& concepto,
              const std::string& cliente, double base, double total) {
    TQuarixTable& d = dm->Diario;
    d.Append();
    d.FieldByName("Fecha")->SetAsDateTime(fecha);
    d.FieldByName("Tipo")->SetAsString(tipo);
    d.FieldByName("TipoGasto")->SetAsString(concepto);
    d.FieldByName("Cliente")->SetAsString(cliente);
    d.FieldByName("Base1")->SetAsFloat(base);
    d.FieldByName("IVA1")->SetAsFloat(0);
    d.FieldByName("Total")->SetAsFloat(total);
    d.Post();
  }

  TFormatSettings formatos;
  TempFolder folder;
  QTemporaryDir temp;
  TSystemServices previous;
  TPrinterService previousPrinters;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

}  // namespace quarix::app::prueba
