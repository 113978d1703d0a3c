#include "app/settings/form_configu.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/charset.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/printers.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

const QString kPredeterminada = QStringLiteral("Impresora predeterminada del sistema");

// Typed as every amount of the program is (a point or a comma for the
// decimals); a rate from 0 to 100.
TCalcEdit* Porcentaje(const char* nombre, QWidget* padre) {
  auto* e = new TCalcEdit(padre);
  e->setObjectName(nombre);
  e->SetDisplayFormat(QStringLiteral("0.00"));
  e->setMaximumWidth(90);
  return e;
}

double Porcentaje(const TCalcEdit* e) { return e->Value().value_or(0); }

double Valor(TQuarixTable& t, const char* campo, double defecto = 0) {
  db::TField* f = t.FieldByName(campo);
  return f->IsNull() ? defecto : f->AsFloat();
}

}  // namespace

// Follows the holidays' current row to keep the calendar on its date.
class TFormConfigu::TEnlaceFiestas : public db::TDataLink {
 public:
  explicit TEnlaceFiestas(TFormConfigu* f) : f_(f) {}
  ~TEnlaceFiestas() override { SetDataSource(nullptr); }

 protected:
  void DataSetChanged() override { f_->FilaFiestas(); }
  void DataSetScrolled(int) override { f_->FilaFiestas(); }

 private:
  TFormConfigu* f_;
};

TFormConfigu::~TFormConfigu() = default;

double ColorAValor(int rojo, int verde, int azul) {
  return static_cast<double>(static_cast<std::uint32_t>(rojo & 0xFF) |
                             (static_cast<std::uint32_t>(verde & 0xFF) << 8) |
                             (static_cast<std::uint32_t>(azul & 0xFF) << 16));
}

void ValorAColor(double valor, int& rojo, int& verde, int& azul) {
  const double v = std::isfinite(valor) ? std::clamp(valor, 0.0, 16777215.0) : 0.0;
  const auto n = static_cast<std::uint32_t>(v);
  rojo = static_cast<int>(n & 0xFF);
  verde = static_cast<int>((n >> 8) & 0xFF);
  azul = static_cast<int>((n >> 16) & 0xFF);
}

std::string FiltroFiestas(int ano) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "Fecha>='%04d-01-01' AND Fecha<='%04d-12-31'", ano, ano);
  return buf;
}

std::string ImpresoraParaInformes(const std::string& impresora) {
  const QString s = QString::fromStdString(impresora).trimmed().toUpper();
  // Settings saved by earlier versions name the default printer the old way.
  if (s.isEmpty() || s == kPredeterminada.toUpper() ||
      s == QStringLiteral("IMPRESORA PREDETERMINADA DE WINDOWS"))
    return "Default";
  return impresora;
}

TFormConfigu::TFormConfigu(QWidget* parent)
    : TForm(QStringLiteral("TFormConfigu"), QStringLiteral("FormConfigu"), parent) {
  SetCaption(QStringLiteral("Configurar entorno de Quintaral"));
  auto* raiz = new QVBoxLayout(this);
  PageControl = new TPageControl(this);
  PageControl->setObjectName("PageControl");
  raiz->addWidget(PageControl);

  CreaPaginaGeneral();
  CreaPaginaFestivos();
  CreaPaginaPresentacion();
  CreaPaginaRed();
  CreaPaginaVarios();
  CreaBotones(raiz);
  CargaConfiguracion();
}

void TFormConfigu::CreaPaginaGeneral() {
  QWidget* g = PageControl->AddPage("TabGeneral", QStringLiteral(" General "));
  auto* lg = new QVBoxLayout(g);
  // The three percentages line up in one column beside their captions.
  auto* campos = new QFormLayout;
  campos->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  EditDificil = Porcentaje("EditDificil", g);
  EditTributacion = Porcentaje("EditTributacion", g);
  EditIva = Porcentaje("EditIva", g);
  for (auto [t, e] :
       {std::pair{"Porcentaje a aplicar por GASTOS DE DIFÍCIL JUSTIFICACIÓN:", EditDificil},
        std::pair{"Porcentaje de tributación sobre el Rendimiento Neto:", EditTributacion},
        std::pair{"Tipo de I.V.A. predeterminado", EditIva}}) {
    auto* f = new QHBoxLayout;
    f->addWidget(e);
    f->addWidget(new QLabel("%", g));
    f->addStretch(1);
    campos->addRow(new QLabel(QString::fromUtf8(t), g), f);
  }
  lg->addLayout(campos);
  CheckSigno = new QCheckBox(
      QStringLiteral("Visualizar signo de la moneda (€,$...) en campos de moneda"), g);
  CheckSigno->setObjectName("CheckSigno");
  lg->addWidget(CheckSigno);
  lg->addStretch(1);
}

void TFormConfigu::CreaPaginaFestivos() {
  QWidget* fi = PageControl->AddPage("TabFestivos", QStringLiteral(" Días Festivos "));
  auto* lf = new QVBoxLayout(fi);
  lf->addWidget(new QLabel(QStringLiteral("Fiestas de carácter nacional:"), fi));
  GridFiestas = new TDBGrid(fi);
  GridFiestas->setObjectName("GridFiestas");
  GridFiestas->SetDataSource(&DM->DS_FiestasNac);
  GridFiestas->SetColumns({{"Fecha", 10, "Fecha"}, {"Descripcion", 30, "Descripción"}});
  lf->addWidget(GridFiestas);
  NavFiestas = new TDBNavigator(fi);
  NavFiestas->setObjectName("NavFiestas");
  NavFiestas->SetDataSource(&DM->DS_FiestasNac);
  NavFiestas->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                 TNavigateBtn::nbLast, TNavigateBtn::nbInsert,
                                 TNavigateBtn::nbDelete, TNavigateBtn::nbEdit});
  lf->addWidget(NavFiestas);
  auto* fa = new QHBoxLayout;
  fa->addWidget(new QLabel(QStringLiteral("Año:"), fi));
  ComboAno = new QComboBox(fi);
  ComboAno->setObjectName("ComboAno");
  fa->addWidget(ComboAno);
  lf->addLayout(fa);
  PaginasFiestas = new TPageControl(fi);
  PaginasFiestas->setObjectName("PageControlFiestas");
  lf->addWidget(PaginasFiestas);
  QWidget* cal = PaginasFiestas->AddPage("TabCalendario", QStringLiteral(" Calendario "));
  auto* lc = new QVBoxLayout(cal);
  Calendario = new QCalendarWidget(cal);
  Calendario->setObjectName("Calendario");
  lc->addWidget(Calendario);
  auto* anadir = new QPushButton(QStringLiteral("Añadir como Festivo"), cal);
  anadir->setObjectName("BtnAnadirFestivo");
  lc->addWidget(anadir);
  QWidget* inf = PaginasFiestas->AddPage("TabInformacion", QStringLiteral(" Información "));
  auto* li = new QVBoxLayout(inf);
  Informacion = new QTextBrowser(inf);
  Informacion->setObjectName("MemoInformacion");
  Informacion->setHtml(QStringLiteral(
      "<p>Las fiestas de carácter nacional de cada año se tienen en cuenta al contar los días "
      "laborables de las actividades.</p>"
      "<p>Elija el año en la lista o mueva el calendario para ver sus fiestas. Para añadir una, "
      "seleccione el día en el calendario, pulse <b>Añadir como Festivo</b> y escriba su "
      "descripción en la lista. Con los botones de la barra puede recorrer, insertar, modificar "
      "o borrar fiestas.</p>"
      "<p>Las fiestas quedan grabadas en el momento, aunque salga después sin grabar la "
      "configuración.</p>"));
  li->addWidget(Informacion);
  connect(anadir, &QPushButton::clicked, this, [this] { AnadeFestivo(); });
}

void TFormConfigu::CreaPaginaPresentacion() {
  QWidget* pr = PageControl->AddPage("TabPresentacion", QStringLiteral(" Presentación "));
  auto* lp = new QVBoxLayout(pr);
  for (auto [titulo, fondo, letras] :
       {std::tuple{" Títulos ventanas principales ", "Fondo1", "Color1"},
        std::tuple{" Títulos ventanas secundarias ", "Fondo2", "Color2"}}) {
    lp->addWidget(new QLabel(QString::fromUtf8(titulo), pr));
    auto* f = new QHBoxLayout;
    auto* muestra = new QLabel(QStringLiteral("Muestra"), pr);
    muestra->setObjectName(QStringLiteral("PanelMuestra") + QString::fromLatin1(fondo).right(1));
    muestra->setAlignment(Qt::AlignCenter);
    muestra->setAutoFillBackground(true);
    muestra->setFrameShape(QFrame::Panel);
    muestra->setMinimumSize(120, 28);
    (std::string(fondo) == "Fondo1" ? Muestra1 : Muestra2) = muestra;
    f->addWidget(muestra);
    for (auto [texto, campo] :
         {std::pair{"Color de Fondo", fondo}, std::pair{"Color Letras", letras}}) {
      auto* b = new QPushButton(QString::fromUtf8(texto), pr);
      b->setObjectName(QStringLiteral("Btn") + campo);
      const char* c = campo;
      connect(b, &QPushButton::clicked, this, [this, c] { EligeColor(c); });
      f->addWidget(b);
    }
    lp->addLayout(f);
  }
  auto* restaura = new QPushButton(QStringLiteral("Restaurar Valores Predeterminados"), pr);
  restaura->setObjectName("BtnRestaurar");
  connect(restaura, &QPushButton::clicked, this, [this] { RestauraColores(); });
  lp->addWidget(restaura, 0, Qt::AlignLeft);
  lp->addStretch(1);
}

void TFormConfigu::CreaPaginaRed() {
  QWidget* red = PageControl->AddPage("TabRed", QStringLiteral(" Red (Multipuesto) "));
  auto* lr = new QVBoxLayout(red);
  auto* fr = new QHBoxLayout;
  CheckAutoRefresh = new QCheckBox(QStringLiteral("Refresco automático de datos cada"), red);
  CheckAutoRefresh->setObjectName("CheckAutoRefresh");
  EditSegundos = new QSpinBox(red);
  EditSegundos->setObjectName("EditSegundos");
  EditSegundos->setRange(0, 99999);
  fr->addWidget(CheckAutoRefresh);
  fr->addWidget(EditSegundos);
  fr->addWidget(new QLabel(QStringLiteral("segundo/s."), red));
  fr->addStretch(1);
  lr->addLayout(fr);
  lr->addWidget(new QLabel(QStringLiteral("Si trabaja en monopuesto desactive esta opción."), red));
  lr->addStretch(1);
}

void TFormConfigu::CreaPaginaVarios() {
  QWidget* va = PageControl->AddPage("TabVarios", QStringLiteral("Varios"));
  auto* lv = new QVBoxLayout(va);
  lv->addWidget(new QLabel(QStringLiteral("Impresora que desea utilizar por defecto:"), va));
  ComboImpresora = new QComboBox(va);
  ComboImpresora->setObjectName("ComboImpresora");
  lv->addWidget(ComboImpresora);
  CheckAutoUpdate = new QCheckBox(
      QStringLiteral("Buscar actualizaciones automáticamente cada vez que se inicie la aplicación"),
      va);
  CheckAutoUpdate->setObjectName("CheckAutoUpdate");
  lv->addWidget(CheckAutoUpdate);
  lv->addStretch(1);
}

void TFormConfigu::CreaBotones(QVBoxLayout* raiz) {
  auto* pie = new QHBoxLayout;
  BtnGrabar = new QPushButton(QStringLiteral("Grabar"), this);
  BtnGrabar->setObjectName("BtnGrabar");
  BtnSalir = new QPushButton(QStringLiteral("Salir"), this);
  BtnSalir->setObjectName("BtnSalir");
  pie->addStretch();
  pie->addWidget(BtnGrabar);
  pie->addWidget(BtnSalir);
  raiz->addLayout(pie);
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(BtnSalir, &QPushButton::clicked, this, [this] { Salir(); });
}

void TFormConfigu::CargaConfiguracion() {
  TQuarixTable& c = DM->Configu;
  c.Refresh();
  EditDificil->SetValue(Valor(c, "DificilJustificacion"));
  EditTributacion->SetValue(Valor(c, "PorcentajeTributacion"));
  EditIva->SetValue(Valor(c, "IVA_Defecto", 18));
  CheckSigno->setChecked(c.FieldByName("SignoMoneda")->AsBoolean());
  fondo1_ = Valor(c, "Fondo1");
  color1_ = Valor(c, "Color1");
  fondo2_ = Valor(c, "Fondo2");
  color2_ = Valor(c, "Color2");
  PintaMuestras();
  CheckAutoRefresh->setChecked(c.FieldByName("AutoRefresh")->AsBoolean());
  EditSegundos->setValue(static_cast<int>(Valor(c, "SegundosRefresh")));
  CheckAutoUpdate->setChecked(c.FieldByName("AutoUpdate")->AsBoolean());
  RellenaComboAno();
  RellenaImpresoras();
  const QString impresora = QString::fromStdString(c.FieldByName("Impresora")->AsString());
  const int i = ComboImpresora->findText(impresora);
  ComboImpresora->setCurrentIndex(impresora.isEmpty() || i < 0 ? 0 : i);
  connect(Calendario, &QCalendarWidget::selectionChanged, this, [this] { CalendarioChange(); });
  connect(ComboAno, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (t.toInt() != Calendario->selectedDate().year())
      Calendario->setSelectedDate(QDate(t.toInt(), 1, 1));
  });
  Calendario->setSelectedDate(AQDate(Today()));
  CalendarioChange();
  enlaceFiestas_ = std::make_unique<TEnlaceFiestas>(this);
  enlaceFiestas_->SetDataSource(&DM->DS_FiestasNac);
  PageControl->setCurrentIndex(0);
  cargado_ = Contenido();
}

void TFormConfigu::RellenaImpresoras() {
  ComboImpresora->clear();
  QStringList nombres = PrinterNames();
  nombres.sort();
  ComboImpresora->addItem(kPredeterminada);
  ComboImpresora->addItems(nombres);
}

void TFormConfigu::RellenaComboAno() {
  ComboAno->clear();
  for (int a = 2000; a <= 2025; ++a) ComboAno->addItem(QString::number(a));
}

void TFormConfigu::CalendarioChange() {
  const int ano = Calendario->selectedDate().year();
  const int i = ComboAno->findText(QString::number(ano));
  if (i >= 0 && ComboAno->currentIndex() != i) {
    const QSignalBlocker b(ComboAno);
    ComboAno->setCurrentIndex(i);
  }
  TQuarixTable& f = DM->FiestasNac;
  const std::string filtro = FiltroFiestas(ano);
  if (f.Filter() != filtro || !f.Filtered()) {
    // The filter puts the table on its first row: the chosen day stays.
    const QScopedValueRollback<bool> filtrando(filtrando_, true);
    f.SetFilter(filtro);
    f.SetFilteredProperty(true);
  }
}

void TFormConfigu::FilaFiestas() {
  TQuarixTable& f = DM->FiestasNac;
  if (filtrando_ || !f.Active() || f.State() != db::dsBrowse || (f.Eof() && f.Bof())) return;
  db::TField* fecha = f.FindField("Fecha");
  if (!fecha || fecha->IsNull()) return;
  const QDate d = AQDate(fecha->AsDateTime());
  if (d.isValid() && d != Calendario->selectedDate()) Calendario->setSelectedDate(d);
}

void TFormConfigu::AnadeFestivo() {
  TQuarixTable& f = DM->FiestasNac;
  const QDate d = Calendario->selectedDate();
  TDateTime fecha = 0;
  TryEncodeDate(d.year(), d.month(), d.day(), fecha);
  f.Append();
  f.FieldByName("Fecha")->SetAsDateTime(fecha);
  f.Post();
  GridFiestas->setFocus();
  // The description is what is left to type.
  GridFiestas->setCurrentIndex(GridFiestas->model()->index(GridFiestas->CurrentRow(), 1));
}

void TFormConfigu::EligeColor(const char* campo) {
  double* v = std::string(campo) == "Fondo1"   ? &fondo1_
              : std::string(campo) == "Color1" ? &color1_
              : std::string(campo) == "Fondo2" ? &fondo2_
                                               : &color2_;
  int r = 0, g = 0, b = 0;
  ValorAColor(*v, r, g, b);
  TColorDialogRequest req;
  req.initial = QColor(r, g, b);
  req.parent = this;
  if (auto c = ColorDialog(req)) *v = ColorAValor(c->red(), c->green(), c->blue());
  PintaMuestras();
}

QColor TFormConfigu::ColorDe(double valor) {
  int r = 0, g = 0, b = 0;
  ValorAColor(valor, r, g, b);
  return QColor(r, g, b);
}

void TFormConfigu::PintaMuestras() {
  for (auto [muestra, fondo, letras] :
       {std::tuple{Muestra1, fondo1_, color1_}, std::tuple{Muestra2, fondo2_, color2_}}) {
    QPalette p = muestra->palette();
    p.setColor(QPalette::Window, ColorDe(fondo));
    p.setColor(QPalette::WindowText, ColorDe(letras));
    muestra->setPalette(p);
  }
}

void TFormConfigu::RestauraColores() {
  fondo1_ = ColorAValor(102, 146, 217);
  color1_ = 16777215;
  fondo2_ = 16777215;
  color2_ = 8388608;
  PintaMuestras();
}

QStringList TFormConfigu::Contenido() const {
  QStringList r;
  for (const TCalcEdit* e : {EditDificil, EditTributacion, EditIva}) {
    std::optional<double> v;
    r << (e->TryValue(v) ? (v ? QString::number(*v, 'f', 2) : QString()) : "?" + e->text());
  }
  for (const QCheckBox* c : {CheckSigno, CheckAutoRefresh, CheckAutoUpdate})
    r << (c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
  for (double v : {fondo1_, color1_, fondo2_, color2_}) r << QString::number(v, 'f', 0);
  r << QString::number(EditSegundos->value()) << ComboImpresora->currentText();
  return r;
}

bool TFormConfigu::CompruebaPorcentajes() {
  for (TCalcEdit* e : {EditDificil, EditTributacion, EditIva}) {
    QString error = e->TextError();
    if (error.isEmpty()) {
      const double v = Porcentaje(e);
      if (v >= 0 && v <= 100) continue;
      error = QStringLiteral("Un porcentaje va de 0 a 100: \"%1\" no lo es.").arg(e->text());
    }
    PageControl->setCurrentIndex(0);
    // Clicked out of the edit, a text it refused has just been told.
    if (!e->RefusalShown())
      MessageDlg(QStringLiteral("Atención"), error, TMsgDlgType::mtWarning, mbOK, this);
    e->setFocus();
    e->selectAll();
    return false;
  }
  return true;
}

bool TFormConfigu::CloseQuery() {
  if (ModalResult() != mrOk && Contenido() != cargado_ &&
      MessageDlg(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                 TMsgDlgType::mtConfirmation, mbYesNo, this) == mrNo)
    return false;
  return TForm::CloseQuery();
}

void TFormConfigu::Grabar() {
  if (!CompruebaPorcentajes()) return;
  TQuarixTable& c = DM->Configu;
  c.Edit();
  c.FieldByName("DificilJustificacion")->SetAsFloat(Porcentaje(EditDificil));
  c.FieldByName("PorcentajeTributacion")->SetAsFloat(Porcentaje(EditTributacion));
  c.FieldByName("IVA_Defecto")->SetAsFloat(Porcentaje(EditIva));
  c.FieldByName("SignoMoneda")->SetAsBoolean(CheckSigno->isChecked());
  c.FieldByName("Fondo1")->SetAsFloat(fondo1_);
  c.FieldByName("Color1")->SetAsFloat(color1_);
  c.FieldByName("Fondo2")->SetAsFloat(fondo2_);
  c.FieldByName("Color2")->SetAsFloat(color2_);
  c.FieldByName("AutoRefresh")->SetAsBoolean(CheckAutoRefresh->isChecked());
  c.FieldByName("SegundosRefresh")->SetAsVariant(EditSegundos->value());
  c.FieldByName("Impresora")->SetAsString(ComboImpresora->currentText().toStdString());
  c.FieldByName("AutoUpdate")->SetAsBoolean(CheckAutoUpdate->isChecked());
  c.Post();
  // A period of 0 leaves the timer off: a zero interval would never fire.
  DM->TimerRefresco.stop();
  DM->TimerRefresco.setInterval(EditSegundos->value() * 1000);
  if (CheckAutoRefresh->isChecked() && EditSegundos->value() > 0) DM->TimerRefresco.start();
  DM->ImpresoraInformes = ImpresoraParaInformes(ComboImpresora->currentText().toStdString());
  SetModalResult(mrOk);
  Close();
}

void TFormConfigu::Salir() {
  SetModalResult(mrCancel);
  Close();
}

int TFormConfigu::Pagina() const { return PageControl->currentIndex(); }

void TFormConfigu::SetPagina(int pagina) {
  if (pagina >= 0 && pagina < PageControl->count()) PageControl->setCurrentIndex(pagina);
}

void RegistraFormConfigu() {
  RegisterFormClass(QStringLiteral("TFormConfigu"), [](QWidget* p) { return new TFormConfigu(p); });
}

}  // namespace quarix::app
