// A generated data root with the example company's year open in the data
// module and "now" fixed; message boxes and dialogs answered by script (an
// unanswered one fails the test). Screenshots go to the folder named by
// QUINTARAL_KEEP_PICTURES when it is set.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/taxes/common/escritor_aeat.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app::prueba {

inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

inline std::string Lee(const std::string& fichero) { return TempFolder::Read(fichero); }

// The process's current folder moved, for one scope, to a new empty folder
// that nobody may write, as when the program is started from a read-only
// folder; put back at the end of the scope.
class CarpetaActualSoloLectura {
 public:
  explicit CarpetaActualSoloLectura(std::string carpeta) : carpeta_(std::move(carpeta)) {
    std::filesystem::create_directories(carpeta_);
    std::filesystem::permissions(
        carpeta_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    anterior_ = std::filesystem::current_path();
    std::filesystem::current_path(carpeta_);
  }
  ~CarpetaActualSoloLectura() {
    std::filesystem::current_path(anterior_);
    std::filesystem::permissions(carpeta_, std::filesystem::perms::owner_all);
  }
  CarpetaActualSoloLectura(const CarpetaActualSoloLectura&) = delete;
  CarpetaActualSoloLectura& operator=(const CarpetaActualSoloLectura&) = delete;
  // The names of what is in the folder now.
  std::vector<std::string> Contenido() const {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(carpeta_))
      r.push_back(e.path().filename().string());
    return r;
  }

 private:
  std::string carpeta_;
  std::filesystem::path anterior_;
};

class RaizImpuestos : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2012, 10, 15) + 0.5; };
    s.beep = [] {};
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2012, 10, 15));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2012));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2012"));
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    dm.reset();
    SetSystemServices(previous);
    SetFormatSettings(formatos);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // The data module made anew, as at a start of the program from the
  // current folder, with the same company-year open.
  void ReiniciaDM() {
    const std::string empresa = dm->EmpresaActiva, ejercicio = dm->EjercicioActivo;
    dm.reset();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(dm->AbreEmpresa(empresa, ejercicio));
  }
  // A new year of the example company, created and opened once.
  void AnoNuevo(int ano) {
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, "EUR", Fecha(ano, 1, 1), Fecha(ano, 12, 31),
                                  false));
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
  }
  // The open company left with blanks and a dash for NIF; answers the
  // message with which every return then refuses its record.
  QString QuitaNIFEmpresa() {
    dm->ReposicionaEmpresaActiva();
    GuardaEmpresa("NIF", db::Variant(std::string(" - ")));
    return QString::fromStdString(
        "La empresa " + dm->EmpresaActiva +
        " no tiene N.I.F. y la A.E.A.T. no admite el modelo sin él: indíquelo en "
        "General...Empresa antes de generar el modelo oficial.");
  }
  // A year created and opened once offers the official output of a return
  // at once; `prepara` shows the page that holds it.
  template <class TDlg>
  void CompruebaOficialEnAnoNuevo(const std::function<void(TDlg&)>& prepara = {}) {
    AnoNuevo(2031);
    EXPECT_TRUE(dm->ExisteCarpetaAEAT);
    TDlg d;
    if (prepara) prepara(d);
    EXPECT_TRUE(d.CheckBoxAEAT->isEnabled());
    EXPECT_TRUE(d.EditFecha->isEnabled());
  }
  // "Grabar" of a return on its official path without the company's NIF:
  // the dialog says what is missing and stays open, and no record is
  // written.
  template <class TDlg>
  void CompruebaGrabarSinNIF(TDlg& d, int trimestre) {
    const QString falta = QuitaNIFEmpresa();
    d.EditTrimestre->setValue(trimestre);
    Click(d.CheckBoxAEAT);
    ASSERT_TRUE(d.BtnGrabar->isEnabled());
    script.AnswerMessage(QStringLiteral("Atención:"), falta, mrOk);
    Click(d.BtnGrabar);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(Lee(FicheroTrabajoAEAT()), "");
  }
  // A field of the open company's row as stored, read through a table
  // component of its own.
  std::string Guardado(const char* campo) {
    TQuarixTable t;
    t.SetDatabaseName(raiz + "/General");
    t.SetTableName("Empresas");
    t.Open();
    std::string valor = "<no company>";
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("NOMBRE")->AsString() == kEmpresaEjemplo)
        valor = t.FieldByName(campo)->AsString();
    t.Close();
    return valor;
  }
  void GuardaEmpresa(const char* campo, const db::Variant& valor) {
    TQuarixTable& e = dm->Empresas;
    e.Edit();
    if (valor.IsNull())
      e.FieldByName(campo)->Clear();
    else
      e.FieldByName(campo)->SetAsVariant(valor);
    e.Post();
  }
  static void Captura(QWidget* w, const char* nombre) {
    if (const char* carpeta = std::getenv("QUINTARAL_KEEP_PICTURES"))
      EXPECT_TRUE(GrabToPng(w, QString::fromUtf8(carpeta) + "/" + nombre + ".png"));
  }

  TempFolder folder;
  TSystemServices previous;
  TFormatSettings formatos;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

}  // namespace quarix::app::prueba
