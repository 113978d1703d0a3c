/*
 * Runs the program's main window, from the start-up checks to the confirmation on leaving.
 * FormCreate settles the data folder and the file version, FormShow asks for the password and a
 * company, and a one-shot timer then runs the automatic jobs and agenda reminders. Menu entries
 * and side-bar buttons meet in Ejecuta, which opens what the menu table describes or handles the
 * name itself, after guards that may refuse. The data module DM is shared state: the activity
 * boxes are copied into it, and its filter is applied to the tables of the active child window.
 */
#include "app/main/form_principal.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>
#include <QToolButton>

#include "app/backup/recordatorio_copia.h"
#include "app/common/cabecera.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_sistema.h"
#include "app/main/carpeta_solo_lectura.h"
#include "app/main/icono_programa.h"
#include "app/main/menu_principal.h"
#include "app/main/procesos_automaticos.h"
#include "app/settings/carpetas_raiz.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/clock_label.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/icon_theme.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_runner.h"
#include "platform/ui/system_services.h"
#include "tools/files/texto_error.h"

namespace quarix::app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const QString kAtencion = QStringLiteral("Atención");
const QString kAtencion2 = QStringLiteral("Atención:");
const QString kConfirmacion = QStringLiteral("Confirmación");
const QString kFinaliza = QStringLiteral(
    "Quintaral no puede funcionar sin tener configurado el acceso a datos. El programa "
    "finalizará ahora.");

// The static is returned by reference, so SetCarpetaIniSistema can assign through it and later
// calls see the new folder.
QString& CarpetaIni() {
  static QString carpeta = QStringLiteral("/etc/quintaral");
  return carpeta;
}

// The side-bar buttons of the groups "Vista" and "Varios" act as these items.
struct TBoton {
  // This becomes the name under which ActualizaEntradas finds the button again, so it must be
  // unique in the window.
  const char* nombre;
  const char* titulo;
  const char* hint;
  // In kVista and kVarios this is the name of a menu entry, in kAnadir a form class.
  // ActualizaEntradas is told which of the two it gets through esClase.
  const char* item;
  int icono;  // in LargeImages
};

const TBoton kVista[] = {
    {"BtnCuentas", "Ingresos", "Libro de Ingresos / Gastos", "Librodeingresosygastos1", 5},
    {"BtnMayor", "Bienes", "Visualizar Libro de Bienes de inversión y amortizaciones",
     "Librodebienesdeinversin1", 6},
    {"BtnFacturas", "Provisiones", "Libro de Provisiones de Fondos y Suplidos",
     "Provisionesdefondosysuplidos1", 8},
    {"BtnConceptos", "Conceptos", "Visualizar Conceptos predefinidos", "Conceptosdegastos1", 3},
    {"BtnPresupuestos", "Clientes", "Clientes y Proveedores", "DatosGenerales1", 2},
    {"Button2", "Mayor", "", "LibroMayorMovimientosporConcepto1", 38},
    {"Button4", "Saldos", "", "SALDOS1", 39},
};

const TBoton kVarios[] = {
    {"Button3", "Empresas", "Seleccionar empresa", "Empresas1", 15},
    {"Button7", "Calculadora", "", "Calculadora1", 32},
    {"Button15", "Salir", "Salir de Quintaral", "Salir1", 33},
};

// The "Añadir" buttons: the editor class each one opens.
const TBoton kAnadir[] = {
    {"Button9", "Ingreso", "Añadir nuevo Ingreso", "TFormEditFacturas", 34},
    {"Button5", "Gasto", "Añadir nuevo gasto", "TFormEditFacturas", 35},
    {"Button11", "Bienes", "Añadir Bienes de inversión y amortizaciones", "TFormEditBienes", 6},
    {"Button12", "Provisiones", "Añadir Provisiones de Fondos y Suplidos", "TFormEditProvisiones",
     8},
    {"ButtonClientes", "Cliente", "Añadir nuevos Clientes / Proveedores", "TFormEditClientes", 36},
    {"Button1", "Suplidos", "", "TFormEditSuplidos", 37},
};

// The windows the program keeps for its whole run, in the order of creation.
const char* const kVentanasFijas[] = {
    "TFormSiglas", "TFormEditSiglas", "TFormActualiza",   "TFormUpgrade", "TFormAnalisis",
    "TFormEnvio",  "TFormRecipients", "TDlgReportAgenda", "TFormIAE",     "TFormEditPaises"};

// Calculators of the Linux desktops, tried in order.
const char* const kCalculadoras[] = {"gnome-calculator", "kcalc", "galculator", "mate-calc",
                                     "xcalc"};

// The help is a page the data root's generator writes; its name is found
// whatever the case of its letters.
QString FicheroAyuda(const QString& carpeta) {
  const QDir help(carpeta);
  for (const QString& f : help.entryList(QDir::Files))
    if (f.compare(QLatin1String("quintaral.html"), Qt::CaseInsensitive) == 0 ||
        f.compare(QLatin1String("quintaral.htm"), Qt::CaseInsensitive) == 0)
      return help.filePath(f);
  // With no match the lower-case path is returned although the file is not there, so the caller
  // gets a path in either case.
  return help.filePath(QStringLiteral("quintaral.html"));
}

// Ignores case, so a folder "GENERAL" satisfies a search for "General" on a file system that tells
// them apart.
bool ExisteSubcarpeta(const QString& carpeta, const QString& nombre) {
  const QDir dir(carpeta);
  for (const QString& e : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (e.compare(nombre, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Prepares a registered dialog with pages to open on one of them.
std::function<void(TForm&)> AbreEnPagina(int pagina) {
  // The page is captured by value because the function runs after this call has returned. A form
  // without the pages interface is left as it is.
  return [pagina](TForm& f) {
    if (auto* p = dynamic_cast<IVentanaConPaginas*>(&f)) p->SetPagina(pagina);
  };
}

// A missing column, a null value and a stored false all count as not marked.
bool Marcado(TQuarixTable& t, const char* nombre) {
  db::TField* f = t.FindField(nombre);
  return f && !f->IsNull() && f->AsBoolean();
}

}  // namespace

QString TFormPrincipal::SetCarpetaIniSistema(const QString& carpeta) {
  // The previous folder is handed back so that the caller can restore it.
  QString anterior = CarpetaIni();
  CarpetaIni() = carpeta;
  return anterior;
}

QString TFormPrincipal::CarpetaIniSistema() { return CarpetaIni(); }

TFormPrincipal::TFormPrincipal(QWidget* parent)
    : TMdiParentForm(QStringLiteral("TFormPrincipal"), QStringLiteral("FormPrincipal"), parent) {
  SetCaption(QStringLiteral("Quintaral"));
  setWindowIcon(IconoPrograma());
  // The lists are filled before the side bar takes its glyphs from them.
  LoadImageSet(largeImages_, TImageSet::Large);
  LoadImageSet(barImages_, TImageSet::Bar);
  // The addresses of two members are published here, so they hold only while this window lives;
  // the destructor withdraws them.
  SetImagenesPrincipales(&largeImages_, &barImages_);
  QFont fuente(QStringLiteral("Tahoma"));
  setFont(fuente);
  CreaMenus();
  CreaBarra();
  CreaPanelEstado();
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(1000);
  // Single shot, so the automatic jobs and the agenda check run once after FormShow starts the
  // timer, not every second.
  timer1_->setSingleShot(true);
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  timerDatos_ = new QTimer(this);
  timerDatos_->setObjectName(QStringLiteral("TimerDatos"));
  timerDatos_->setInterval(500);
  connect(timerDatos_, &QTimer::timeout, this, [this] { TimerDatosTimer(); });
  on_show = [this] {
    // Later shows, such as after hiding the window, must not repeat the password and company
    // steps.
    if (mostrado_) return;
    mostrado_ = true;
    // After the window is on screen, as the message loop would run it.
    QTimer::singleShot(0, this, [this] { FormShow(); });
  };
  // Comes after the menus and the bar, because it looks up their actions and buttons by name.
  ActualizaEntradas();
  if (DM) DM->VentanaDatos = this;
}

TFormPrincipal::~TFormPrincipal() {
  SetImagenesPrincipales(nullptr, nullptr);
  // Another window may have taken the place since, so the pointer is cleared only when it is still
  // this one.
  if (DM && DM->VentanaDatos == this) DM->VentanaDatos = nullptr;
}

void TFormPrincipal::CreaMenus() {
  std::vector<TMenuItem> items;
  for (const TEntradaMenu& e : EntradasMenuPrincipal()) {
    TMenuItem m;
    m.name = e.nombre;
    m.caption = e.titulo;
    m.parent = e.padre;
    m.visible = e.visible;
    // The click handler keeps its own copy of the name, as it runs long after this loop has ended.
    const QString nombre = e.nombre;
    m.on_click = [this, nombre] { Ejecuta(nombre); };
    items.push_back(std::move(m));
  }
  BuildMainMenu(MenuBar(), items);
}

void TFormPrincipal::CreaBarra() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("PanelBar"));
  panel->setFixedWidth(102);
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  bar_ = new TOutlookBar(panel);
  bar_->setObjectName(QStringLiteral("Bar"));
  bar_->SetImages(&largeImages_);
  lay->addWidget(bar_);
  const int vista = bar_->AddGroup(QStringLiteral("HeaderVista"), QStringLiteral("Vista"),
                                   QStringLiteral("Grupo Vista"));
  for (const TBoton& b : kVista) {
    const QString item = QString::fromUtf8(b.item);
    bar_->AddButton(vista, b.nombre, QString::fromUtf8(b.titulo), QString::fromUtf8(b.hint),
                    b.icono, [this, item] { Ejecuta(item); });
  }
  const int varios = bar_->AddGroup(QStringLiteral("HeaderVarios"), QStringLiteral("Varios"),
                                    QStringLiteral("Grupo Varios"));
  for (const TBoton& b : kVarios) {
    const QString item = QString::fromUtf8(b.item);
    bar_->AddButton(varios, b.nombre, QString::fromUtf8(b.titulo), QString::fromUtf8(b.hint),
                    b.icono, [this, item] { Ejecuta(item); });
  }
  // The boxes count from 1 like the activities in DM->ActividadSeleccionada, so element 0 of
  // checks_ is not used. They start hidden and disabled, and MuestraActividades reveals those the
  // open company has.
  for (int i = 1; i <= 5; ++i) {
    auto* check = new QCheckBox(QStringLiteral("Actividad %1").arg(i));
    check->setObjectName(QStringLiteral("CheckA%1").arg(i));
    check->setEnabled(false);
    check->setVisible(false);
    // The signal is clicked, which setChecked does not emit. MuestraActividades and CheckA1Click
    // can therefore change the boxes without setting off the handler.
    connect(check, &QCheckBox::clicked, this, [this, i] { CheckA1Click(i); });
    checks_[i] = check;
    bar_->AddWidget(varios, check);
  }
  const int alta = bar_->AddGroup(QStringLiteral("HeaderAlta"), QStringLiteral("Añadir"),
                                  QStringLiteral("Grupo Añadir"));
  for (const TBoton& b : kAnadir) {
    // These buttons send their own name, not their item: Button9 and Button5 share the class
    // TFormEditFacturas and Ejecuta must tell income from expense.
    const QString nombre = QString::fromUtf8(b.nombre);
    bar_->AddButton(alta, nombre, QString::fromUtf8(b.titulo), QString::fromUtf8(b.hint), b.icono,
                    [this, nombre] { Ejecuta(nombre); });
  }
  bar_->SetActiveGroup(varios);
  BodyLayout()->insertWidget(0, panel);
}

void TFormPrincipal::CreaPanelEstado() {
  auto* panel1 = new QFrame(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFrameShape(QFrame::StyledPanel);
  auto* lay = new QHBoxLayout(panel1);
  lay->setContentsMargins(4, 2, 4, 2);
  reloj_ = new TClock(panel1);
  reloj_->setObjectName(QStringLiteral("Reloj"));
  lay->addWidget(reloj_);

  panelFiltro_ = new QFrame(panel1);
  panelFiltro_->setObjectName(QStringLiteral("PanelFiltro"));
  auto* layFiltro = new QHBoxLayout(panelFiltro_);
  layFiltro->setContentsMargins(2, 0, 2, 0);
  layFiltro->addWidget(new QLabel(QStringLiteral("Usuarios en línea:"), panelFiltro_));
  panelFiltro_->setVisible(false);
  lay->addWidget(panelFiltro_);
  lay->addStretch(1);

  auto* panel2 = new QFrame(panel1);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto* lay2 = new QHBoxLayout(panel2);
  lay2->setContentsMargins(2, 0, 2, 0);
  ledFiltro_ = new TLed(panel2);
  ledFiltro_->setObjectName(QStringLiteral("LedFiltro"));
  ledFiltro_->SetColor(Qt::red);
  labelActividades_ = new QLabel(QStringLiteral("Actividades Filtradas"), panel2);
  labelActividades_->setObjectName(QStringLiteral("LabelActividades"));
  // Room for the longer of its two texts, so that switching does not cut it.
  labelActividades_->setMinimumWidth(labelActividades_->fontMetrics().horizontalAdvance(
                                         QStringLiteral("Ver todas las actividades")) +
                                     4);
  lay2->addWidget(ledFiltro_);
  lay2->addWidget(labelActividades_);
  lay->addWidget(panel2);

  auto* panel3 = new QFrame(panel1);
  panel3->setObjectName(QStringLiteral("Panel3"));
  auto* lay3 = new QHBoxLayout(panel3);
  lay3->setContentsMargins(2, 0, 2, 0);
  ledDatos_ = new TLed(panel3);
  ledDatos_->setObjectName(QStringLiteral("LedDatos"));
  auto* refresco = new QLabel(QStringLiteral("Refresco datos"), panel3);
  refresco->setObjectName(QStringLiteral("LabelRefresco"));
  lay3->addWidget(ledDatos_);
  lay3->addWidget(refresco);
  lay->addWidget(panel3);
  auto abreConfigu = [this] { AbreModal(QStringLiteral("TFormConfigu"), AbreEnPagina(3)); };
  connect(ledDatos_, &TLed::Clicked, this, abreConfigu);
  panel3->installEventFilter(this);
  refresco->installEventFilter(this);
  // The property is what eventFilter looks for: installing the filter alone would not make a
  // widget open the settings. The LED needs neither, since its Clicked signal is connected above.
  panel3->setProperty("quintaralAbreConfigu", true);
  refresco->setProperty("quintaralAbreConfigu", true);
  BottomLayout()->addWidget(panel1);
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      watched->property("quintaralAbreConfigu").toBool()) {
    AbreModal(QStringLiteral("TFormConfigu"), AbreEnPagina(3));
    // The release ends here. Passed on, a click on the label would also reach its panel, which has
    // the same property, and open the dialog again.
    return true;
  }
  return TMdiParentForm::eventFilter(watched, event);
}

// Enables each entry and button according to whether the form class behind it is registered.
// Entries without a class keep their state. It can be repeated at any time, and UpdateMenu does
// so.
void TFormPrincipal::ActualizaEntradas() {
  for (const TEntradaMenu& e : EntradasMenuPrincipal()) {
    if (e.clase.isEmpty()) continue;
    if (QAction* a = FindMenuItem(MenuBar(), e.nombre)) a->setEnabled(FormClassRegistered(e.clase));
  }
  auto enlaza = [this](const TBoton* botones, std::size_t n, bool esClase) {
    for (std::size_t i = 0; i < n; ++i) {
      auto* boton = findChild<QToolButton*>(QString::fromUtf8(botones[i].nombre));
      if (!boton) continue;
      QString clase = QString::fromUtf8(botones[i].item);
      if (!esClase) {
        // A side-bar item is turned into a class through the menu table. If the item is unknown or
        // its entry names no class, the button stays enabled, as Ejecuta may handle the name
        // itself.
        const TEntradaMenu* e = EntradaMenu(clase);
        clase = e ? e->clase : QString();
      }
      boton->setEnabled(clase.isEmpty() || FormClassRegistered(clase));
    }
  };
  enlaza(kVista, std::size(kVista), false);
  enlaza(kVarios, std::size(kVarios), false);
  enlaza(kAnadir, std::size(kAnadir), true);
}

// ---------------------------------------------------------------------------
// Start-up checks

bool TFormPrincipal::MuestraDatos(const QString& ficheroIni) {
  // False means that the dialog could not be created. Whether the user accepted or cancelled is
  // not reported, so FormCreate reads the INI again afterwards.
  std::unique_ptr<TForm> datos(CreateForm(QStringLiteral("TFormDatos")));
  if (!datos) return false;
  if (auto* d = dynamic_cast<IVentanaFicheroIni*>(datos.get())) d->SetFicheroIni(ficheroIni);
  datos->ShowModal();
  return true;
}

bool TFormPrincipal::PideRuta(const QString& pregunta, const QString& ficheroIni) {
  // The path dialog opens only after OK. Cancelling the question, or having no dialog to show,
  // leads to the closing message and false. True says that the dialog was shown, not that the path
  // is now good, so the callers test it again.
  if (MessageDlg(kConfirmacion, pregunta, TMsgDlgType::mtConfirmation, mbOKCancel, this) == mrOk &&
      MuestraDatos(ficheroIni))
    return true;
  MessageDlg(kAtencion, kFinaliza, TMsgDlgType::mtInformation, mbOK, this);
  return false;
}

// Returns false when the program must not go on. The steps build on each other: a path is found,
// then checked, and only then is the version of its files examined.
bool TFormPrincipal::FormCreate(const std::string& carpetaInicio) {
  carpetaInicio_ = QDir::cleanPath(Q(carpetaInicio)).toStdString();
  const QString inicio = Q(carpetaInicio_);
  TApplication::ApplyFixedFormats();
  const QString ficheroIni = inicio + QStringLiteral("/QUINTARAL.INI");
  const QString sistema = CarpetaIni() + QStringLiteral("/QUINTARAL.INI");
  if (!QFileInfo::exists(ficheroIni) && QFileInfo::exists(sistema))
    QFile::copy(sistema, ficheroIni);  // never overwrites

  // The start folder is the default for a missing key, and trimming makes a value of blanks count
  // as empty. It is a lambda because the INI must be read afresh after each visit to the path
  // dialog.
  auto leeRuta = [&] {
    return TIniFile(ficheroIni)
        .ReadString(QStringLiteral("FICHEROS"), QStringLiteral("RUTA:"), inicio)
        .trimmed();
  };
  QString ruta = leeRuta();
  // An empty path is settled in one of two ways: a start folder that contains "General" is taken
  // as the data root, or the user is asked until a path is stored or the question is refused.
  while (ruta.isEmpty()) {
    if (ExisteSubcarpeta(inicio, QStringLiteral("General"))) {
      try {
        TIniFile(ficheroIni)
            .WriteString(QStringLiteral("FICHEROS"), QStringLiteral("RUTA:"), inicio);
      } catch (const EIniFileError& e) {
        // A failed write only warns. This run still uses the start folder, but the next start will
        // find the path unset again.
        MessageDlg(kAtencion, QString::fromUtf8(e.what()), TMsgDlgType::mtWarning, mbOK, this);
      }
      ruta = inicio;
      break;
    }
    if (!PideRuta(QStringLiteral("Quintaral no tiene configurada la ruta en la que se encuentran "
                                 "los datos. ¿Desea configurarla ahora?"),
                  ficheroIni))
      return false;
    ruta = leeRuta();
  }
  // CompruebaRuta tells the user what is wrong before PideRuta asks for another path, so each
  // failed round shows both messages. The loop ends with an accepted folder or with a refusal.
  while (!CompruebaRuta(ruta.toStdString())) {
    if (!PideRuta(QStringLiteral("La ruta en la que se encuentran los datos no es correcta. "
                                 "¿Desea configurarla ahora?"),
                  ficheroIni))
      return false;
    ruta = leeRuta();
    // A path left blank in the dialog becomes the start folder, which the next round checks like
    // any other.
    if (ruta.isEmpty()) ruta = inicio;
  }
  rutaDatos_ = QDir::cleanPath(ruta).toStdString();

  if (!TAppKeyboard::Instance()) TAppKeyboard::Install();
  bar_->SetActiveGroup(1);

  if (RevisaVersionFicheros(rutaDatos_) == TVersionFicheros::RaizErronea) {
    MessageDlg(kAtencion, kFinaliza, TMsgDlgType::mtInformation, mbOK, this);
    return false;
  }
  // The update window has said that the program ends when it was left
  // unfinished.
  RevisaFicheros();
  // RevisaFicheros sets this flag on every call, so its value belongs to the check just made.
  return !actualizacionAbortada_;
}

bool TFormPrincipal::CompruebaRuta(const std::string& rutaTexto) {
  const QString ruta = Q(rutaTexto);
  if (ruta.isEmpty() || !QFileInfo(ruta).isDir()) {
    MessageDlg(kAtencion,
               QStringLiteral("El directorio de datos ") + ruta + QStringLiteral(" no existe."),
               TMsgDlgType::mtWarning, mbOK, this);
    return false;
  }
  // RevisaFicheros opens QUINTARAL.INI in the current directory, so this call is what points it to
  // the data root. A rejected folder stays current until the next candidate that exists replaces
  // it.
  QDir::setCurrent(ruta);
  const QString faltan = CarpetasQueFaltan(ruta);
  if (faltan.isEmpty()) return true;
  MessageDlg(kAtencion, MensajeCarpetasQueFaltan(faltan), TMsgDlgType::mtWarning, mbOK, this);
  return false;
}

int TFormPrincipal::RevisaFicheros() {
  const QString texto =
      TIniFile(QDir::current().filePath(QStringLiteral("QUINTARAL.INI")))
          .ReadString(QStringLiteral("VERSION"), QStringLiteral("VersionFicheros"), QString())
          .trimmed();
  // Takes the leading digits only, nine at most so that the value fits an int. "12b" gives 12,
  // while an empty text or "b12" gives 0 and counts as version 0.
  int digitos = 0;
  while (digitos < texto.size() && digitos < 9 && texto[digitos].isDigit()) ++digitos;
  const int version = digitos ? texto.left(digitos).toInt() : 0;
  versionFicherosActual_ = QString::number(kVersionFicherosActual);
  actualizacionAbortada_ = false;
  // AbreModal gives mrNone when the update window is not registered, so only an explicit mrAbort
  // from the window stops the start. The version returned is the one read before any update.
  if (version < kVersionFicherosActual)
    actualizacionAbortada_ = AbreModal(QStringLiteral("TFormActualiza")) == mrAbort;
  return version;
}

void TFormPrincipal::CreaVentanasFijas() {
  for (const char* clase : kVentanasFijas) {
    const QString nombre = QString::fromLatin1(clase);
    if (!FormClassRegistered(nombre)) continue;
    // These two live as child windows of the MDI area and are created without a parent, since
    // AddMdiChild takes them in. The others belong to the main window and wait hidden.
    const bool mdi = nombre == QLatin1String("TFormSiglas") || nombre == QLatin1String("TFormIAE");
    TForm* f = CreateForm(nombre, mdi ? nullptr : this);
    if (!f) continue;
    if (mdi) {
      f->SetFreeOnClose(true);
      AddMdiChild(f);
    } else {
      // A widget with a parent would be drawn inside it; the flag makes the form a window of its
      // own while the parent still owns it.
      f->setWindowFlag(Qt::Window);
      f->hide();
    }
    fijas_.emplace_back(f);
  }
}

// ---------------------------------------------------------------------------
// Showing the window

void TFormPrincipal::FormShow() {
  if (QAction* a = FindMenuItem(MenuBar(), QStringLiteral("ConectarconServidorRemoto1")))
    a->setVisible(false);
  if (DM) TApplication::SetHelpFile(FicheroAyuda(Q(DM->RutaDatos + "/Help")));
  if (DM && DM->Configu.Active() && Marcado(DM->Configu, "ACCESO")) {
    // The password is asked only when the settings table is open and its ACCESO field is marked. A
    // login dialog that cannot be created counts as a refused login, so access is not granted by
    // its absence.
    std::unique_ptr<TForm> login(CreateForm(QStringLiteral("TPasswordDlg")));
    if (!login || login->ShowModal() != mrOk) {
      // Set before close(), because CloseQuery would otherwise ask the user to confirm the exit.
      finalizado_ = true;
      close();
      QCoreApplication::exit(0);
      return;
    }
  }
  // The company selection comes before the timer starts, so the automatic jobs do not run over it.
  if (!DM || !DM->EmpresaAbierta) Ejecuta(QStringLiteral("Empresas1"));
  timer1_->start();
  UpdateMenu();
}

void TFormPrincipal::Timer1Timer() {
  timer1_->stop();
  ProcesosAutomaticos();
  RevisaAgenda();
}

void TFormPrincipal::ProcesosAutomaticos() {
  if (!DM || !DM->Configu.Active()) return;
  // The checks share one reading of the clock, so they agree on the moment even if a dialog
  // between them stays open for hours.
  const TProcesosAutomaticos procesos(DM->Configu, DM->Password, Now());
  if (procesos.BuscaActualizaciones()) {
    if (!HayConexionInternet()) {
      MessageDlg(kAtencion,
                 QStringLiteral("Conexión a Internet NO disponible. No se pueden buscar "
                                "actualizaciones."),
                 TMsgDlgType::mtInformation, mbOK, this);
    } else if (std::unique_ptr<TForm> web{CreateForm(QStringLiteral("TFormWebUpdate"))}) {
      // The form is created but not shown from here; it runs its check and is destroyed at the end
      // of this branch.
      if (auto* b = dynamic_cast<IBuscaActualizaciones*>(web.get())) b->BuscaActualizaciones();
    }
  }
  if (procesos.ClaveCaducada()) {
    MessageDlg(kAtencion2,
               QStringLiteral("Su clave de acceso ha caducado. Por favor, cambie su clave antes "
                              "de seguir."),
               TMsgDlgType::mtInformation, mbOK, this);
    Ejecuta(QStringLiteral("CambiarClavedeAcceso1"));
  }
  if (procesos.RecuerdaCopia()) {
    MessageDlg(kAtencion2, QString::fromUtf8(kAvisoPlazoCopia), TMsgDlgType::mtInformation, mbOK,
               this);
    Ejecuta(QStringLiteral("Realizarcopiasdeseguridad1"));
  }
  if (procesos.CopiaAutomaticaPendiente()) {
    MessageDlg(kAtencion2, QString::fromUtf8(kAvisoPlazoAutomatica), TMsgDlgType::mtInformation,
               mbOK, this);
    // The child windows go first, so that none is left working on the tables while the copy runs.
    // The result needs no test, as CierraVentanas returns true in every case.
    CierraVentanas();
    THourglass reloj;
    if (std::unique_ptr<TForm> backup{CreateForm(QStringLiteral("TDlgBackup"))}) {
      if (auto* c = dynamic_cast<IVentanaCopias*>(backup.get())) {
        // The mode must be set before the copy starts. The form is driven directly through its
        // interface, without ShowModal, and no answer from the user is awaited here.
        c->SetModo(QStringLiteral("AUTOMATICA"));
        c->CopiaAutomatica();
      }
      backup->Close();
    }
  }
}

void TFormPrincipal::RevisaAgenda() {
  if (!DM || !DM->Agenda.Active()) return;
  TQuarixTable& a = DM->Agenda;
  const TDateTime ahora = Now();
  // Walks the shared agenda table itself, so its cursor stands on the due row while the reminder
  // window is open. Anything that moves the cursor meanwhile also changes where the loop goes on.
  for (a.First(); !a.Eof(); a.Next()) {
    db::TField* fecha = a.FindField("FECHA");
    db::TField* avisar = a.FindField("Avisar");
    // Rows without a date or with a date still to come are passed over. A date equal to the
    // present moment is already due.
    if (!fecha || fecha->IsNull() || fecha->AsDateTime() > ahora) continue;
    // An empty "Avisar" is the editor's "Sí".
    if (avisar && !avisar->IsNull() && avisar->AsInteger() != 0) continue;
    // Accepting a reminder opens the agenda, and the loop then goes on, so several due rows give
    // several reminders.
    if (AbreModal(QStringLiteral("TFormAvisoAgenda")) == mrOk) Ejecuta(QStringLiteral("Agenda1"));
  }
}

// ---------------------------------------------------------------------------
// Operations used by other windows

bool TFormPrincipal::ExisteVentana(const QString& nombre) {
  THourglass reloj;
  TWindowUpdateLock bloqueo(this);
  return FindMdiChild(nombre) != nullptr;
}

bool TFormPrincipal::CierraVentanas() {
  // Works on its own copy of the list, because deleting the windows changes the one the MDI area
  // keeps. Going backwards closes the last of the list first.
  const QList<TForm*> hijas = MdiChildren();
  for (auto it = hijas.rbegin(); it != hijas.rend(); ++it) {
    TForm* f = *it;
    if (QMdiSubWindow* sub = f->SubWindow()) {
      // The form is taken out of its frame before the frame is deleted. As a child of the frame it
      // would be destroyed with it, and the delete below would then free it twice.
      f->setParent(nullptr);
      delete sub;
    }
    delete f;
  }
  // The windows are deleted outright without being asked, so no child can refuse and the result is
  // true even when there were none.
  return true;
}

bool TFormPrincipal::Disponible() {
  if (DM && DM->EmpresaAbierta) return true;
  MessageDlg(kAtencion2,
             QStringLiteral("No tiene ninguna empresa abierta. Seleccione la opción General, "
                            "Seleccionar Empresa y Ejercicio y abra una empresa."),
             TMsgDlgType::mtWarning, mbOK, this);
  return false;
}

bool TFormPrincipal::NoDisponible() {
  // The sense is the reverse of Disponible: true means stop. An empty journal does not forbid the
  // operation; the user may go on with OK, and only Cancel gives true.
  if (RegistrosDiario() > 0) return false;
  return MessageDlg(kAtencion2,
                    QStringLiteral("No existe ningún registro en el diario. ¿ Desea continuar ?"),
                    TMsgDlgType::mtConfirmation, mbOKCancel, this) == mrCancel;
}

void TFormPrincipal::MuestraTitulo() {
  const QString empresa = DM ? Q(DM->EmpresaActiva) : QString();
  const QString ejercicio = DM ? Q(DM->EjercicioActivo) : QString();
  SetCaption(QStringLiteral("Quintaral ") + QStringLiteral(" v. ") + VersionPrograma() +
             QStringLiteral("              Empresa: ") + empresa +
             QStringLiteral("           Ejercicio: ") + ejercicio);
}

void TFormPrincipal::UpdateMenu() {
  // The years are compared as text, which orders four-digit years correctly: "2009" is above
  // "2008". With no year open the string is empty and sorts below both limits, so the older
  // captions appear.
  const QString ejercicio = DM ? Q(DM->EjercicioActivo) : QString();
  // Both ways, so the caption never names a return the entry will not open.
  if (QAction* a = FindMenuItem(MenuBar(), QStringLiteral("Modelo300")))
    a->setText(ejercicio > QLatin1String("2008") ? QStringLiteral("Modelo 303 (IVA trimestral)")
                                                 : QStringLiteral("Modelo 300 (IVA trimestral)"));
  // Only the caption changes from "2011" on. Ejecuta opens the same class for this entry in every
  // year, unlike Modelo300.
  if (QAction* a = FindMenuItem(MenuBar(), QStringLiteral("Modelo110")))
    a->setText(ejercicio > QLatin1String("2010")
                   ? QStringLiteral("Modelo 111 (Retenciones actividades económicas )")
                   : QStringLiteral("Modelo 110 (Retenciones actividades económicas)"));
  ActualizaEntradas();
}

void TFormPrincipal::EnciendeLedDatos() {
  ledDatos_->SetLit(true);
  // Paints at once instead of waiting for the event loop, which the caller may keep busy while it
  // refreshes the data.
  ledDatos_->repaint();
  // Starting a running timer restarts its 500 ms, so refreshes that follow closely keep the LED
  // lit until half a second after the last one.
  timerDatos_->start();
}

void TFormPrincipal::TimerDatosTimer() {
  ledDatos_->SetLit(false);
  // This timer repeats, so it is stopped by hand until the LED is lit again.
  timerDatos_->stop();
}

void TFormPrincipal::MuestraActividades(const std::array<bool, 6>& hay,
                                        const std::array<std::string, 6>& nombres) {
  // Element 0 of both arrays is ignored. An activity that exists starts selected, and one that
  // does not is hidden and unchecked, so that it cannot count as selected in CheckA1Click.
  for (int i = 1; i <= 5; ++i) {
    QCheckBox* c = checks_[i];
    c->setEnabled(hay[i]);
    c->setChecked(hay[i]);
    c->setVisible(hay[i]);
    c->setToolTip(hay[i] ? Q(nombres[i]) : QString());
  }
  panelFiltro_->setVisible(hay[1]);
  // Setting the boxes runs the handler, as a click would.
  for (int i = 1; i <= 5; ++i)
    if (hay[i]) {
      // One call is enough, since the handler reads all five boxes; the number only matters for
      // undoing a click. A company without activities makes no call and so does not raise the
      // warning about having none selected.
      CheckA1Click(i);
      break;
    }
  // The data module loads the activities each time a company-year opens,
  // whichever window opened it (Gestión de Empresas does so without the main
  // window): the title and the year's return captions follow here.
  UpdateMenu();
  MuestraTitulo();
}

void TFormPrincipal::CheckA1Click(int numero) {
  bool alguno = false;
  for (int i = 1; i <= 5; ++i) alguno = alguno || checks_[i]->isChecked();
  if (!alguno) {
    MessageDlg(kAtencion2, QStringLiteral("Debe tener seleccionada por lo menos una Actividad"),
               TMsgDlgType::mtWarning, mbOK, this);
    // Puts back the box just cleared, so one activity stays selected. DM is not touched on this
    // path: its selection still matches the boxes as they were before the click.
    if (numero >= 1 && numero <= 5) checks_[numero]->setChecked(true);
    return;
  }
  if (DM) {
    // The selection goes in first, as the filter is to be made from it, and then the activities
    // table is filtered. The open window follows below, once DM holds the new filter.
    for (int i = 1; i <= 5; ++i) DM->ActividadSeleccionada[i] = checks_[i]->isChecked();
    DM->CreaFiltroActividades();
    DM->FiltraFicheroActividades();
  }
  AplicaFiltrosVentanasActivas();
  // Read after the filter was rebuilt, so the LED and the text show the new state. Without DM they
  // show the unfiltered one.
  const bool filtrado = DM && DM->FiltroActividadActivo;
  ledFiltro_->SetLit(filtrado);
  const QString texto = filtrado ? QStringLiteral("Actividades Filtradas")
                                 : QStringLiteral("Ver todas las actividades");
  ledFiltro_->setToolTip(texto);
  labelActividades_->setText(texto);
  labelActividades_->setStyleSheet(filtrado ? QStringLiteral("color: red;")
                                            : QStringLiteral("color: black;"));
}

// Brings the tables of the active child in line with the current activity filter; with no child or
// no DM there is nothing to do.
void TFormPrincipal::AplicaFiltrosVentanasActivas() {
  TForm* activa = ActiveMdiChild();
  if (!activa || !DM) return;
  // The name compared below is that of the window, not of its class. A window found by name has
  // its tables in DM, and FormProvisiones needs three of them filtered. A window that matches no
  // case is left as it is.
  const QString nombre = activa->Name();
  // Windows that hold tables of their own filter them themselves.
  if (auto* propia = dynamic_cast<IVentanaFiltrable*>(activa)) {
    propia->AplicaFiltroActividad();
  } else if (nombre == QLatin1String("FormDiario")) {
    DM->EstableceFiltroActividad(DM->Diario);
  } else if (nombre == QLatin1String("FormBienes")) {
    DM->EstableceFiltroActividad(DM->Bienes);
  } else if (nombre == QLatin1String("FormProvisiones")) {
    DM->EstableceFiltroActividad(DM->Provisiones);
    DM->EstableceFiltroActividad(DM->Suplidos);
    DM->EstableceFiltroActividad(DM->ProvSupl);
  } else if (nombre == QLatin1String("FormIngresos")) {
    DM->EstableceFiltroActividad(DM->Ingresos);
  } else if (auto* refrescable = dynamic_cast<IVentanaRefrescable*>(activa)) {
    // The VAT book recomputes its tabs.
    refrescable->TabControlChange();
  }
}

void TFormPrincipal::ButtonClientesClick() { Ejecuta(QStringLiteral("ButtonClientes")); }

// ---------------------------------------------------------------------------
// Entries

bool TFormPrincipal::Guardas(const QString& guardas) {
  // The letters are obeyed in the order written and the first refusal ends the check. With "CD"
  // the child windows are closed before the company is looked for, so they are gone even if the
  // entry then does not open. An empty string passes, and other letters have no effect.
  for (const QChar g : guardas) {
    if (g == QLatin1Char('C') && !CierraVentanas()) return false;
    if (g == QLatin1Char('D') && !Disponible()) return false;
    if (g == QLatin1Char('N') && NoDisponible()) return false;
  }
  return true;
}

TForm* TFormPrincipal::AbreMdi(const QString& clase, const QString& nombre) {
  if (!FormClassRegistered(clase)) return nullptr;
  // The factory captures the class name by value and marks the form to be freed on closing, since
  // no one here keeps the pointer to delete it.
  return OpenMdiChild(nombre, [clase](QWidget*) {
    TForm* f = CreateForm(clase);
    if (f) f->SetFreeOnClose(true);
    return f;
  });
}

TModalResult TFormPrincipal::AbreModal(const QString& clase,
                                       const std::function<void(TForm&)>& prepara) {
  // The form is destroyed on return, so the modal result is what remains of it; anything else the
  // caller needs must be stored by the form. mrNone stands for a class that could not be created.
  std::unique_ptr<TForm> f(CreateForm(clase));
  if (!f) return mrNone;
  if (prepara) prepara(*f);
  return f->ShowModal();
}

void TFormPrincipal::AbreEntrada(const TEntradaMenu& e) {
  if (!Guardas(e.guardas)) return;
  if (e.como == TComoAbre::caMdi)
    AbreMdi(e.clase, e.nombreMdi);
  else if (e.como == TComoAbre::caModal)
    AbreModal(e.clase);
}

void TFormPrincipal::SeleccionaEmpresa() {
  // From here on the child windows are closed, even if the user then leaves the selection without
  // choosing.
  if (!Guardas(QStringLiteral("C"))) return;
  AbreModal(QStringLiteral("TFormSelecEmp"));
  UpdateMenu();
  MuestraTitulo();
  AvisaSoloLectura();
}

// Only warns, so a read-only year can still be opened and consulted. Grabable below is the test
// that refuses an operation.
void TFormPrincipal::AvisaSoloLectura() {
  if (!DM || !DM->EmpresaAbierta) return;
  const QString carpeta = CarpetaSoloLectura();
  if (!carpeta.isEmpty())
    MessageDlg(kAtencion2, TextoSoloLectura(carpeta), TMsgDlgType::mtWarning, mbOK, this);
}

bool TFormPrincipal::Grabable() {
  const QString carpeta = CarpetaSoloLectura();
  if (carpeta.isEmpty()) return true;
  MessageDlg(kAtencion2, TextoSoloLectura(carpeta), TMsgDlgType::mtWarning, mbOK, this);
  return false;
}

void TFormPrincipal::AbreBackup(const QString& modo) {
  AbreModal(QStringLiteral("TDlgBackup"), [&](TForm& f) {
    if (auto* c = dynamic_cast<IVentanaCopias*>(&f)) c->SetModo(modo);
  });
}

void TFormPrincipal::SaldosPorConceptos() {
  // Tested first, so that the balances window is not opened for a dialog that cannot follow.
  if (!FormClassRegistered(QStringLiteral("TDlgSaldosConceptos"))) return;
  if (!FindMdiChild(QStringLiteral("FormSaldos"))) {
    if (TForm* saldos = AbreMdi(QStringLiteral("TFormSaldos"), QStringLiteral("FormSaldos")))
      if (QMdiSubWindow* sub = saldos->SubWindow()) sub->showMinimized();
  }
  AbreModal(QStringLiteral("TDlgSaldosConceptos"));
  // The window is looked up again instead of keeping the pointer, because it may have been closed
  // while the dialog was open.
  if (TForm* saldos = FindMdiChild(QStringLiteral("FormSaldos"))) saldos->Close();
}

void TFormPrincipal::Anade(const QString& clase, TQuarixTable* tabla,
                           const std::function<void(TForm&)>& prepara) {
  // The refusals, and the creation of the editor after them, come before Append. A failure in any
  // of them therefore leaves no half-made row in the shared table.
  if (!Disponible() || !FormClassRegistered(clase) || !Grabable()) return;
  std::unique_ptr<TForm> editor(CreateForm(clase));
  if (!editor) return;
  if (tabla && tabla->Active()) tabla->Append();
  // Runs after Append, so that fields it sets go into the new row and not into the record that was
  // current.
  if (prepara) prepara(*editor);
  // Tells the editor that it is opened to add. It must be set before ShowModal, which does not
  // return until the window closes.
  editor->setProperty(kPropAlta, true);
  editor->ShowModal();
}

void TFormPrincipal::Calculadora() {
  for (const char* programa : kCalculadoras) {
    TProcessRequest r;
    r.program = QString::fromLatin1(programa);
    // The first program that starts ends the search; if none does, the entry has no visible
    // effect.
    if (StartDetached(r)) return;
  }
}

void TFormPrincipal::Organizacion() {
  if (!Guardas(QStringLiteral("C")) || !Grabable()) return;
  std::unique_ptr<TForm> indexar(CreateForm(QStringLiteral("TFormIndexar")));
  if (!indexar) return;
  // Shown without a modal loop, because the work is started from here and the window has to be on
  // screen while it runs.
  indexar->show();
  if (auto* r = dynamic_cast<IReorganizaFicheros*>(indexar.get())) r->ReindexaFicheros();
  // The reorganisation may have opened the year that did not open before.
  UpdateMenu();
  MuestraTitulo();
}

// Receives the names of menu entries and of the "Añadir" buttons alike. An entry whose opening
// mode is not caNada is handled entirely by the menu table, so a branch below for such a name
// would not be reached. Unknown names do nothing.
void TFormPrincipal::Ejecuta(const QString& item) {
  const TEntradaMenu* e = EntradaMenu(item);
  if (e && e->como != TComoAbre::caNada) {
    AbreEntrada(*e);
    return;
  }
  // A field the table lacks is skipped without an error.
  auto setField = [](TQuarixTable& t, const char* campo, const QString& valor) {
    if (db::TField* f = t.FindField(campo)) f->SetAsString(valor.toStdString());
  };
  if (item == QLatin1String("Empresas1")) {
    SeleccionaEmpresa();
  } else if (item == QLatin1String("Salir1")) {
    close();
  } else if (item == QLatin1String("Modelo110") || item == QLatin1String("Modelo130") ||
             item == QLatin1String("Modelo300")) {
    // The branches that use e rely on their item being listed in the menu table. The "Añadir"
    // button names take branches that do not use it.
    if (!Guardas(e->guardas)) return;
    // The year chooses the class: "2008" opens TDlgMod300 and "2009" opens TDlgMod303. UpdateMenu
    // makes the same comparison for the caption, so a change to one limit must be made in both
    // places.
    if (item == QLatin1String("Modelo300"))
      AbreModal(DM && Q(DM->EjercicioActivo) > QLatin1String("2008")
                    ? QStringLiteral("TDlgMod303")
                    : QStringLiteral("TDlgMod300"));
    else
      AbreModal(e->clase);
  } else if (item == QLatin1String("Modelo115Retencionessobrearrendamientos1") ||
             item == QLatin1String("Detalle1151")) {
    if (!Guardas(e->guardas)) return;
    const bool modelo = item != QLatin1String("Detalle1151");
    // Both entries use the same dialog: the form 115 entry starts on page 1 in a smaller window,
    // the detail entry on page 0 in its usual size.
    AbreModal(QStringLiteral("TDlgReport115"), [modelo](TForm& f) {
      AbreEnPagina(modelo ? 1 : 0)(f);
      if (modelo) f.resize(435, 294);
    });
  } else if (item == QLatin1String("Modelo3901")) {
    // The return reads a read-only year as it stands.
    if (CarpetaSoloLectura().isEmpty()) Organizacion();
    // Tested after the reorganisation, which may have changed whether a year is open.
    if (!Guardas(e->guardas)) return;
    AbreModal(e->clase);
  } else if (item == QLatin1String("CierredelEjercicio1")) {
  } else if (item == QLatin1String("BienesdeInversinyAmortizaciones1") ||
             item == QLatin1String("Listadogeneral1")) {
    if (!Guardas(e->guardas)) return;
    // Decided once, so that the tables released after the dialog are the same ones that were held
    // before it.
    const bool bienes = item == QLatin1String("BienesdeInversinyAmortizaciones1");
    // The shared tables must not repaint their windows under the listing.
    if (bienes) {
      DM->Bienes.DisableControls();
      DM->Amortizaciones.DisableControls();
    } else {
      DM->Clientes.DisableControls();
    }
    AbreModal(e->clase);
    if (bienes) {
      DM->Bienes.EnableControls();
      DM->Amortizaciones.EnableControls();
    } else {
      DM->Clientes.EnableControls();
    }
  } else if (item == QLatin1String("OperacionesSuperioresaXDetallado1")) {
    if (!Guardas(e->guardas)) return;
    // The list type is set before the dialog is shown. A form without the listing interface opens
    // with its own default.
    AbreModal(e->clase, [](TForm& f) {
      if (auto* l = dynamic_cast<IVentanaListado*>(&f)) l->SetTipoListado(1);
    });
  } else if (item == QLatin1String("Saldosporconceptos1")) {
    if (!Guardas(e->guardas)) return;
    SaldosPorConceptos();
  } else if (item == QLatin1String("Ingresosgeneradosautomticamente1")) {
    if (!Guardas(e->guardas)) return;
    // An empty or closed income table gives the message instead of a dialog with nothing to list.
    if (DM && DM->Ingresos.Active() && !DM->Ingresos.IsEmpty())
      AbreModal(e->clase);
    else
      MessageDlg(kAtencion2,
                 QStringLiteral("No existe ningún registro en el fichero para confeccionar el "
                                "listado."),
                 TMsgDlgType::mtInformation, mbOK, this);
  } else if (item == QLatin1String("Organizacindeficheros1")) {
    Organizacion();
  } else if (item == QLatin1String("Realizarcopiasdeseguridad1") ||
             item == QLatin1String("Restaurarcopiasdeseguridad1") ||
             item == QLatin1String("Seguimientocopiasdeseguridad1")) {
    if (!Guardas(e->guardas)) return;
    // A copy writes its index and its tracking into the data root, a
    // restore writes the years: neither can start on a read-only root.
    if (item != QLatin1String("Seguimientocopiasdeseguridad1") && !Grabable()) return;
    AbreBackup(item == QLatin1String("Realizarcopiasdeseguridad1") ? QStringLiteral("BACKUP")
               : item == QLatin1String("Restaurarcopiasdeseguridad1")
                   ? QStringLiteral("RESTORE")
                   : QStringLiteral("SEGUIMIENTO"));
  } else if (item == QLatin1String("Calculadora1")) {
    Calculadora();
  } else if (item == QLatin1String("ConfigurarAccesoaDatos1")) {
    // Once the data module exists the window works on the start folder's INI
    // too: that is the file the next start reads.
    MuestraDatos(Q(carpetaInicio_ + "/QUINTARAL.INI"));
  } else if (item == QLatin1String("BuscarActualizaciones1")) {
    // The guards come first, so a refusal leaves no dialog behind.
    if (!Guardas(e->guardas)) return;
    // The user connects from the window; the silent check is the start's.
    AbreModal(e->clase);
  } else if (item == QLatin1String("BelmarcenlaWeb1")) {
    if (!OpenUrl(QStringLiteral("https://www.belmarc.es")))
      MessageDlg(kAtencion2,
                 QStringLiteral("No ha sido posible inicializar el navegador. Por favor, revise la "
                                "configuración de su sistema y vuelva a intentarlo."),
                 TMsgDlgType::mtWarning, mbOK, this);
  } else if (item == QLatin1String("EnviarCorreoaBelmarc1")) {
    if (!OpenUrl(QStringLiteral("mailto:soporte@belmarc.es")))
      MessageDlg(kAtencion2,
                 QStringLiteral("No ha sido posible inicializar correo. Por favor, revise la "
                                "configuración de su sistema y vuelva a intentarlo."),
                 TMsgDlgType::mtWarning, mbOK, this);
  } else if (item == QLatin1String("Ayuda2")) {
    ShowHelp(TApplication::HelpFile(), 0);
  } else if (item == QLatin1String("Button9") || item == QLatin1String("Button5")) {
    // Both buttons open the same editor, and the field "Tipo" of the new row tells them apart: "I"
    // for Button9, "G" for Button5. Anade runs the lambda only after Disponible has found DM, so
    // DM is not null inside it.
    const QString tipo =
        item == QLatin1String("Button9") ? QStringLiteral("I") : QStringLiteral("G");
    Anade(QStringLiteral("TFormEditFacturas"), DM ? &DM->Diario : nullptr,
          [&](TForm&) { setField(DM->Diario, "Tipo", tipo); });
  } else if (item == QLatin1String("Button11")) {
    // Anade repeats these tests, but they are needed here too: otherwise the notice window would
    // appear before an addition that is then refused.
    if (!Disponible() || !FormClassRegistered(QStringLiteral("TFormEditBienes")) || !Grabable())
      return;
    AbreModal(QStringLiteral("TFormAvisoBienes"));
    // With no table given, Anade appends no row here and only opens the editor.
    Anade(QStringLiteral("TFormEditBienes"), nullptr, {});
    // DM needs no test at this point, because Disponible has already returned true above.
    if (DM->Amortizaciones.Active()) DM->Amortizaciones.Refresh();
  } else if (item == QLatin1String("Button12")) {
    // The new row's own date is the one the open year takes.
    Anade(QStringLiteral("TFormEditProvisiones"), DM ? &DM->Provisiones : nullptr, {});
  } else if (item == QLatin1String("ButtonClientes")) {
    Anade(QStringLiteral("TFormEditClientes"), DM ? &DM->Clientes : nullptr, {});
  } else if (item == QLatin1String("Button1")) {
    Anade(QStringLiteral("TFormEditSuplidos"), DM ? &DM->Suplidos : nullptr, {});
  }
}

void TFormPrincipal::Termina() {
  // Raised before close(), so that CloseQuery lets the window go without asking; exit then ends
  // the event loop.
  finalizado_ = true;
  close();
  QCoreApplication::exit(0);
}

bool TFormPrincipal::CloseQuery() {
  // Exits decided by the program, a refused login or Termina, set this flag and skip the question.
  // Other closings, including the Salir entry, need the user's OK.
  if (finalizado_) return true;
  return MessageDlg(kConfirmacion, QStringLiteral("¿Confirma la salida de Quintaral?"),
                    TMsgDlgType::mtConfirmation, mbOKCancel, this) == mrOk;
}

}  // namespace quarix::app
