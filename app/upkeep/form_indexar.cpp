#include "app/upkeep/form_indexar.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_defs.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "tools/files/texto_error.h"
#include "tools/files/traduccion_informe.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

void Pinta() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The table files of a folder, whatever the case of their extension.
std::vector<std::string> Tablas(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file() || n.empty() || n[0] == '.') continue;
    if (SameTextFold(e.path().extension().string(), ".DAT")) r.push_back(e.path().stem().string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The copies the engine keeps of a table's files while it rewrites them.
// Once the rewrite has ended well they are only clutter beside the year's
// tables: they go, whatever the letter case they were left in.
void BorraCopiasDeSeguridad(const std::string& carpeta, const std::string& nombre) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || !SameTextFold(p.stem().string(), nombre)) continue;
    const std::string ext = p.extension().string();
    if (SameTextFold(ext, ".dbk") || SameTextFold(ext, ".ibk") || SameTextFold(ext, ".bbk")) {
      std::error_code borrado;
      fs::remove(p, borrado);
    }
  }
}

// What a repair said it mended, in Spanish, without its start and end
// lines; a long list is cut, so that the box still fits the screen.
QString Reparaciones(const QStringList& informe) {
  constexpr qsizetype kMaximo = 15;
  QStringList r;
  for (const QString& linea : informe)
    if (!LineaDeMarco(linea)) r << TraduceLineaInforme(linea);
  if (r.size() > kMaximo) {
    const qsizetype resto = r.size() - kMaximo;
    r = r.mid(0, kMaximo);
    r << QStringLiteral("… y %1 líneas más: Repara muestra el informe completo.").arg(resto);
  }
  return r.join(QLatin1Char('\n'));
}

}  // namespace

TFormIndexar::TFormIndexar(QWidget* parent)
    : TForm(QStringLiteral("TFormIndexar"), QStringLiteral("FormIndexar"), parent) {
  SetCaption(QStringLiteral("Reorganización de Ficheros"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* l = new QVBoxLayout(this);
  for (const char* t : {"Organización de Ficheros", "Quintaral está reorganizando sus ficheros.",
                        "¡ No detenga este proceso !", "Fichero:"})
    l->addWidget(new QLabel(QString::fromUtf8(t), this));
  LabelFichero = new QLabel(this);
  LabelFichero->setObjectName("LabelFichero");
  l->addWidget(LabelFichero);
  l->addWidget(new QLabel(QStringLiteral("Proceso:"), this));
  LabelProceso = new QLabel(this);
  LabelProceso->setObjectName("LabelProceso");
  l->addWidget(LabelProceso);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  l->addWidget(ProgressBar);
}

bool TFormIndexar::ReindexaFicheros() {
  Pinta();
  ProgressBar->setValue(0);
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Imposible abrir ficheros en modo exclusivo. Para realizar este "
                              "proceso no puede haber más usuarios trabajando con el programa."),
               TMsgDlgType::mtInformation, mbOK);
    return false;
  }
  std::string empresa = DM->EmpresaActiva, ejercicio = DM->EjercicioActivo;
  // A year that did not open (an index the program asks for was lost with
  // its index file) is the one the user needs reorganised: it is
  // reorganised and opened here, and its opening puts back the indexes the
  // program declares for its tables.
  const bool abreFallido = !DM->EmpresaAbierta && !DM->EmpresaNoAbierta.empty();
  if (abreFallido) {
    empresa = DM->EmpresaNoAbierta;
    ejercicio = DM->EjercicioNoAbierto;
  }
  const bool hayEjercicio = !empresa.empty() && !ejercicio.empty();
  std::vector<std::string> carpetas{DM->RutaDatos + "/General", DM->RutaDatos + "/Backup",
                                    DM->RutaDatos + "/Empresa"};
  // Without a company-year open there is no year folder, index or book to
  // review.
  const std::string carpetaAno = DM->RutaDatos + "/Empresas/" + empresa + "/Ejercicio" + ejercicio;
  if (hayEjercicio) carpetas.push_back(carpetaAno);

  auto progreso = [this](db::TComponent*, std::uint16_t p) {
    ProgressBar->setValue(p);
    Pinta();
  };
  auto escalonado = [this](db::TComponent*, const std::string&, std::uint16_t p) {
    ProgressBar->setValue(p);
    Pinta();
  };
  std::string error;
  // The folder of the table being worked on, where the engine's copies of
  // its files stay should the work fail.
  std::string carpetaActual;
  try {
    for (const std::string& carpeta : carpetas) {
      LabelProceso->setText(QStringLiteral("Reindexa"));
      for (const std::string& nombre : Tablas(carpeta)) {
        ProgressBar->setValue(0);
        carpetaActual = carpeta;
        LabelFichero->setText(QString::fromStdString(nombre));
        Pinta();
        // A table the guard holds is let go only for its own upkeep: the
        // system tables it keeps still shut every other instance out.
        TQuarixTable* retenida = nullptr;
        for (const auto& t : guarda.Tablas())
          if (SameTextFold(t->TableName(), nombre) &&
              fs::path(t->DatabaseName()).lexically_normal() ==
                  fs::path(carpeta).lexically_normal())
            retenida = t.get();
        TQuarixTable propia;
        TQuarixTable& t = retenida ? *retenida : propia;
        if (retenida) {
          t.Close();
        } else {
          t.SetDatabaseName(carpeta);
          t.SetTableName(nombre);
          t.SetExclusive(true);
        }
        t.OnVerifyProgress = escalonado;
        t.OnRepairProgress = escalonado;
        t.OnIndexProgress = progreso;
        t.OnOptimizeProgress = progreso;
        // A table too damaged to be verified is repaired all the same.
        bool sana = false;
        try {
          sana = t.VerifyTable();
        } catch (const std::exception&) {
          sana = false;
        }
        if (!sana) {
          MessageDlg(QStringLiteral("Atención:"),
                     QStringLiteral("R E P A R A : ") + QString::fromStdString(nombre),
                     TMsgDlgType::mtInformation, mbOK);
          QStringList informe;
          t.OnRepairLog = [&informe](db::TComponent*, const std::string& linea) {
            informe << QString::fromStdString(linea);
          };
          t.RepairTable(false);
          t.OnRepairLog = nullptr;
          // The user is told what changed in the books, row by row, as Repara
          // would have said it.
          const QString hecho = Reparaciones(informe);
          MessageDlg(QStringLiteral("Atención:"),
                     QStringLiteral("Se ha reparado la tabla «%1» de la carpeta %2.")
                             .arg(QString::fromStdString(nombre), QString::fromStdString(carpeta)) +
                         (hecho.isEmpty() ? QString() : QStringLiteral("\n\n") + hecho),
                     TMsgDlgType::mtInformation, mbOK);
        }
        t.OptimizeTable("", false);
        BorraCopiasDeSeguridad(carpeta, nombre);
        t.OnVerifyProgress = nullptr;
        t.OnRepairProgress = nullptr;
        t.OnIndexProgress = nullptr;
        t.OnOptimizeProgress = nullptr;
        if (retenida) t.Open();
      }
    }
  } catch (const std::exception& e) {
    error = TextoError(e, QString::fromStdString(carpetaActual)).toStdString();
    if (!carpetaActual.empty())
      error +=
          "\n\nLas copias de los ficheros que se estaban reorganizando (.dbk, .ibk, .bbk), "
          "si las hay, quedan en la carpeta " +
          carpetaActual + ".";
  }
  // The data module's databases come back whatever happened above.
  guarda.Libera();
  if (!error.empty()) {
    MessageDlg(QStringLiteral("Error"), QString::fromStdString(error), TMsgDlgType::mtError, mbOK);
    return false;
  }
  if (abreFallido) DM->AbreEmpresa(empresa, ejercicio);
  if (!hayEjercicio || !DM->EmpresaAbierta) return true;
  LabelFichero->setText(QStringLiteral("Diario"));
  LabelProceso->setText(QStringLiteral("Revisión Tipos IVA"));
  TQuarixTable& d = DM->Diario;
  d.SetFilteredProperty(false);
  d.SetIndexName("Fecha");
  for (d.First(); !d.Eof(); d.Next()) {
    Pinta();
    const std::string tipo = d.FieldByName("TipoIVA")->AsString();
    db::TField* clase = d.FieldByName("ClasedeIVA");
    const int c = clase->IsNull() ? 0 : clase->AsInteger();
    int nueva = c;
    if (tipo == "S" && (c < 0 || c > 4)) nueva = 0;
    if (tipo == "R" && (c < 5 || c > 8)) nueva = 5;
    if (nueva != c) {
      d.Edit();
      clase->SetAsVariant(nueva);
      d.Post();
    }
  }
  return true;
}

void RegistraFormIndexar() {
  RegisterFormClass(QStringLiteral("TFormIndexar"), [](QWidget* p) { return new TFormIndexar(p); });
}

}  // namespace quarix::app
