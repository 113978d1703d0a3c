/*
 * Shows the companies and their fiscal years in a tree, with the data of the selected company
 * beside it, and starts the work on them: add, modify, delete, list and open. Selecting a node
 * moves the cursor of DM->Empresas, and the read-only pages are bound to that row. The actions
 * read the selection again through SeleccionArbol, and those that work on an existing company put
 * the table on it first. After adding, modifying or deleting, the tree is loaded anew and the
 * selection is restored by position, so that position has to be taken before the reload.
 */
#include "app/companies/form_empresas.h"

#include <unistd.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "app/companies/arbol_empresas.h"
#include "app/companies/estado_acceso.h"
#include "app/companies/form_alta_ejercicio.h"
#include "app/companies/form_alta_empresas.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/db/db_spin_image.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace fs = std::filesystem;

namespace {

const QString kAtencion2 = QStringLiteral("Atención:");

// Only ever a folder inside <root>/Empresas is removed.
bool DentroDeEmpresas(const fs::path& carpeta) {
  std::error_code ec;
  // Both paths are resolved first, so links and ".." cannot make a folder elsewhere look like one
  // inside.
  const fs::path base = fs::weakly_canonical(fs::path(DM->RutaDatos) / "Empresas", ec);
  const fs::path c = fs::weakly_canonical(carpeta, ec);
  if (ec || c == base) return false;
  // Compares whole path components: under /d/Empresas, /d/Empresas/ACME passes, while
  // /d/Empresas2/ACME fails at the second name, which a comparison of plain text prefixes would
  // let through. The base folder itself is refused.
  auto b = base.begin(), i = c.begin();
  for (; b != base.end(); ++b, ++i)
    if (i == c.end() || *i != *b) return false;
  return i != c.end();
}

// The company's fields as read-only texts, one row each, on a page of the
// window; a field the table does not have is left out.
QFormLayout* TextosEmpresa(QWidget* pagina,
                           std::initializer_list<std::pair<const char*, const char*>> filas) {
  // The layout is installed on the page and returned, so that a caller can add rows of its own.
  auto* lay = new QFormLayout(pagina);
  for (const auto& [etiqueta, campo] : filas) {
    if (!DM->Empresas.FindField(campo)) continue;
    auto* t = new TDBText(pagina);
    t->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(campo));
    t->SetDataSource(&DM->DS_Empresas);
    t->SetDataField(QString::fromLatin1(campo));
    lay->addRow(QString::fromUtf8(etiqueta), t);
  }
  return lay;
}

}  // namespace

TFormEmpresas::TFormEmpresas(QWidget* parent)
    : TForm(QStringLiteral("TFormEmpresas"), QStringLiteral("FormEmpresas"), parent) {
  SetCaption(QStringLiteral("Gestión de Empresas"));
  SetFreeOnClose(true);
  auto* lay = new QVBoxLayout(this);
  auto* herramientas = new QHBoxLayout;
  auto* expandir = new QToolButton(this);
  expandir->setObjectName(QStringLiteral("ToolButtonExpandir"));
  expandir->setText(QStringLiteral("Expandir"));
  auto* contraer = new QToolButton(this);
  contraer->setObjectName(QStringLiteral("ToolButtonContraer"));
  contraer->setText(QStringLiteral("Contraer"));
  herramientas->addWidget(expandir);
  herramientas->addWidget(contraer);
  herramientas->addStretch(1);
  lay->addLayout(herramientas);

  auto* cuerpo = new QHBoxLayout;
  arbol_ = new TTreeView(this);
  arbol_->setObjectName(QStringLiteral("TreeView1"));
  arbol_->setHeaderHidden(true);
  cuerpo->addWidget(arbol_, 1);
  paginas_ = new TPageControl(this);
  // Object names such as this one are how a control is found from outside its creating method;
  // Boton depends on those of the buttons.
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  // Every tab in sight: a page reached only through scroll arrows is missed.
  paginas_->tabBar()->setUsesScrollButtons(false);
  CreaPaginaGenerales();
  CreaPaginaFiscales();
  CreaPaginaActividades();
  CreaPaginaLogotipo();
  CreaPaginaComentarios();
  paginas_->AddPage(QStringLiteral("TabFacturas"), QStringLiteral(" Facturas "));
  paginas_->SetTabVisible(QStringLiteral("TabFacturas"), false);
  cuerpo->addWidget(paginas_, 2);
  lay->addLayout(cuerpo, 1);

  lay->addLayout(CreaEstadoAcceso(this));
  lay->addLayout(CreaBotones());
  connect(expandir, &QToolButton::clicked, arbol_, &QTreeWidget::expandAll);
  connect(contraer, &QToolButton::clicked, arbol_, &QTreeWidget::collapseAll);
  // Connected before the first load, so filling the tree already triggers it; posicionando_ keeps
  // those early changes from moving the table.
  connect(arbol_, &QTreeWidget::currentItemChanged, this, [this] { CambioSeleccion(); });
  connect(arbol_, &QTreeWidget::itemDoubleClicked, this, [this] {
    // A double click follows the state of the button, so on a company node it opens nothing.
    if (Boton("BitBtnAbrir")->isEnabled()) AbrirClick();
  });
  // Has to be last: loading the tree enables and disables buttons that CreaBotones must have made.
  CargaArbol();
}

// Creates the buttons from a table of name, text and method. A null method stands for closing the
// window. The names are looked up again by Boton, so they must match the ones used there.
QHBoxLayout* TFormEmpresas::CreaBotones() {
  auto* botones = new QHBoxLayout;
  const struct {
    const char* nombre;
    const char* texto;
    void (TFormEmpresas::*accion)();
  } lista[] = {
      {"BitBtnAnadirEmpresa", " Añadir E&mpresa ", &TFormEmpresas::AnadirEmpresaClick},
      {"BitBtnAnadirEjercicio", " Añadir &Ejercicio ", &TFormEmpresas::AnadirEjercicioClick},
      {"BitBtnModificar", " &Modificar ", &TFormEmpresas::ModificarClick},
      {"BitBtnEliminar", " &Eliminar ", &TFormEmpresas::EliminarClick},
      {"BitBtnListado", " &Listado ", &TFormEmpresas::ListadoClick},
      {"BitBtnAbrir", " &Abrir ", &TFormEmpresas::AbrirClick},
      {"BitBtnSalir", " &Salir  ", nullptr}};
  for (const auto& b : lista) {
    auto* boton = new QPushButton(QString::fromUtf8(b.texto), this);
    boton->setObjectName(QString::fromLatin1(b.nombre));
    botones->addWidget(boton);
    // The method pointer is copied into the handler because `lista` no longer exists when a button
    // is clicked.
    if (b.accion)
      connect(boton, &QPushButton::clicked, this, [this, a = b.accion] { (this->*a)(); });
    else
      connect(boton, &QPushButton::clicked, this, [this] { Close(); });
  }
  return botones;
}

void TFormEmpresas::CreaPaginaGenerales() {
  TextosEmpresa(
      paginas_->AddPage(QStringLiteral("TabGenerales"), QStringLiteral(" Datos generales ")),
      {{"Apellidos y Nombre ó Razón Social", "NOMBRE"},
       {"N.I.F.", "NIF"},
       {"Sigla", "SIGLAVIA"},
       {"Domicilio", "DOMICILIO"},
       {"Número", "NUMERO"},
       {"Escal.", "ESCALERA"},
       {"Piso", "PISO"},
       {"Puerta", "PUERTA"},
       {"C.P.", "CODPOST"},
       {"Municipio", "LOCALIDAD"},
       {"Provincia", "PROVINCIA"},
       {"Teléfono", "TELEFONO"},
       {"Fax", "FAX"},
       {"Móvil", "MOVIL"},
       {"e-Mail", "EMAIL"},
       {"Página web", "WWW"},
       {"Nivel de seguridad necesario para acceder a la empresa: ", "SEGURIDAD"}});
}

void TFormEmpresas::CreaPaginaFiscales() {
  TextosEmpresa(paginas_->AddPage(QStringLiteral("TabFiscales"),
                                  QStringLiteral(" Datos Fiscales y Bancarios ")),
                {{"Nombre", "REPRESENTANTE"},
                 {"NIF", "NIFREP"},
                 {"Cargo", "CARGO"},
                 {"Código Administración", "ADMON"},
                 {"Delegación", "Delegacion"},
                 {"Administración", "Administracion"},
                 {"C.C.C. Pagos Hacienda", "CCCPago"},
                 {"C.C.C. Cobros Hacienda", "CCCCobro"}});
}

// Builds five tabs, one for each activity, and leaves out the fields that the table does not have.
void TFormEmpresas::CreaPaginaActividades() {
  QWidget* paginaActividades =
      paginas_->AddPage(QStringLiteral("TabActividades"), QStringLiteral("Actividades"));
  auto* layAct = new QVBoxLayout(paginaActividades);
  auto* actividades = new QTabWidget(paginaActividades);
  actividades->setObjectName(QStringLiteral("TabControlActividades"));
  layAct->addWidget(actividades);
  for (int n = 1; n <= 5; ++n) {
    auto* tab = new QWidget(actividades);
    const QString numero = QString::number(n);
    // The working days of activity 1 carry no number; its address fields do,
    // because "Domicilio" alone is the company's own address.
    const QString sufijoDias = n == 1 ? QString() : numero;
    // Called with no rows just to get the layout: the field names here are put together with the
    // activity number as QString, and the helper takes only fixed texts.
    QFormLayout* la = TextosEmpresa(tab, {});
    for (const auto& [etiqueta, campo] :
         {std::pair<const char*, QString>{"I.A.E.", QStringLiteral("IAE") + numero},
          {"Actividad", QStringLiteral("DescripcionIAE") + numero},
          {"Domicilio", QStringLiteral("Domicilio") + numero},
          {"Municipio", QStringLiteral("Municipio") + numero},
          {"Provincia", QStringLiteral("Provincia") + numero}}) {
      if (!DM->Empresas.FindField(campo.toStdString())) continue;
      auto* t = new TDBText(tab);
      t->setObjectName(QStringLiteral("DBText") + campo);
      t->SetDataSource(&DM->DS_Empresas);
      t->SetDataField(campo);
      la->addRow(QString::fromUtf8(etiqueta), t);
    }
    auto* dias = new QGroupBox(QStringLiteral(" Días laborables "), tab);
    auto* ld = new QHBoxLayout(dias);
    const struct {
      const char* campo;
      const char* etiqueta;
    } semana[] = {{"Lunes", "Lunes"},     {"Martes", "Martes"},    {"Miercoles", "Miércoles"},
                  {"Jueves", "Jueves"},   {"Viernes", "Viernes"},  {"Sabado", "Sábado"},
                  {"Domingo", "Domingo"}, {"Festivos", "Festivos"}};
    for (const auto& d : semana) {
      // Activity 1 reads "Lunes" and activity 2 reads "Lunes2". The column names have no accents,
      // so the label is kept apart from them.
      const QString campo = QString::fromLatin1(d.campo) + sufijoDias;
      if (!DM->Empresas.FindField(campo.toStdString())) continue;
      auto* caja = new TDBCheckBox(dias);
      caja->setText(QString::fromUtf8(d.etiqueta));
      caja->setObjectName(QStringLiteral("DBCheckBox") + campo);
      caja->SetDataSource(&DM->DS_Empresas);
      caja->SetDataField(campo);
      // A view: the box shows the day as stored and cannot be changed here.
      caja->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Ignoring the mouse is not enough: a box with the focus could still be toggled with the
      // space bar.
      caja->setFocusPolicy(Qt::NoFocus);
      ld->addWidget(caja);
    }
    la->addRow(dias);
    actividades->addTab(tab, QStringLiteral("Actividad %1").arg(n));
  }
}

void TFormEmpresas::CreaPaginaLogotipo() {
  QWidget* logo =
      paginas_->AddPage(QStringLiteral("TabLogotipo"), QStringLiteral(" Logotipo empresa "));
  auto* layLogo = new QVBoxLayout(logo);
  // Without a logo column neither the picture nor its checkbox is made.
  if (DM->Empresas.FindField("LOGOTIPO")) {
    auto* imagen = new TDBImage(logo);
    imagen->setObjectName(QStringLiteral("DBImageLogotipo"));
    imagen->SetDataSource(&DM->DS_Empresas);
    imagen->SetDataField(QStringLiteral("LOGOTIPO"));
    layLogo->addWidget(imagen, 1);
    auto* ajuste = new QCheckBox(QStringLiteral("Autoajuste"), logo);
    ajuste->setObjectName(QStringLiteral("CheckBoxAutoajuste"));
    // The picture is the context object, so the connection ends with it.
    connect(ajuste, &QCheckBox::toggled, imagen, [imagen](bool on) { imagen->SetStretch(on); });
    layLogo->addWidget(ajuste);
  }
}

void TFormEmpresas::CreaPaginaComentarios() {
  QWidget* comentarios =
      paginas_->AddPage(QStringLiteral("TabComentarios"), QStringLiteral(" Comentarios "));
  auto* layCom = new QVBoxLayout(comentarios);
  auto* memo = new TDBRichEdit(comentarios);
  memo->setObjectName(QStringLiteral("DBRichEditObservaciones"));
  memo->SetDataSource(&DM->DS_Empresas);
  memo->SetDataField(QStringLiteral("OBSERVACIONES"));
  // Comments are only read here; they are changed in the edit window of the company.
  memo->setReadOnly(true);
  layCom->addWidget(memo);
}

// Null when no button has that name. The callers use the result untested, so a button renamed in
// CreaBotones must be renamed in them too.
QPushButton* TFormEmpresas::Boton(const char* nombre) const {
  return findChild<QPushButton*>(QString::fromLatin1(nombre));
}

// Rebuilds the whole tree. The flag is up during the load because each change of the current item
// would otherwise search the table, and could show an error, for a node that is only passing by.
void TFormEmpresas::CargaArbol() {
  posicionando_ = true;
  const bool hay = CargaArbolEmpresas(arbol_, TEstiloArbol::Gestion);
  posicionando_ = false;
  // These three need at least one company to act on. Abrir depends on the selected node instead
  // and is handled by CambioSeleccion.
  for (const char* b : {"BitBtnModificar", "BitBtnEliminar", "BitBtnListado"})
    Boton(b)->setEnabled(hay);
  // Called by hand to catch up on what was held back during the load: the state of Abrir and the
  // position of the table.
  CambioSeleccion();
}

// Only a year can be opened, so Abrir is off on a company node. The table follows the selection
// except while the tree is being loaded.
void TFormEmpresas::CambioSeleccion() {
  const TSeleccionArbol s = SeleccionArbol(arbol_);
  Boton("BitBtnAbrir")->setEnabled(s.esEjercicio);
  if (!posicionando_ && s.valida) Posiciona();
}

// Puts DM->Empresas on the company of the selected node; for a year, that is the company it
// belongs to. It returns false, with the message already shown, when nothing is selected or the
// row is not found, and callers then just stop.
bool TFormEmpresas::Posiciona() {
  const TSeleccionArbol s = SeleccionArbol(arbol_);
  if (s.valida && DM->Empresas.Locate("NOMBRE", db::Variant(s.empresa.toStdString()), 0))
    return true;
  MessageDlg(kAtencion2,
             QStringLiteral("Error intentando localizar la empresa en la fuente de datos."),
             TMsgDlgType::mtError, mbOK, this);
  return false;
}

void TFormEmpresas::AbrirClick() {
  const TSeleccionArbol s = SeleccionArbol(arbol_);
  // Repeats the condition of the button for calls that do not come through it.
  if (!s.esEjercicio) return;
  THourglass reloj;
  // Both names are copied out first, so the steps below do not depend on the tree any more.
  const std::string empresa = s.empresa.toStdString(), ejercicio = s.ejercicio.toStdString();
  DM->Empresas.Locate("NOMBRE", db::Variant(empresa), 0);
  TQuarixTable& j = DM->Ejercicios;
  // The index goes before the search because the key values are matched against its columns, here
  // company and then year.
  j.SetIndexName("EMPEJER");
  if (j.FindKey({db::Variant(empresa), db::Variant(ejercicio)}))
    DM->MonedaEjercicio = j.FieldByName("MONEDA")->AsString();
  else
    MessageDlg(kAtencion2, QStringLiteral("Error: no localizada moneda base."),
               TMsgDlgType::mtWarning, mbOK, this);
  // The company open until now is closed before the new one is opened, as the data module holds a
  // single active company and year.
  DM->CierraEmpresa();
  // The main window shows the new year in its title and menus when the data
  // module tells it the year is open.
  DM->AbreEmpresa(empresa, ejercicio);
  Close();
}

void TFormEmpresas::AnadirEmpresaClick() {
  const int posicion = PosicionSeleccion(arbol_);
  TQuarixTable& e = DM->Empresas;
  // The row is appended before the window is made, since TFormAltaEmpresas(true) expects to find
  // it so and binds its controls to it. If the user gives up, that window cancels the row along
  // with the defaults set below.
  e.Append();
  e.FieldByName("REGIMENFISCAL")->SetAsVariant(db::Variant(0));
  e.FieldByName("ACTIVIDAD")->SetAsVariant(db::Variant(0));
  e.FieldByName("NIVEL")->SetAsVariant(db::Variant(5));
  e.FieldByName("SEGURIDAD")->SetAsVariant(db::Variant(0));
  TFormAltaEmpresas alta(true);
  alta.SetCaption(QStringLiteral("Añadir nueva empresa"));
  if (alta.ShowModal() == mrOk) {
    // The name is read from the row after saving, before CargaArbol can move the cursor to another
    // company.
    DM->CreaEmpresa(e.FieldByName("NOMBRE")->AsString());
    CargaArbol();
    SeleccionaPosicion(arbol_, posicion);
  }
}

void TFormEmpresas::ModificarClick() {
  // The edit window works on the current row of the table, so the table must stand on the selected
  // company before it is built.
  if (!Posiciona()) return;
  const int posicion = PosicionSeleccion(arbol_);
  TFormAltaEmpresas alta(false);
  alta.SetCaption(QStringLiteral("Modificar datos empresa"));
  if (alta.ShowModal() != mrOk) return;
  // Taken before the tree is reloaded, because the reload may leave the table on another company.
  const std::string nombre = DM->Empresas.FieldByName("NOMBRE")->AsString();
  CargaArbol();
  SeleccionaPosicion(arbol_, posicion);
  // When the open company was the one edited, the table is placed once more on the selected node.
  if (DM->EmpresaAbierta && nombre == DM->EmpresaActiva) Posiciona();
}

void TFormEmpresas::AnadirEjercicioClick() {
  if (!SeleccionArbol(arbol_).valida) {
    MessageDlg(kAtencion2, QString::fromUtf8(kSinEmpresaParaEjercicio), TMsgDlgType::mtInformation,
               mbOK, this);
    return;
  }
  // The new year goes to the company that Empresas stands on, so the window must not open if that
  // company was not found.
  if (!Posiciona()) return;
  const int posicion = PosicionSeleccion(arbol_);
  TFormAltaEjercicio alta;
  alta.ShowModal();
  // The result of the window is not consulted: the tree is loaded again after a cancel too.
  CargaArbol();
  SeleccionaPosicion(arbol_, posicion);
}

void TFormEmpresas::ListadoClick() {
  std::unique_ptr<TForm> listado(CreateForm(QStringLiteral("TDlgReportEmpresas")));
  // The list window is created by its registered name; if none comes back, the button does
  // nothing.
  if (listado) listado->ShowModal();
}

// Deletes the year or the company, depending on the kind of node, then reloads the tree.
void TFormEmpresas::EliminarClick() {
  const TSeleccionArbol s = SeleccionArbol(arbol_);
  if (!s.valida) return;
  const int posicion = PosicionSeleccion(arbol_);
  if (s.esEjercicio)
    EliminaEjercicio(s.empresa, s.ejercicio);
  else
    EliminaEmpresa(s.empresa);
  CargaArbol();
  // One place up, because the node at the old position may be gone: after deleting at 4, position
  // 3 is selected. At position 0 the selection stays as the load left it.
  if (posicion > 0) SeleccionaPosicion(arbol_, posicion - 1);
}

// Removes a company that has no years left. The searches and the question come before anything is
// touched, so each early return leaves both the folder and the row as they were.
void TFormEmpresas::EliminaEmpresa(const QString& empresaQ) {
  const std::string empresa = empresaQ.toStdString();
  TQuarixTable& e = DM->Empresas;
  if (!e.Locate("NOMBRE", db::Variant(empresa), 0)) {
    MessageDlg(kAtencion2, QStringLiteral("Error intentando localizar la empresa en el fichero."),
               TMsgDlgType::mtError, mbOK, this);
    return;
  }
  TQuarixTable& j = DM->Ejercicios;
  // This index is keyed on the company alone, so the search finds any of its years without knowing
  // which.
  j.SetIndexName("EMPRESA");
  if (j.FindKey({db::Variant(empresa)})) {
    MessageDlg(kAtencion2,
               QStringLiteral("Esta empresa tiene ejercicios vinculados. Para poder eliminar una "
                              "empresa, antes debe eliminar todos sus ejercicios."),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("¿Confirma la eliminación de la empresa ") + empresaQ +
                     QStringLiteral("?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  const fs::path carpeta = fs::path(DM->RutaDatos) / "Empresas" / empresa;
  std::error_code ec;
  // The comma expression removes the folder and then tests its error code. It is reached only when
  // the folder lies inside Empresas, so a path outside is never removed and goes straight to the
  // warning.
  if (!DentroDeEmpresas(carpeta) || (fs::remove_all(carpeta, ec), ec))
    MessageDlg(kAtencion2,
               QStringLiteral("Error: no ha sido posible eliminar el directorio: ") +
                   QString::fromStdString(carpeta.string()),
               TMsgDlgType::mtWarning, mbOK, this);
  // Acts on the current row, so it relies on Empresas still standing where the search at the top
  // left it.
  e.Delete();
}

// Deletes one year, its folder and its row. The cheap refusals come first, then the check for
// other users, then two confirmations; the disk is not touched until all of them have passed.
void TFormEmpresas::EliminaEjercicio(const QString& empresaQ, const QString& ejercicioQ) {
  if (!Posiciona()) return;
  const std::string empresa = empresaQ.toStdString(), ejercicio = ejercicioQ.toStdString();
  // Company and year must both match the open ones: another year of the open company can be
  // deleted.
  if (DM->EmpresaAbierta && DM->EmpresaActiva == empresa && DM->EjercicioActivo == ejercicio) {
    MessageDlg(kAtencion2,
               QStringLiteral("Actualmente tiene seleccionada esta empresa y este ejercicio. No se "
                              "puede eliminar el ejercicio activo. Seleccione otra empresa u otro "
                              "ejercicio y vuelva a intentarlo."),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  TQuarixTable& j = DM->Ejercicios;
  j.SetIndexName("EMPEJER");
  if (!j.FindKey({db::Variant(empresa), db::Variant(ejercicio)})) {
    MessageDlg(kAtencion2,
               QStringLiteral("Error intentando localizar empresa: ") + empresaQ +
                   QStringLiteral(" y ejercicio: ") + ejercicioQ +
                   QStringLiteral(" en el fichero de ejercicios."),
               TMsgDlgType::mtError, mbOK, this);
    return;
  }
  // The year 2024 of ACME is the folder Empresas/ACME/Ejercicio2024 under the data root.
  const fs::path carpeta =
      fs::path(DM->RutaDatos) / "Empresas" / empresa / ("Ejercicio" + ejercicio);
  // What the check proves is held until the year is gone.
  TExclusividad guarda;
  if (EjercicioEnUso(carpeta.string(), &guarda)) {
    MessageDlg(kAtencion2,
               QStringLiteral("Hay algún usuario trabajando con esta empresa y este ejercicio. No "
                              "se puede eliminar."),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  // Cancelling the first question skips the second, and either one ends the deletion.
  if (MessageDlg(QStringLiteral("Atención"),
                 QStringLiteral("Este proceso eliminará los datos de todo el ejercicio"),
                 TMsgDlgType::mtWarning, mbOKCancel, this) != mrOk ||
      MessageDlg(kAtencion2, QStringLiteral("¿Confirma que desea eliminar este ejercicio?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  // The folder goes aside first: a failed rename changes nothing, and once
  // the row is gone the trash can be removed at leisure.
  const fs::path papelera =
      carpeta.parent_path() / (".borrado-Ejercicio" + ejercicio + "-" + std::to_string(::getpid()));
  std::error_code ec;
  // A year whose folder is not there is no error: only its row remains to be deleted.
  const bool existe = fs::exists(carpeta, ec);
  if (existe) {
    // The trash folder has the same parent, so the move is a plain rename without copying. In
    // process 812, Ejercicio2024 becomes .borrado-Ejercicio2024-812; the process number keeps two
    // running programs from choosing the same name.
    fs::rename(carpeta, papelera, ec);
    if (ec) {
      MessageDlg(kAtencion2,
                 QStringLiteral("Error: no ha sido posible eliminar el directorio: ") +
                     QString::fromStdString(carpeta.string()),
                 TMsgDlgType::mtWarning, mbOK, this);
      return;
    }
  }
  guarda.Libera();
  // Searched again so that Delete acts on this very year, wherever the cursor has gone since the
  // first search.
  j.SetIndexName("EMPEJER");
  if (j.FindKey({db::Variant(empresa), db::Variant(ejercicio)})) j.Delete();
  // An error here is not reported: the year is already out of the tables, and what stays behind is
  // only the trash folder.
  if (existe && DentroDeEmpresas(papelera)) fs::remove_all(papelera, ec);
}

}  // namespace quarix::app
