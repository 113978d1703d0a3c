// A generated data root with the example company and one of its years open
// in the data module, "now" fixed by the test, the program's fixed formats,
// prints going to a PDF file, every message box and dialog answered by the
// test's script (an unanswered one, or an answer left unused, fails the
// test) and the windows a test leaves open closed at its end. The books and
// the shell's own tests work on the year 2024 as of 17/05/2024, the returns
// on 2012 as of 15/10/2012 (tests/app/taxes/common/raiz_impuestos_prueba.h).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/printers.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "tests/support/aplicacion_prueba.h"
#include "tests/support/raiz_generada.h"

namespace quarix::app::prueba {

namespace fs = std::filesystem;

inline std::string Lee(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
inline void Escribe(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
// The output of a command line, standard error included; `rc` takes its
// exit code.
inline std::string Ejecuta(const std::string& orden, int* rc = nullptr) {
  std::string salida;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  const int r = ::pclose(f);
  if (rc) *rc = WEXITSTATUS(r);
  return salida;
}
// Every file under a folder with its contents.
inline std::map<std::string, std::string> Contenido(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) r[fs::relative(e.path(), raiz).string()] = Lee(e.path());
  return r;
}
inline bool Busca(TQuarixTable& t, const std::string& campo, const std::string& valor) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(campo)->AsString() == valor) return true;
  return false;
}
inline std::string Q(const std::string& s) { return "'" + s + "'"; }

// The process's current folder moved, for one scope, to a new empty folder
// that nobody may write, as when the program is started from a read-only
// folder; put back at the end of the scope.
class CarpetaActualSoloLectura {
 public:
  explicit CarpetaActualSoloLectura(std::string carpeta) : carpeta_(std::move(carpeta)) {
    fs::create_directories(carpeta_);
    fs::permissions(carpeta_, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    anterior_ = fs::current_path();
    fs::current_path(carpeta_);
  }
  ~CarpetaActualSoloLectura() {
    fs::current_path(anterior_);
    fs::permissions(carpeta_, fs::perms::owner_all);
  }
  CarpetaActualSoloLectura(const CarpetaActualSoloLectura&) = delete;
  CarpetaActualSoloLectura& operator=(const CarpetaActualSoloLectura&) = delete;
  // The names of what is in the folder now.
  std::vector<std::string> Contenido() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta_))
      r.push_back(e.path().filename().string());
    return r;
  }

 private:
  std::string carpeta_;
  fs::path anterior_;
};

struct TDiaPrueba {
  int ano;
  int mes;
  int dia;
};

// What a test's root looks like: the example company's year, the day the
// root is generated on ("now" is its noon) and whether the year is open
// when the test starts (a test that needs exclusive work on the root wants
// it closed).
struct TOpcionesRaiz {
  int ejercicio = 2024;
  TDiaPrueba hoy{2024, 5, 17};
  bool abreEjercicio = true;
};

class RaizPrueba : public ::testing::Test {
 protected:
  explicit RaizPrueba(TOpcionesRaiz opciones = {}) : opciones_(opciones) {}

  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(temp.isValid());
    AseguraAplicacion();
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box or dialog: \"" << caption.toStdString() << "\" \""
                    << text.toStdString() << "\"";
    };
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    InitializeComponents();
    const TDateTime hoy = Fecha(opciones_.hoy.ano, opciones_.hoy.mes, opciones_.hoy.dia);
    ahora = hoy + 0.5;
    TSystemServices s;
    s.now = [this] { return ahora; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    previousPrinters = SetPrinterService(PdfPrinterService(Pdf()));
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, hoy);
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, opciones_.ejercicio));
    if (opciones_.abreEjercicio) {
      ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(opciones_.ejercicio)));
    }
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

  // Where every print of the test goes.
  QString Pdf() const { return temp.filePath("listado.pdf"); }

  fs::path Ano(const std::string& a) const {
    return fs::path(raiz) / "Empresas" / kEmpresaEjemplo / ("Ejercicio" + a);
  }
  // Adds a year of the example company (closing the open one first) and
  // opens it; "PTA" makes a peseta year.
  void AbreOtroAno(int ano, const std::string& moneda = "EUR") {
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, moneda, Fecha(ano, 1, 1),
                                  Fecha(ano, 12, 31), false));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
  }
  // A new euro year of the example company, created while the open one is
  // still open, then opened.
  void AnoNuevo(int ano) {
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, "EUR", Fecha(ano, 1, 1), Fecha(ano, 12, 31),
                                  false));
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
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

  // Appends one book row through the shared table (its new-row defaults and
  // before-post check apply).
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
  // A field of the open company's row changed through the data module.
  void GuardaEmpresa(const char* campo, const db::Variant& valor) {
    TQuarixTable& e = dm->Empresas;
    e.Edit();
    if (valor.IsNull())
      e.FieldByName(campo)->Clear();
    else
      e.FieldByName(campo)->SetAsVariant(valor);
    e.Post();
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

  // A picture of a window, kept in the folder named by
  // QUINTARAL_KEEP_PICTURES when it is set.
  static void Captura(QWidget* w, const char* nombre) {
    if (const char* carpeta = std::getenv("QUINTARAL_KEEP_PICTURES")) {
      EXPECT_TRUE(GrabToPng(w, QString::fromUtf8(carpeta) + "/" + nombre + ".png"));
    }
  }

  TDateTime ahora = 0;
  TFormatSettings formatos;
  TempFolder folder;
  QTemporaryDir temp;
  TSystemServices previous;
  TPrinterService previousPrinters;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;

 private:
  TOpcionesRaiz opciones_;
};

}  // namespace quarix::app::prueba
