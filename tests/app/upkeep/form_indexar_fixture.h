// The reorganisation's tests share one data root: the example company's
// 2024 year, whose book holds 300 rows written past the book's own checks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "tests/support/capturas.h"

namespace quarix::app {

inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// A box of the reorganisation as the user sees it, grabbed for a person to
// look at: the whole text shown, wrapped rather than one long line.
inline void MiraLaCaja(const QString& titulo, const QString& texto, TMsgDlgType tipo,
                       const QString& captura) {
  QString mostrado;
  QSize caja;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    for (QLabel* l : box->findChildren<QLabel*>())
      if (l->text() == texto) mostrado = l->text();
    caja = box->size();
    box->grab().save(prueba::RutaCaptura(captura));
    box->done(0);
  });
  DefaultMessageBox({titulo, texto, tipo, mbOK});
  EXPECT_EQ(mostrado, texto);
  EXPECT_LE(caja.width(), 900) << "wrapped, not one long line";
}

class FormIndexarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    s.beep = [] {};
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    ano = raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024";
    // Rows written past the book's own checks, as older versions left them.
    TQuarixTable d;
    d.SetDatabaseName(ano);
    d.SetTableName("Diario");
    d.Open();
    for (int i = 0; i < 300; ++i) {
      d.Append();
      d.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 1 + i % 12, 1 + i % 28));
      d.FieldByName("TipoGasto")->SetAsVariant(i % 3);
      d.FieldByName("TipoIVA")->SetAsString(i == 7 ? "R" : "S");
      d.FieldByName("ClasedeIVA")->SetAsVariant(i == 7 ? 2 : (i == 8 ? 6 : 1));
      d.Post();
    }
    d.Close();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  }
  void TearDown() override {
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // One flipped byte inside the keys of the year's book's first index page
  // (after the 512-byte header and 32 index descriptors of 768 bytes, past
  // the 13-byte page header): the index then points at the wrong records,
  // which only a check of every key against its record finds.
  void DanaIndiceDiario() {
    std::fstream index(std::filesystem::path(ano) / "Diario.idx",
                       std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(index.good());
    const std::streamoff at = 512 + 32 * 768 + 13 + 3;
    index.seekg(at);
    char byte = 0;
    index.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x10);
    index.seekp(at);
    index.write(&byte, 1);
    ASSERT_TRUE(index.good());
  }
  std::vector<int> Clases() {
    std::vector<int> r;
    TQuarixTable d;
    d.SetDatabaseName(ano);
    d.SetTableName("Diario");
    d.Open();
    for (d.First(); !d.Eof(); d.Next()) {
      const std::string tipo = d.FieldByName("TipoIVA")->AsString();
      if (tipo == "R" || d.FieldByName("ClasedeIVA")->AsInteger() != 1)
        r.push_back(d.FieldByName("ClasedeIVA")->AsInteger());
    }
    d.Close();
    return r;
  }

  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz, ano;
  std::unique_ptr<TDM> dm;
};

}  // namespace quarix::app
