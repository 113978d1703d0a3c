/*
 * Runs backup, restore and copy tracking as pages of one form with a hidden tab bar, so the code
 * moves the user from page to page. SetModo resets the form and picks the first page; the accept
 * handlers then check the input, ask for a key when one is needed and end in InitBackup or
 * InitRestore. Those two take the exclusive guard, show the progress page, hand the work to
 * RealizaCopia or TCopiaRestaurar with callbacks into the form, and finish in InitVars. The
 * archive chosen for restore lives in restaurar_ and its path in cargada_, which are set and
 * cleared together with the restore tree. Cancelling is a flag that the running work polls.
 */
#include "app/backup/dlg_backup.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/backup/arbol_ejercicios.h"
#include "app/backup/copia_seguridad.h"
#include "app/backup/dlg_borrar_backup.h"
#include "app/backup/form_config_backup.h"
#include "app/backup/recordatorio_copia.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

const QString kAtencion = QStringLiteral("Atención:");

// For messages that need no decision: it has just an OK button and returns nothing. Questions call
// MessageDlg directly and compare its result with mrOk.
void Aviso(const QString& texto, TMsgDlgType tipo = TMsgDlgType::mtInformation) {
  MessageDlg(kAtencion, texto, tipo, mbOK);
}
QString U(const std::string& s) { return QString::fromStdString(s); }

// The button belongs to `padre`, which deletes it, while the layout merely places it. The object
// name lets it be found from outside; the pointer is returned so that the caller can connect it.
QPushButton* Boton(QWidget* padre, QLayout* l, const char* nombre, const QString& texto) {
  auto* b = new QPushButton(texto, padre);
  b->setObjectName(nombre);
  l->addWidget(b);
  return b;
}

// A key field that turns what is typed into capitals, so the same key matches whether or not it
// was typed in capitals at backup and at restore.
QLineEdit* Clave(QWidget* padre, const char* nombre) {
  auto* e = new QLineEdit(padre);
  e->setObjectName(nombre);
  e->setMaxLength(25);
  // textEdited reports user edits and not setText, so the setText below does not call this handler
  // again. It does still raise textChanged, on which AceptarClave depends.
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    // setText moves the cursor to the end. Without saving and restoring the position, a letter
    // inserted in the middle of the key would throw the cursor past the rest of the text.
    const int pos = e->cursorPosition();
    e->setText(t.toUpper());
    e->setCursorPosition(pos);
  });
  return e;
}

// The Aceptar of a key page, enabled only while the key is not empty.
QPushButton* AceptarClave(QWidget* padre, QLayout* l, const char* nombre, QLineEdit* clave) {
  QPushButton* b = Boton(padre, l, nombre, QStringLiteral("&Aceptar"));
  QObject::connect(clave, &QLineEdit::textChanged, b,
                   [b](const QString& t) { b->setEnabled(!t.isEmpty()); });
  // textChanged has not fired yet for a new field, so the state for an empty key is set by hand
  // here.
  b->setEnabled(false);
  return b;
}

// The tracking tables are small; each operation opens its own cursor.
struct TSeguimiento {
  // CopiSeg holds the copies and CopiDet the company-years in each; NumeroCopia links the two.
  // Both tables are open for as long as the object lives, so a short scope keeps them open
  // briefly.
  TQuarixTable seg, det;
  TSeguimiento() {
    for (auto* t : {&seg, &det}) t->SetDatabaseName(DM->RutaGeneral);
    seg.SetTableName("CopiSeg");
    det.SetTableName("CopiDet");
    seg.Open();
    det.Open();
  }
  // Removes the tracking rows of one copy from both tables; the archive itself is not touched. The
  // loops step forward only when nothing was deleted, because Delete is expected to leave the
  // cursor on the following row. With numbers 4, 7, 7, 9 and a call for 7, a Next after the first
  // Delete would skip the second 7.
  void BorraCopia(int numero) {
    for (seg.First(); !seg.Eof();)
      if (seg.FieldByName("NumeroCopia")->AsInteger() == numero)
        seg.Delete();
      else
        seg.Next();
    for (det.First(); !det.Eof();)
      if (det.FieldByName("NumeroCopia")->AsInteger() == numero)
        det.Delete();
      else
        det.Next();
  }
};

// Why a destination folder cannot take the archive, or empty when it can.
QString CarpetaNoUtilizable(const std::string& carpeta) {
  // The error_code overloads keep a failing lookup from throwing: it counts as "does not exist" or
  // "not a folder" and becomes a message. The checks go from general to specific, so the user
  // reads the first true reason.
  std::error_code ec;
  const QString nombre = QString::fromStdString(carpeta);
  if (!fs::exists(carpeta, ec))
    return QStringLiteral("La carpeta de destino %1 no existe.").arg(nombre);
  if (!fs::is_directory(carpeta, ec)) return QStringLiteral("%1 no es una carpeta.").arg(nombre);
  // Write permission on the folder itself is what counts, since the archive is first written under
  // a temporary name beside its destination. errno is read for the text as soon as access has
  // failed.
  if (::access(carpeta.c_str(), W_OK) != 0)
    return QStringLiteral("No se puede escribir en la carpeta de destino %1: %2.")
        .arg(nombre, QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

// The slashes keep the name inside the chosen folder and the dot keeps out an extension, as
// AceptarBackup adds ".ZIP" itself. SalidaNombre uses the same list for its test and for its
// message, so a character added here appears in both.
const char* const kCaracteresProhibidos = "/\\:*.?\"<>|";

}  // namespace

TDlgBackup::TDlgBackup(QWidget* parent)
    : TForm(QStringLiteral("TDlgBackup"), QStringLiteral("DlgBackup"), parent) {
  auto* raiz = new QVBoxLayout(this);
  PageControl = new TPageControl(this);
  PageControl->setObjectName("PageControl");
  PageControl->tabBar()->hide();
  raiz->addWidget(PageControl);

  CreaPaginaCopia();
  CreaPaginaClaveCopia();
  CreaPaginaProgreso();
  CreaPaginaRestaurar();
  CreaPaginaClaveRestaurar();
  CreaPaginaSeguimiento();
  CreaPaginaAvanzadas();

  // Connected only after all the pages exist: ActualizaBotones touches the trees, labels and
  // buttons of both the backup and the restore page, so an earlier signal would reach null
  // pointers. The initial "Copia" in EditNombre is set before this for the same reason.
  for (TArbolEjercicios* t : {TreeBackup, TreeRestore})
    connect(t, &TArbolEjercicios::MarcasCambiadas, this, [this] { ActualizaBotones(); });
  for (QLineEdit* e : {EditCarpeta, EditNombre})
    connect(e, &QLineEdit::textChanged, this, [this] { ActualizaBotones(); });
  connect(EditNombre, &QLineEdit::editingFinished, this, [this] { SalidaNombre(); });
  // Gives the form a complete starting state. A caller can still choose another mode before
  // showing it, because on_show reads modo_ at the moment of showing.
  SetModo(QStringLiteral("BACKUP"));
  // Backup and restore need the data alone; the tracking page does not, and
  // the automatic copy makes its own test.
  on_show = [this] {
    // Without exclusive access a backup form closes at once, while a restore form stays open with
    // its pages disabled by TrabajoSolo.
    if (modo_ == "BACKUP" && !TrabajoSolo())
      Close();
    else if (modo_ == "RESTORE")
      TrabajoSolo();
  };
}

void TDlgBackup::CreaPaginaCopia() {
  QWidget* pb = PageControl->AddPage("TabBackup", QStringLiteral(" &Copias de Seguridad "));
  auto* lb = new QVBoxLayout(pb);
  TreeBackup = new TArbolEjercicios(pb);
  TreeBackup->setObjectName("TreeBackup");
  lb->addWidget(TreeBackup);
  auto* bb = new QHBoxLayout;
  connect(Boton(pb, bb, "BtnMarcar", "Marcar todos"), &QPushButton::clicked, this,
          [this] { TreeBackup->MarcarTodos(true); });
  connect(Boton(pb, bb, "BtnDesmarcar", "Desmarcar todos"), &QPushButton::clicked, this,
          [this] { TreeBackup->MarcarTodos(false); });
  connect(Boton(pb, bb, "BtnExpandir", "Expandir"), &QPushButton::clicked, this,
          [this] { TreeBackup->Expandir(true); });
  connect(Boton(pb, bb, "BtnContraer", "Contraer"), &QPushButton::clicked, this,
          [this] { TreeBackup->Expandir(false); });
  lb->addLayout(bb);
  auto* mb = new QHBoxLayout;
  mb->addWidget(new QLabel(QStringLiteral("Ejercicios marcados:"), pb));
  LabelEjerciciosBackup = new QLabel("0", pb);
  LabelEjerciciosBackup->setObjectName("LabelEjerciciosBackup");
  mb->addWidget(LabelEjerciciosBackup);
  mb->addStretch(1);
  lb->addLayout(mb);
  EditCarpeta = new QLineEdit(pb);
  EditCarpeta->setObjectName("EditCarpeta");
  lb->addWidget(EditCarpeta);
  auto* bc = new QHBoxLayout;
  connect(Boton(pb, bc, "BtnCarpeta", "..."), &QPushButton::clicked, this, [this] {
    TFileDialogRequest r;
    r.kind = TFileDialogKind::fdFolder;
    r.caption = QStringLiteral("Seleccione la carpeta de destino");
    r.parent = this;
    // A cancelled dialog returns no value and leaves the typed folder as it was. A chosen one
    // raises textChanged, which brings the Aceptar button up to date.
    if (auto c = FolderDialog(r)) EditCarpeta->setText(*c);
  });
  lb->addLayout(bc);
  EditNombre = new QLineEdit(QStringLiteral("Copia"), pb);
  EditNombre->setObjectName("EditNombre");
  EditNombre->setMaxLength(15);
  lb->addWidget(EditNombre);
  CheckEncriptar = new QCheckBox(QStringLiteral("Encriptar copia"), pb);
  CheckEncriptar->setObjectName("CheckEncriptar");
  lb->addWidget(CheckEncriptar);
  lb->addWidget(new QLabel(QStringLiteral("Nivel de Compresión"), pb));
  ComboCompresion = new QComboBox(pb);
  ComboCompresion->setObjectName("ComboCompresion");
  // The order matters: InitBackup turns the index into a compression level through a table of four
  // values, and InitVars selects index 2 as "Normal". Any change here must be made in both.
  ComboCompresion->addItems({"Máximo", "Alto", "Normal", "Bajo"});
  lb->addWidget(ComboCompresion);
  auto* ab = new QHBoxLayout;
  BtnAceptarBackup = Boton(pb, ab, "BtnAceptarBackup", "&Aceptar");
  connect(BtnAceptarBackup, &QPushButton::clicked, this, [this] { AceptarBackup(); });
  connect(Boton(pb, ab, "BtnCerrarBackup", "&Cerrar"), &QPushButton::clicked, this,
          [this] { Close(); });
  lb->addLayout(ab);
}

void TDlgBackup::CreaPaginaClaveCopia() {
  QWidget* pk = PageControl->AddPage("TabClaveBackup", QString());
  auto* lk = new QVBoxLayout(pk);
  lk->addWidget(new QLabel(QStringLiteral("Clave para encriptar copia:"), pk));
  EditClaveBackup = Clave(pk, "EditClaveBackup");
  lk->addWidget(EditClaveBackup);
  lk->addWidget(new QLabel(
      QStringLiteral("Recuerde que necesitará esta misma clave para restaurar la copia."), pk));
  auto* bk = new QHBoxLayout;
  connect(AceptarClave(pk, bk, "BtnAceptarClaveBackup", EditClaveBackup), &QPushButton::clicked,
          this, [this] { AceptarClaveBackup(); });
  connect(Boton(pk, bk, "BtnPreviaBackup", "Pág. previa"), &QPushButton::clicked, this,
          [this] { PageControl->SetActivePage("TabBackup"); });
  // Cancelar unticks the encryption box, so the next Aceptar makes a plain copy. "Pág. previa"
  // above leaves it ticked, and Aceptar then asks for the key again.
  connect(Boton(pk, bk, "BtnCancelarClaveBackup", "&Cancelar"), &QPushButton::clicked, this,
          [this] {
            PageControl->SetActivePage("TabBackup");
            CheckEncriptar->setChecked(false);
            CheckEncriptar->setFocus();
          });
  lk->addLayout(bk);
}

// PanelFichero and PanelCopiando share one place on the page: Inicializa shows the first and
// ProgresoArchivo later swaps them.
void TDlgBackup::CreaPaginaProgreso() {
  QWidget* pp = PageControl->AddPage("TabProgreso", QString());
  auto* lp = new QVBoxLayout(pp);
  LabelOperacion = new QLabel(pp);
  LabelOperacion->setObjectName("LabelOperacion");
  LabelProceso = new QLabel(pp);
  LabelProceso->setObjectName("LabelProceso");
  PanelFichero = new QFrame(pp);
  PanelFichero->setObjectName("PanelFichero");
  auto* lpf = new QVBoxLayout(PanelFichero);
  LabelFichero = new QLabel(PanelFichero);
  LabelFichero->setObjectName("LabelFichero");
  lpf->addWidget(LabelFichero);
  // Shown once the archive work is well under way, in place of the names
  // that go by too fast to read.
  PanelCopiando = new QLabel(QStringLiteral("Copiando ficheros"), pp);
  PanelCopiando->setObjectName("PanelCopiando");
  PanelCopiando->setAlignment(Qt::AlignCenter);
  PanelCopiando->setFrameShape(QFrame::Panel);
  PanelCopiando->hide();
  Progreso = new QProgressBar(pp);
  Progreso->setObjectName("Progreso");
  for (QWidget* w : std::initializer_list<QWidget*>{LabelOperacion, LabelProceso, PanelFichero,
                                                    PanelCopiando, Progreso})
    lp->addWidget(w);
  auto* bp = new QHBoxLayout;
  BtnCancelar = Boton(pp, bp, "BtnCancelar", "Cancelar");
  // Nothing is stopped here. The running work sees the flag the next time it calls the `cancelado`
  // callback from Progreso_, which is also what lets this click be delivered while the work is
  // going on.
  connect(BtnCancelar, &QPushButton::clicked, this, [this] { cancelado_ = true; });
  lp->addLayout(bp);
}

void TDlgBackup::CreaPaginaRestaurar() {
  QWidget* pr = PageControl->AddPage("TabRestore", QStringLiteral(" &Restaurar copias"));
  auto* lr = new QVBoxLayout(pr);
  auto* fr = new QHBoxLayout;
  EditFichero = new QLineEdit(pr);
  EditFichero->setObjectName("EditFichero");
  fr->addWidget(EditFichero);
  connect(Boton(pr, fr, "BtnFichero", "..."), &QPushButton::clicked, this, [this] {
    TFileDialogRequest r;
    r.kind = TFileDialogKind::fdOpen;
    r.caption = QStringLiteral("Seleccione Unidad, Ruta y Fichero de Origen");
    r.filter = QStringLiteral("Copias de Seguridad (*.ZIP);;Copias de Seguridad (*.SEG)");
    r.default_suffix = QStringLiteral("SEG");
    r.parent = this;
    // Where the archives are: the folder of the last copy made here, else
    // that of a path typed in the field, else the user's home (a new data
    // root has no copies of its own).
    r.initial_dir = U(CarpetaUltimaCopia());
    const QString escrito = EditFichero->text().trimmed();
    const QFileInfo info(escrito);
    // With an existing folder "/datos/copias" typed, the dialog opens there; with
    // "/datos/copias/Copia.ZIP" it opens in "/datos/copias" even if the file is missing. If that
    // folder does not exist either, the result is empty and the next line falls back to the home
    // folder.
    if (r.initial_dir.isEmpty() && !escrito.isEmpty())
      r.initial_dir = info.isDir()                  ? info.absoluteFilePath()
                      : info.absoluteDir().exists() ? info.absolutePath()
                                                    : QString();
    if (r.initial_dir.isEmpty()) r.initial_dir = QDir::homePath();
    const auto f = OpenFileDialog(r);
    // A cancelled dialog passes an empty path, which makes SeleccionaCopia drop the archive
    // already loaded and ask for one.
    SeleccionaCopia(f ? *f : QString());
  });
  lr->addLayout(fr);
  // A path typed or pasted into the field is taken as one chosen with the
  // button, once the user leaves the field or presses Enter.
  connect(EditFichero, &QLineEdit::editingFinished, this, [this] {
    // editingFinished fires on Enter and again when the field loses focus. Comparing with cargada_
    // makes the second signal harmless: the archive is not opened and checked twice, nor its error
    // shown twice.
    const QString ruta = EditFichero->text().trimmed();
    // A folder is where the "..." dialog is to open, not an archive.
    if (!ruta.isEmpty() && ruta != cargada_ && !QFileInfo(ruta).isDir()) SeleccionaCopia(ruta);
  });
  TreeRestore = new TArbolEjercicios(pr);
  TreeRestore->setObjectName("TreeRestore");
  lr->addWidget(TreeRestore);
  auto* er = new QHBoxLayout;
  er->addWidget(new QLabel(QStringLiteral("Copia encriptada:"), pr));
  LabelEncriptada = new QLabel(pr);
  LabelEncriptada->setObjectName("LabelEncriptada");
  er->addWidget(LabelEncriptada);
  er->addStretch(1);
  er->addWidget(new QLabel(QStringLiteral("Ejercicios marcados:"), pr));
  LabelEjerciciosRestore = new QLabel("0", pr);
  LabelEjerciciosRestore->setObjectName("LabelEjerciciosRestore");
  er->addWidget(LabelEjerciciosRestore);
  lr->addLayout(er);
  auto* br = new QHBoxLayout;
  BtnAceptarRestore = Boton(pr, br, "BtnAceptarRestore", "&Aceptar");
  connect(BtnAceptarRestore, &QPushButton::clicked, this, [this] { AceptarRestore(); });
  connect(Boton(pr, br, "BtnAvanzadas", "Opciones avanzadas"), &QPushButton::clicked, this,
          [this] { AbreAvanzadas(); });
  connect(Boton(pr, br, "BtnCerrarRestore", "&Cerrar"), &QPushButton::clicked, this,
          [this] { Close(); });
  lr->addLayout(br);
}

void TDlgBackup::CreaPaginaClaveRestaurar() {
  QWidget* prk = PageControl->AddPage("TabClaveRestore", QString());
  auto* lrk = new QVBoxLayout(prk);
  lrk->addWidget(new QLabel(QStringLiteral("Clave para desencriptar copia:"), prk));
  // The text stays in this field after "Pág. previa" or Cancelar, and RestauraAvanzada reads it as
  // the key for single entries. AceptarRestore empties it before it shows this page.
  EditClaveRestore = Clave(prk, "EditClaveRestore");
  lrk->addWidget(EditClaveRestore);
  auto* brk = new QHBoxLayout;
  connect(AceptarClave(prk, brk, "BtnAceptarClaveRestore", EditClaveRestore), &QPushButton::clicked,
          this, [this] { AceptarClaveRestore(); });
  connect(Boton(prk, brk, "BtnPreviaRestore", "Pág. previa"), &QPushButton::clicked, this,
          [this] { PageControl->SetActivePage("TabRestore"); });
  connect(Boton(prk, brk, "BtnCancelarClaveRestore", "&Cancelar"), &QPushButton::clicked, this,
          [this] { PageControl->SetActivePage("TabRestore"); });
  lrk->addLayout(brk);
}

void TDlgBackup::CreaPaginaSeguimiento() {
  QWidget* ps = PageControl->AddPage("TabSeguimiento", QStringLiteral(" &Seguimiento "));
  auto* ls = new QVBoxLayout(ps);
  GridCopias = new QTableWidget(0, 2, ps);
  GridCopias->setObjectName("GridCopias");
  GridCopias->setHorizontalHeaderLabels({"Número", "Fecha / Hora"});
  GridCopias->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridCopias->setSelectionBehavior(QAbstractItemView::SelectRows);
  ls->addWidget(GridCopias);
  LabelRuta = new QLabel(ps);
  LabelRuta->setObjectName("LabelRuta");
  LabelUsuario = new QLabel(ps);
  LabelUsuario->setObjectName("LabelUsuario");
  LabelTipo = new QLabel(ps);
  LabelTipo->setObjectName("LabelTipo");
  for (auto [titulo, campo] : {std::pair{"Ruta:", LabelRuta}, std::pair{"Usuario:", LabelUsuario},
                               std::pair{"Tipo Copia:", LabelTipo}}) {
    auto* f = new QHBoxLayout;
    f->addWidget(new QLabel(QString::fromUtf8(titulo), ps));
    f->addWidget(campo);
    ls->addLayout(f);
  }
  ListaDetalle = new QListWidget(ps);
  ListaDetalle->setObjectName("ListaDetalle");
  ls->addWidget(ListaDetalle);
  // Shows the details of the selected copy. Everything is cleared first, so a copy without
  // tracking rows never shows the text of the one before it.
  connect(GridCopias, &QTableWidget::currentCellChanged, this, [this](int fila, int, int, int) {
    ListaDetalle->clear();
    LabelRuta->clear();
    LabelUsuario->clear();
    LabelTipo->clear();
    // The row is -1 when the grid has no current cell. The blank LabelRuta that remains is what
    // RestaurarSeguimiento takes to mean that no copy is selected.
    if (fila < 0) return;
    // The copy number comes from the text of the first column, so that cell must be filled before
    // its row becomes current, and the column must keep showing the plain number.
    const int numero = GridCopias->item(fila, 0)->text().toInt();
    TSeguimiento s;
    for (s.seg.First(); !s.seg.Eof(); s.seg.Next())
      if (s.seg.FieldByName("NumeroCopia")->AsInteger() == numero) {
        LabelRuta->setText(U(s.seg.FieldByName("Ruta")->AsString()));
        LabelUsuario->setText(U(s.seg.FieldByName("Usuario")->AsString()));
        LabelTipo->setText(U(s.seg.FieldByName("Tipo")->AsString()));
      }
    for (s.det.First(); !s.det.Eof(); s.det.Next())
      if (s.det.FieldByName("NumeroCopia")->AsInteger() == numero)
        ListaDetalle->addItem(U(s.det.FieldByName("Empresa")->AsString() + "  " +
                                s.det.FieldByName("Ejercicio")->AsString()));
  });
  auto* bs = new QHBoxLayout;
  connect(Boton(ps, bs, "BtnBorrar", "Borrar"), &QPushButton::clicked, this,
          [this] { BorraSeguimiento(); });
  connect(Boton(ps, bs, "BtnBorradoMasivo", "Borrado Masivo"), &QPushButton::clicked, this,
          [this] { BorradoMasivo(); });
  BtnRestaurarSeguimiento = Boton(ps, bs, "BtnRestaurarSeguimiento", "Restaurar");
  connect(BtnRestaurarSeguimiento, &QPushButton::clicked, this, [this] { RestaurarSeguimiento(); });
  connect(Boton(ps, bs, "BtnCerrarSeguimiento", "&Cerrar"), &QPushButton::clicked, this,
          [this] { Close(); });
  ls->addLayout(bs);
}

void TDlgBackup::CreaPaginaAvanzadas() {
  QWidget* pa = PageControl->AddPage("TabAvanzadas", QString());
  auto* la = new QVBoxLayout(pa);
  la->addWidget(new QLabel(
      QStringLiteral("La restauración parcial de archivos puede provocar errores en el programa.\n"
                     "Se recomienda restaurar siempre ejercicios completos.\n"
                     "Utilice esta opción sólo si se lo indica el servicio técnico.\n"
                     "Restaure únicamente los ficheros que necesite."),
      pa));
  // The 13 headings must stay in the order of the `celdas` list in AbreAvanzadas, which fills the
  // columns by position.
  ListaEntradas = new QTableWidget(0, 13, pa);
  ListaEntradas->setObjectName("ListaEntradas");
  ListaEntradas->setHorizontalHeaderLabels({"Fichero", "Compresión", "Método", "Ratio (%)", "CRC32",
                                            "Atributos", "Formato", "Encriptado", "Hora", "Tamaño",
                                            "Version", "Version D.", "Ruta"});
  ListaEntradas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListaEntradas->setSelectionBehavior(QAbstractItemView::SelectRows);
  la->addWidget(ListaEntradas);
  auto* ba = new QHBoxLayout;
  BtnRestaurarEntrada = Boton(pa, ba, "BtnRestaurarEntrada", "&Restaurar");
  connect(BtnRestaurarEntrada, &QPushButton::clicked, this, [this] { RestauraAvanzada(); });
  connect(Boton(pa, ba, "BtnCerrarAvanzadas", "&Cerrar"), &QPushButton::clicked, this,
          [this] { PageControl->SetActivePage("TabRestore"); });
  la->addLayout(ba);
}

// Defined here, where the full TCopiaRestaurar type is known, because destroying restaurar_ needs
// it.
TDlgBackup::~TDlgBackup() = default;

// Can be called again on a live form: it starts over, dropping marks and any loaded archive. A
// mode other than RESTORE or SEGUIMIENTO gets the backup page, and AUTOMATICA differs from BACKUP
// in its caption and in automatica_.
void TDlgBackup::SetModo(const QString& modo) {
  modo_ = modo;
  automatica_ = modo == "AUTOMATICA";
  if (modo == "RESTORE") {
    SetCaption(QStringLiteral("Restaurar Copias"));
    SetHelpContext(310);
  } else if (modo == "SEGUIMIENTO") {
    SetCaption(QStringLiteral("Seguimiento Copias de Seguridad"));
    SetHelpContext(320);
  } else {
    SetCaption(automatica_ ? QStringLiteral("Copias de Seguridad AUTOMATICAS")
                           : QStringLiteral("Copias de Seguridad"));
    SetHelpContext(95);
  }
  // Must follow the assignment of automatica_, which InitVars passes to the backup tree when it
  // loads the companies and years.
  InitVars();
  if (modo == "RESTORE") {
    PageControl->SetActivePage("TabRestore");
  } else if (modo == "SEGUIMIENTO") {
    PageControl->SetActivePage("TabSeguimiento");
    RefrescaSeguimiento();
  } else {
    PageControl->SetActivePage("TabBackup");
  }
}

// An early test that keeps nothing: no guard is passed, so access can be lost again before the
// user accepts. That is why InitBackup, InitRestore and RestauraAvanzada each ask again with a
// guard of their own.
bool TDlgBackup::TrabajoSolo() {
  if (AccesoExclusivo()) return true;
  Aviso(QString::fromUtf8(kTrabajoSolo));
  BtnRestaurarSeguimiento->setEnabled(false);
  PageControl->Page("TabRestore")->setEnabled(false);
  PageControl->Page("TabBackup")->setEnabled(false);
  return false;
}

// Puts the form back to its starting state, both for a new mode and after each copy or restore,
// successful or not. The destination folder and file name are left alone, so a repeated copy keeps
// them.
void TDlgBackup::InitVars() {
  cancelado_ = false;
  TQuarixTable& empresas = DM->Empresas;
  TQuarixTable& ejercicios = DM->Ejercicios;
  if (empresas.Active() && ejercicios.Active()) {
    empresas.Refresh();
    TreeBackup->CargaTablas(empresas, ejercicios, automatica_);
  } else {
    // With either table closed the tree is emptied. No year can then be marked, and
    // ActualizaBotones keeps the backup button disabled.
    TreeBackup->Carga({});
  }
  ComboCompresion->setCurrentIndex(2);
  TreeRestore->clear();
  {
    const QSignalBlocker b(EditFichero);
    EditFichero->clear();
  }
  // Cleared together with restaurar_. If the old path stayed here, typing the same archive again
  // would be taken as already loaded and ignored.
  cargada_.clear();
  restaurar_.reset();
  CheckEncriptar->setChecked(false);
  LabelEncriptada->clear();
  // Comes last because it reads the marks of both trees and whether restaurar_ is set.
  ActualizaBotones();
}

// Recomputes counts and buttons from the current state, so it can be called at any time and in any
// order. It checks only that the backup fields are filled; whether the name and folder are usable
// is left to AceptarBackup.
void TDlgBackup::ActualizaBotones() {
  const int nb = TreeBackup->NumeroMarcados(), nr = TreeRestore->NumeroMarcados();
  // The Spanish locale groups thousands with a dot: 12345 marked years read "12.345".
  LabelEjerciciosBackup->setText(QLocale(QLocale::Spanish).toString(nb));
  LabelEjerciciosRestore->setText(QLocale(QLocale::Spanish).toString(nr));
  BtnAceptarBackup->setEnabled(nb > 0 && !EditCarpeta->text().isEmpty() &&
                               !EditNombre->text().isEmpty());
  BtnAceptarRestore->setEnabled(nr > 0 && restaurar_ != nullptr);
}

// Returns whether the name can be used. It runs when the user leaves the field and again from
// AceptarBackup, since the initial name may never have been edited. The button it disables comes
// back with the next change of text, through ActualizaBotones.
bool TDlgBackup::SalidaNombre() {
  const QString n = EditNombre->text();
  if (n.isEmpty()) {
    Aviso(QStringLiteral("El nombre del fichero no puede quedar en blanco."));
    BtnAceptarBackup->setEnabled(false);
    return false;
  }
  for (const char* c = kCaracteresProhibidos; *c; ++c)
    if (n.contains(QChar(*c))) {
      QString lista;
      for (const char* d = kCaracteresProhibidos; *d; ++d) lista += QChar(*d) + QStringLiteral(" ");
      MessageDlg(QStringLiteral("Atención"),
                 QStringLiteral("El nombre del fichero de destino no puede contener ninguno de los "
                                "siguientes caracteres:   ") +
                     lista,
                 TMsgDlgType::mtError, mbOK);
      BtnAceptarBackup->setEnabled(false);
      EditNombre->setFocus();
      return false;
    }
  return true;
}

// The checks go from cheap to disruptive: empty folder, name, usable folder, then the question
// about replacing a file. The key page comes after them, so nobody types a key for a destination
// that is then refused.
void TDlgBackup::AceptarBackup() {
  if (EditCarpeta->text().isEmpty()) {
    Aviso(QStringLiteral("Debe introducir la unidad de destino."));
    return;
  }
  if (!SalidaNombre()) return;
  std::string carpeta = EditCarpeta->text().toStdString();
  // Accepts Windows separators and guarantees one at the end: "/datos\copias" becomes
  // "/datos/copias/", and with the name Copia the archive is "/datos/copias/Copia.ZIP". back()
  // needs a text that is not empty, which the first check ensures.
  for (char& c : carpeta)
    if (c == '\\') c = '/';
  if (carpeta.back() != '/') carpeta += '/';
  if (const QString falta = CarpetaNoUtilizable(carpeta); !falta.isEmpty()) {
    Aviso(falta, TMsgDlgType::mtError);
    EditCarpeta->setFocus();
    return;
  }
  const std::string ruta = carpeta + EditNombre->text().toStdString() + ".ZIP";
  std::error_code ec;
  // Agreeing does not delete the old archive here; it is replaced once the new copy has been
  // written and tested. Any answer but OK goes back to the name field with nothing changed.
  if (fs::exists(ruta, ec) &&
      MessageDlg(QStringLiteral("Atención"),
                 QStringLiteral("La carpeta seleccionada ya contiene un fichero llamado ") +
                     EditNombre->text() + QStringLiteral(".ZIP. ¿Desea reemplazarlo? "),
                 TMsgDlgType::mtConfirmation, mbOKCancel) != mrOk) {
    EditNombre->setFocus();
    return;
  }
  // Kept in a member because the key page interrupts the flow: AceptarClaveBackup runs from a
  // later click and needs the path already checked here.
  rutaArchivo_ = ruta;
  if (CheckEncriptar->isChecked()) {
    // A key from an earlier copy must not carry over. Emptying the field also disables the Aceptar
    // of the key page.
    EditClaveBackup->clear();
    PageControl->SetActivePage("TabClaveBackup");
    return;
  }
  InitBackup(ruta, {});
}

void TDlgBackup::AceptarClaveBackup() {
  if (EditClaveBackup->text().isEmpty()) return;
  // The field already capitalizes typing; doing it again covers text that was set by code.
  // AceptarClaveRestore applies the same rule, and the two must agree or an encrypted copy could
  // not be opened.
  InitBackup(rutaArchivo_, EditClaveBackup->text().toUpper().toStdString());
}

// Called once the guard is held and before the work starts. Resetting cancelado_ here matters: a
// cancel left over from the previous run would stop the new one at its first poll.
void TDlgBackup::Inicializa(const QString& operacion) {
  cancelado_ = false;
  LabelOperacion->setText(operacion);
  Progreso->setValue(0);
  LabelFichero->clear();
  completados_ = 0;
  PanelFichero->show();
  PanelCopiando->hide();
  PageControl->SetActivePage("TabProgreso");
}

// Receives the percentage of the current step, not of the whole job, so the bar fills and returns
// to zero again and again. A value of 100 or more counts as one completion; the fourth swaps the
// file name panel for the fixed text. The test is for equality, so the fifth and later ones change
// nothing.
void TDlgBackup::ProgresoArchivo(int porcentaje) {
  if (porcentaje < 100) {
    Progreso->setValue(porcentaje);
    return;
  }
  Progreso->setValue(0);
  if (++completados_ == 4) {
    PanelFichero->hide();
    PanelCopiando->show();
  }
}

// The callbacks hold a bare pointer to the form, so it must outlive the work that uses them.
TProgresoZip TDlgBackup::Progreso_() {
  TProgresoZip p;
  p.progreso = [this](int x) { ProgresoArchivo(x); };
  p.entrada = [this](const std::string& e) { LabelFichero->setText(U(e)); };
  p.cancelado = [this] {
    // The work runs on the interface thread, which would otherwise be frozen. Handling events here
    // repaints the bar and the names and delivers the click on Cancelar, so the flag is read
    // afterwards.
    QApplication::processEvents();
    return cancelado_;
  };
  return p;
}

// Makes the copy with inputs already checked; an empty key means no encryption. Access is
// requested before the progress page appears, so a refusal just returns to the backup page with
// the marks intact.
void TDlgBackup::InitBackup(const std::string& ruta, const std::string& clave) {
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    Aviso(QString::fromUtf8(kTrabajoSolo));
    PageControl->SetActivePage("TabBackup");
    return;
  }
  Inicializa(QStringLiteral("Copia de Seguridad"));
  LabelProceso->setText(QStringLiteral("Compresión de ficheros"));
  TOpcionesCopia op;
  op.ruta = ruta;
  op.clave = clave;
  op.automatica = automatica_;
  // Maps the combo index to a level: Máximo to 9, Alto to 6, Normal to 3 and Bajo to 1. An empty
  // selection gives index -1, which max turns into 0, hence level 9, instead of reading outside
  // the array.
  op.nivel = static_cast<TNivelCompresion>(std::array<int, 4>{
      9, 6, 3, 1}[static_cast<std::size_t>(std::max(0, ComboCompresion->currentIndex()))]);
  op.progreso = Progreso_();
  std::vector<std::string> avisos;
  bool ok = false;
  try {
    RealizaCopia(guarda, TreeBackup->Marcados(), op, &avisos);
    ok = true;
  } catch (const EArchivoZip& e) {
    // Released before any message: the box waits for the user, and other instances could not start
    // while it is open. Libera runs again after the handlers, so it must accept a second call.
    guarda.Libera();
    // Three outcomes are told apart here: a full disk gets advice on making room, a cancel gets no
    // message since the user asked for it, and the rest get the cause followed by the notice that
    // the copy is cancelled.
    if (e.Tipo() == TErrorZip::SinEspacio) {
      // Nothing is wrong with the data: the destination is full.
      Aviso(QString::fromUtf8(e.what()) +
                QStringLiteral(" Libere espacio en ese disco o elija otra carpeta y repita la "
                               "copia de seguridad."),
            TMsgDlgType::mtError);
    } else if (e.Tipo() != TErrorZip::Cancelado) {
      // The user must learn which file failed and why (missing, not
      // writable, disk full), not only that the copy is bad.
      Aviso(e.Tipo() == TErrorZip::Componente
                ? QString::fromUtf8(e.what())
                : QStringLiteral("La copia de seguridad contiene errores. Realice otra copia.\n") +
                      QString::fromUtf8(e.what()),
            TMsgDlgType::mtError);
      Aviso(QStringLiteral("Se ha producido un error durante el proceso de copia de seguridad. La "
                           "copia será automáticamente cancelada por el programa. Por favor, "
                           "repita el proceso de copia de seguridad."),
            TMsgDlgType::mtError);
    }
  } catch (const std::exception& e) {
    guarda.Libera();
    Aviso(ExceptionText(e), TMsgDlgType::mtError);
  }
  // The release for the successful path, again ahead of the messages that follow.
  guarda.Libera();
  // Shown after a failure too, as RealizaCopia may have added warnings before it threw.
  for (const auto& a : avisos) Aviso(U(a), TMsgDlgType::mtWarning);
  PageControl->SetActivePage("TabBackup");
  if (ok) Aviso(QStringLiteral("Copia de seguridad finalizada."));
  InitVars();
}

// The `app::` prefix is needed: inside the class the bare name means this method, which would call
// itself without end.
void TDlgBackup::CopiaAutomatica() {
  // The rule and its questions live in one place, shared with the main
  // window's start-up processes.
  app::CopiaAutomatica();
}

void TDlgBackup::SeleccionaCopia(const QString& ruta) {
  // The previous archive is dropped before the new path is looked at, so that every early return
  // below leaves nothing to restore and the accept button disabled.
  TreeRestore->clear();
  restaurar_.reset();
  cargada_.clear();
  LabelEncriptada->clear();
  if (ruta.isEmpty()) {
    Aviso(QStringLiteral("Debe introducir la unidad de origen."));
    ActualizaBotones();
    return;
  }
  {
    const QSignalBlocker b(EditFichero);
    EditFichero->setText(ruta);
  }
  // Set before any message, so that the focus the message takes from the
  // field does not ask for the same archive again.
  cargada_ = ruta;
  if (!QFileInfo(ruta).isFile()) {
    Aviso(QStringLiteral("No existe el fichero %1.").arg(ruta), TMsgDlgType::mtError);
    ActualizaBotones();
    return;
  }
  try {
    // The constructor checks all entries and extracts the index, so once it returns the archive is
    // ready to be listed. Whatever it throws is shown with the same text, and restaurar_ stays
    // null.
    restaurar_ = std::make_unique<TCopiaRestaurar>(ruta.toStdString());
  } catch (const std::exception&) {
    Aviso(QString::fromUtf8(kCopiaIncorrecta), TMsgDlgType::mtError);
    ActualizaBotones();
    return;
  }
  TreeRestore->Carga(restaurar_->Indice());
  LabelEncriptada->setText(restaurar_->Cifrada() ? QStringLiteral("Sí.") : QStringLiteral("No."));
  ActualizaBotones();
}

// True means go on, either because nothing would be overwritten or because the user agreed. It
// changes no data.
bool TDlgBackup::ConfirmaSustitucion() {
  // A restore overwrites the table files of a year that exists; the user
  // must see which company and year lose their current data.
  TQuarixTable& ejercicios = DM->Ejercicios;
  // With the table of years closed there is nothing to compare with, so no question is asked.
  if (!ejercicios.Active()) return true;
  // For each marked year the whole table is scanned from the start, comparing company name and
  // year as exact text. The break after a match gives one line per marked year, such as "Norte,
  // ejercicio 2023", even if the table held it twice.
  QStringList existentes;
  for (const auto& e : TreeRestore->Marcados())
    for (const auto& a : e.ejercicios)
      for (ejercicios.First(); !ejercicios.Eof(); ejercicios.Next())
        if (ejercicios.FieldByName("EMPRESA")->AsString() == e.nombre &&
            ejercicios.FieldByName("EJERCICIO")->AsString() == a.ejercicio) {
          existentes << QStringLiteral("%1, ejercicio %2").arg(U(e.nombre), U(a.ejercicio));
          break;
        }
  if (existentes.isEmpty()) return true;
  return MessageDlg(QStringLiteral("Confirmación"),
                    QStringLiteral("Ya existen datos de:\n%1\n\n¿Desea sustituir los datos "
                                   "actuales por los de la copia de seguridad?")
                        .arg(existentes.join("\n")),
                    TMsgDlgType::mtConfirmation, mbOKCancel) == mrOk;
}

// Asks about overwriting before asking for the key. One encrypted entry is enough for Cifrada to
// be true and the key page to appear.
void TDlgBackup::AceptarRestore() {
  if (!restaurar_) return;
  if (!ConfirmaSustitucion()) return;
  if (restaurar_->Cifrada()) {
    EditClaveRestore->clear();
    PageControl->SetActivePage("TabClaveRestore");
    return;
  }
  InitRestore({});
}

void TDlgBackup::AceptarClaveRestore() {
  if (EditClaveRestore->text().isEmpty()) return;
  InitRestore(EditClaveRestore->text().toUpper().toStdString());
}

// Follows the same steps as InitBackup: guard, progress page, work, release, messages, reset.
// restaurar_ must be set on entry; AceptarRestore checks it before calling this or opening the key
// page.
void TDlgBackup::InitRestore(const std::string& clave) {
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    Aviso(QString::fromUtf8(kTrabajoSolo));
    PageControl->SetActivePage("TabRestore");
    return;
  }
  Inicializa(QStringLiteral("Restauración Copia de Seguridad"));
  LabelProceso->setText(QStringLiteral("Comprobando coherencia ficheros (CRC 32)"));
  std::vector<std::string> avisos;
  bool ok = false;
  try {
    restaurar_->Restaura(guarda, TreeRestore->Marcados(), clave, Progreso_(), &avisos);
    ok = true;
  } catch (const EArchivoZip& e) {
    guarda.Libera();
    // A cancel gets a message here, unlike in InitBackup. It matters because a restore stopped
    // halfway keeps the years already swapped in, so the data may have changed.
    Aviso(U(MensajeErrorRestauracion(e)), TMsgDlgType::mtWarning);
  } catch (const std::exception& e) {
    guarda.Libera();
    Aviso(ExceptionText(e), TMsgDlgType::mtError);
  }
  guarda.Libera();
  for (const auto& a : avisos) Aviso(U(a), TMsgDlgType::mtWarning);
  PageControl->SetActivePage("TabRestore");
  if (ok) Aviso(QStringLiteral("Restauración copia de seguridad finalizada."));
  // Also drops the archive, after a failure as well: to try again the user has to choose it anew,
  // which checks its entries once more.
  InitVars();
}

// Lists the entries in archive order, so row i is entry i. RestauraAvanzada passes the row number
// back as the entry index, so sorting or filtering this grid would restore the wrong file.
void TDlgBackup::AbreAvanzadas() {
  ListaEntradas->setRowCount(0);
  if (restaurar_) {
    const auto& entradas = restaurar_->Zip().Entradas();
    ListaEntradas->setRowCount(static_cast<int>(entradas.size()));
    for (std::size_t i = 0; i < entradas.size(); ++i) {
      const TEntradaZip& e = entradas[i];
      const fs::path p(e.nombre);
      // Percentage of space saved, with the division cut to a whole number: 1000 bytes stored in
      // 333 give 100 - 33 = 67. An empty file shows 0, which avoids dividing by zero.
      const int ratio = e.tamano ? static_cast<int>(100 - e.comprimido * 100 / e.tamano) : 0;
      // One text per column, in the order of the headings. Method 8 is deflate and any other value
      // is shown as Stored; the checksum is in hexadecimal and the time in the local zone.
      const QStringList celdas{
          U(p.filename().string()),
          QString::number(e.comprimido),
          e.metodo == 8 ? QStringLiteral("Deflated") : QStringLiteral("Stored"),
          QString::number(ratio),
          QString::number(e.crc, 16).toUpper(),
          QString::number(e.atributos, 16),
          QString::number(e.sistema),
          e.cifrada ? QStringLiteral("Sí") : QStringLiteral("No"),
          QDateTime::fromSecsSinceEpoch(e.hora).toString("dd/MM/yyyy hh:mm:ss"),
          QString::number(e.tamano),
          QString::number(e.version),
          QString::number(e.versionNecesaria),
          U(p.parent_path().string())};
      for (int c = 0; c < celdas.size(); ++c)
        ListaEntradas->setItem(static_cast<int>(i), c, new QTableWidgetItem(celdas[c]));
    }
  }
  BtnRestaurarEntrada->setEnabled(ListaEntradas->rowCount() > 0);
  PageControl->SetActivePage("TabAvanzadas");
}

// Restores a single entry to its stored path without leaving this page. There are no progress
// reports and no cancel, and success is silent.
void TDlgBackup::RestauraAvanzada() {
  const int fila = ListaEntradas->currentRow();
  if (!restaurar_ || fila < 0) {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("Debe seleccionar un archivo de la lista"),
               TMsgDlgType::mtInformation, mbOK);
    return;
  }
  // Not passed on to RestauraEntrada, but it has to stay alive during the call to keep other
  // instances out while the file is replaced.
  TExclusividad guarda;
  if (!AccesoExclusivo(&guarda)) {
    Aviso(QString::fromUtf8(kTrabajoSolo));
    return;
  }
  try {
    // The key is whatever the restore key page last held, empty if it was never filled in.
    restaurar_->RestauraEntrada(static_cast<std::size_t>(fila),
                                EditClaveRestore->text().toUpper().toStdString());
  } catch (const EArchivoZip& e) {
    guarda.Libera();
    Aviso(U(MensajeErrorRestauracion(e)), TMsgDlgType::mtWarning);
  } catch (const std::exception& e) {
    guarda.Libera();
    Aviso(ExceptionText(e), TMsgDlgType::mtError);
  }
}

// Rebuilds the grid from CopiSeg in table order. It is needed after each deletion, because the
// grid keeps its own copy of the texts.
void TDlgBackup::RefrescaSeguimiento() {
  GridCopias->setRowCount(0);
  TSeguimiento s;
  int fila = 0;
  for (s.seg.First(); !s.seg.Eof(); s.seg.Next(), ++fila) {
    GridCopias->insertRow(fila);
    GridCopias->setItem(
        fila, 0,
        new QTableWidgetItem(QString::number(s.seg.FieldByName("NumeroCopia")->AsInteger())));
    GridCopias->setItem(fila, 1, new QTableWidgetItem(U(s.seg.FieldByName("Hora")->AsString())));
  }
  // Selecting a row fires currentCellChanged, which fills the labels and the detail list. It waits
  // until the loop has ended, since that handler reads the number cell without checking that it
  // exists.
  if (fila > 0) GridCopias->setCurrentCell(0, 0);
}

void TDlgBackup::BorraSeguimiento() {
  const int fila = GridCopias->currentRow();
  if (fila < 0) return;
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("¿Confirma la eliminación de este registro?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel) != mrOk)
    return;
  {
    // The braces end the life of these tables before RefrescaSeguimiento opens its own.
    TSeguimiento s;
    // Deletes by copy number and not by row position, so the grid and the table need not be in
    // step.
    s.BorraCopia(GridCopias->item(fila, 0)->text().toInt());
  }
  RefrescaSeguimiento();
}

void TDlgBackup::BorradoMasivo() {
  if (GridCopias->rowCount() == 0) {
    Aviso(QStringLiteral("No existen copias de seguridad para eliminar."));
    return;
  }
  // Created by its registered name, so a null result is possible and skips the dialog. The form is
  // deleted as soon as it closes instead of waiting for its parent, and the grid is reloaded
  // whatever the user did in it.
  if (TForm* f = CreateForm(QStringLiteral("TDlgBorrarBackup"), this)) {
    f->ShowModal();
    delete f;
  }
  RefrescaSeguimiento();
}

// Takes the path from the label that the grid selection fills. The archive may have been moved or
// deleted since it was recorded; SeleccionaCopia then reports it on the restore page, which is
// already showing.
void TDlgBackup::RestaurarSeguimiento() {
  const QString ruta = LabelRuta->text();
  if (ruta.isEmpty()) {
    Aviso(QStringLiteral("No existe ninguna copia de seguridad seleccionada."));
    return;
  }
  PageControl->SetActivePage("TabRestore");
  SeleccionaCopia(ruta);
}

// Has to run before any of these forms is created by name, including the mass deletion dialog
// opened in BorradoMasivo. The strings are the lookup keys, so they must match those used in
// CreateForm.
void RegistraVentanasCopia() {
  RegisterFormClass(QStringLiteral("TDlgBackup"), [](QWidget* p) { return new TDlgBackup(p); });
  RegisterFormClass(QStringLiteral("TDlgBorrarBackup"),
                    [](QWidget* p) { return new TDlgBorrarBackup(p); });
  RegisterFormClass(QStringLiteral("TFormConfigBackup"),
                    [](QWidget* p) { return new TFormConfigBackup(p); });
}

}  // namespace quarix::app
