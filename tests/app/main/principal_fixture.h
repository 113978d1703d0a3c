// The main window's tests: a generated data root in a temporary folder, the
// clock fixed, message boxes and dialogs answered by script (an unanswered
// one fails the test), test windows registered by class name, and the
// current folder put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/main/form_principal.h"
#include "app/common/ventanas_registradas.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app {

inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// A window of a later part of the program, stood in by an empty form that
// counts its creations.
inline int& Creadas(const QString& clase) {
  static std::map<QString, int> n;
  return n[clase];
}

inline void RegistraPrueba(const QString& clase, const QString& nombre) {
  RegisterFormClass(clase, [clase, nombre](QWidget* parent) {
    ++Creadas(clase);
    auto* f = new TForm(clase, nombre, parent);
    f->SetCaption(clase);
    return f;
  });
}

// A stand-in for a window the main window prepares through the interfaces
// of ventanas_registradas.h: it keeps what it was given.
class PruebaPreparada : public TForm,
                        public IVentanaConPaginas,
                        public IVentanaListado,
                        public IVentanaCopias,
                        public IVentanaFicheroIni {
 public:
  PruebaPreparada(const QString& clase, const QString& nombre, QWidget* parent)
      : TForm(clase, nombre, parent) {
    SetCaption(clase);
  }
  void SetPagina(int p) override { pagina = p; }
  void SetTipoListado(int t) override { tipoListado = t; }
  void SetModo(const QString& m) override { modo = m; }
  void CopiaAutomatica() override { ++copias; }
  void SetFicheroIni(const QString& f) override { ficheroIni = f; }

  int pagina = -1;
  int tipoListado = -1;
  int copias = 0;
  QString modo;
  QString ficheroIni;
};

inline void RegistraPreparada(const QString& clase, const QString& nombre,
                              const QString& titulo = QString()) {
  RegisterFormClass(clase, [clase, nombre, titulo](QWidget* parent) {
    ++Creadas(clase);
    auto* f = new PruebaPreparada(clase, nombre, parent);
    if (!titulo.isEmpty()) f->SetCaption(titulo);
    return f;
  });
}

class PrincipalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    cwd = QDir::currentPath();
    InitializeComponents();
    TSystemServices s;
    s.now = [this] { return ahora; };
    s.beep = [] {};
    s.internet_connected = [] { return false; };
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    previousIni = TFormPrincipal::SetCarpetaIniSistema(QString::fromStdString(folder.File("etc")));
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    principal.reset();
    dm.reset();
    TFormPrincipal::SetCarpetaIniSistema(previousIni);
    SetSystemServices(previous);
    FinalizeComponents();
    QDir::setCurrent(cwd);
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  // The data module on the root, with the example company when asked.
  void AbreDM(int anoEjemplo = 0) {
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    if (anoEjemplo) {
      ASSERT_TRUE(CreaEmpresaEjemplo(*dm, anoEjemplo));
    }
  }

  void CreaPrincipal() {
    principal = std::make_unique<TFormPrincipal>();
    if (dm) dm->VentanaDatos = principal.get();
  }

  void ConfiguraSistema(const char* campo, const db::Variant& valor) {
    TQuarixTable& c = dm->Configu;
    c.Edit();
    c.FieldByName(campo)->SetAsVariant(valor);
    c.Post();
  }

  TempFolder folder;
  QString cwd;
  TDateTime ahora = Fecha(2024, 5, 17) + 0.5;
  TSystemServices previous;
  QString previousIni;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TFormPrincipal> principal;
};

}  // namespace quarix::app
