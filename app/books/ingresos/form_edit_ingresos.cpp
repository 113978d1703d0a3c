/*
 * Edits a periodic income batch and spreads its amount over working days. The controls are bound
 * to the current row of DM->Ingresos, and CalculaLaborables keeps the day counts and the daily
 * average in step with it. BtnGeneraClick has generador_ check the parameters and work out the
 * days, which LlenaRejilla puts in the grid; BtnAceptarClick reads them back from there and stores
 * batch and book rows in one transaction. Between the two buttons the grid is the only place that
 * holds the days, so its column order and its title row are relied on when storing.
 */
#include "app/books/ingresos/form_edit_ingresos.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/books/common/botones_edicion.h"
#include "app/books/ingresos/lotes_ingresos.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/db/variant.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoIngresos = 6;
const QString kTitulo = QStringLiteral("Distribución periódica de Ingresos");
const QString kAtencion = QStringLiteral("Atención");
// The client proposed for each new batch; AsignaCliente creates it when the table lacks it.
const char* const kCliente = "43000000";

// The two states in which the row's fields can be written.
bool Editando(db::TDataSet& t) { return t.State() == db::dsEdit || t.State() == db::dsInsert; }

// The shortest decimal text of an amount, with the decimal comma.
QString Texto(double v) {
  // 1234.5 becomes "1234,5". No thousands separator is written, so Valor can read the text back.
  return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}
// The reverse of Texto. A missing cell or a text that is no number counts as 0.
double Valor(const QTableWidgetItem* i) {
  return i ? QString(i->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() : 0.0;
}

}  // namespace

// Builds and binds the controls but does not touch the row: putting it into insert or edit state
// waits for the first showEvent.
TFormEditIngresos::TFormEditIngresos(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditIngresos"), QStringLiteral("FormEditIngresos"),
                   &DM->Ingresos, padre),
      generador_(DM->MonedaEjercicio) {
  SetCaption(kTitulo);
  db::TDataSource* ds = &DM->DS_Ingresos;
  auto edit = [this, ds](const char* nombre, const char* campo, int ancho) {
    auto* e = new TDBEdit(this);
    e->setObjectName(QString::fromLatin1(nombre));
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(campo));
    e->setMaximumWidth(ancho);
    return e;
  };
  auto fecha = [this, ds](const char* nombre, const char* campo) {
    auto* f = new TDBDateEdit(this);
    f->setObjectName(QString::fromLatin1(nombre));
    f->SetDataSource(ds);
    f->SetDataField(QString::fromLatin1(campo));
    return f;
  };
  importe_ = edit("EditImporte", "Importe", 130);
  minimo_ = edit("EditImporteMinimo", "ImporteMinimo", 130);
  maximo_ = edit("EditImporteMaximo", "ImporteMaximo", 130);
  unidades_ = edit("EditUnidades", "Unidades", 90);
  dias_ = edit("EditDias", "Dias", 70);
  concepto_ = edit("EditConcepto", "Concepto", 220);
  concepto_->SetMaxLength(20);
  iva_ = edit("EditIVA", "Porc_IVA", 70);
  re_ = edit("EditRE", "Porc_RE", 70);
  factura_ = edit("EditFactura", "Factura", 130);
  factura_->SetMaxLength(10);
  desde_ = fecha("FechaDesde", "FechaDesde");
  hasta_ = fecha("FechaHasta", "FechaHasta");
  cliente_ = new TDBLookupCombo(this);
  cliente_->setObjectName(QStringLiteral("LookupCliente"));
  cliente_->SetDataSource(ds);
  cliente_->SetDataField(QStringLiteral("Cliente"));
  // A batch is income: its list offers the clients alone, by name.
  listaClientes_.SetSessionName(DM->Clientes.SessionName());
  listaClientes_.SetDatabaseName(DM->Clientes.DatabaseName());
  listaClientes_.SetTableName("CLIENTES");
  listaClientes_.SetIndexName("NOMBRE");
  // Order and filter are set on a table of the window's own, so DM->Clientes keeps the order and
  // filter the rest of the program gave it.
  listaClientes_.SetFilter("Tipo='C'");
  listaClientes_.SetFilteredProperty(true);
  dsClientes_.SetDataSet(&listaClientes_);
  // The result is not checked: if the list cannot be opened the window is still built.
  RunDataAction([this] { listaClientes_.Open(); });
  cliente_->SetListSource(&dsClientes_);
  cliente_->SetKeyField(QStringLiteral("CODIGO"));
  cliente_->SetListFields(QStringLiteral("NOMBRE;CODIGO;COMERCIAL;DIRECCION;TELEMPRESA"),
                          {30, 9, 20, 25, 12});
  cliente_->setMinimumWidth(260);
  actividad_ = new TDBLookupCombo(this);
  actividad_->setObjectName(QStringLiteral("LookupActividad"));
  actividad_->SetDataSource(ds);
  actividad_->SetDataField(QStringLiteral("Actividad"));
  actividad_->SetListSource(&DM->DS_Actividades);
  actividad_->SetKeyField(QStringLiteral("Codigo"));
  actividad_->SetListFields(QStringLiteral("Actividad"));
  actividad_->setEnabled(DM->HayActividad[2]);
  naturales_ = new QLabel(QStringLiteral("0"));
  naturales_->setObjectName(QStringLiteral("LabelNaturales"));
  laborables_ = new QLabel(QStringLiteral("0"));
  laborables_->setObjectName(QStringLiteral("LabelLaborables"));
  promedio_ = new QLabel(QStringLiteral("0"));
  promedio_->setObjectName(QStringLiteral("LabelPromedio"));

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, kTitulo, kIconoIngresos));
  auto* columnas = new QHBoxLayout;
  auto* izq = new QFormLayout;
  izq->addRow(QStringLiteral("Importe a distribuir:"), importe_);
  izq->addRow(QStringLiteral("Desde Fecha:"), desde_);
  izq->addRow(QStringLiteral("Hasta Fecha:"), hasta_);
  izq->addRow(QStringLiteral("Días con ingresos:"), dias_);
  izq->addRow(QStringLiteral("Importe Mínimo:"), minimo_);
  izq->addRow(QStringLiteral("Importe Máximo:"), maximo_);
  izq->addRow(QStringLiteral("Unidades:"), unidades_);
  auto* der = new QFormLayout;
  der->addRow(QStringLiteral("Días naturales período"), naturales_);
  der->addRow(QStringLiteral("Días laborables período"), laborables_);
  der->addRow(QStringLiteral("Promedio diario"), promedio_);
  der->addRow(QStringLiteral("Concepto:"), concepto_);
  der->addRow(QStringLiteral("Porcentaje I.V.A."), iva_);
  der->addRow(QStringLiteral("Porcentaje R.E."), re_);
  der->addRow(QStringLiteral("Nº Factura:"), factura_);
  der->addRow(QStringLiteral("Cliente:"), cliente_);
  der->addRow(QStringLiteral("Actividad:"), actividad_);
  columnas->addLayout(izq);
  columnas->addSpacing(24);
  columnas->addLayout(der);
  columnas->addStretch(1);
  lay->addLayout(columnas);
  genera_ = new QPushButton(QStringLiteral("Genera Ingresos"));
  genera_->setObjectName(QStringLiteral("BtnGenera"));
  auto* filaGenera = new QHBoxLayout;
  filaGenera->addWidget(genera_);
  filaGenera->addStretch(1);
  lay->addLayout(filaGenera);
  // Row 0 is the title row, so a grid of one row holds no days; BtnAceptarClick tests for that.
  diario_ = new QTableWidget(1, 6, this);
  diario_->setObjectName(QStringLiteral("Diario"));
  // Qt's own headers are hidden because Cabecera writes the titles into row 0 as ordinary cells.
  diario_->horizontalHeader()->setVisible(false);
  diario_->verticalHeader()->setVisible(false);
  // The days cannot be typed over, so what is stored is what was generated or loaded.
  diario_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  diario_->setColumnWidth(1, 180);
  lay->addWidget(diario_, 1);
  Cabecera();
  lay->addLayout(BotonesGrabarSalir(
      this, [this] { BtnAceptarClick(); }, [this] { Close(); }));

  connect(genera_, &QPushButton::clicked, this, [this] { BtnGeneraClick(); });
  for (TDBDateEdit* f : {desde_, hasta_})
    connect(f, &TDatePicker::DateEdited, this, [this] { CalculaLaborables(); });
  // The amounts are read as typed by their fields (a point or a comma for
  // the decimals, a thousands point refused when it could be either): a
  // point turned into a comma here would make "4.000" four.
  DM->Ingresos.FieldByName("Importe")->OnChange = [this](db::TField*) {
    // The handler hangs on a field of the shared table and captures this window, so the destructor
    // has to remove it. With no days to divide by, the label keeps its last text.
    const int dias = DM->Ingresos.FieldByName("Dias")->AsInteger();
    if (dias > 0)
      promedio_->setText(
          Texto(DM->Redondea(DM->Ingresos.FieldByName("Importe")->AsFloat() / dias)));
  };
}

// The child widgets are deleted by the QWidget base, after this class's own members are gone, so
// links from a widget to a member have to be cut here.
TFormEditIngresos::~TFormEditIngresos() {
  // The client list goes before the combo that shows it.
  cliente_->SetListSource(nullptr);
  // A handler left behind would call into a destroyed window at the next change of Importe. The
  // data module and the field are both tested, as either may no longer exist when the window goes.
  if (DM)
    if (db::TField* f = DM->Ingresos.FindField("Importe")) f->OnChange = nullptr;
}

// Finds the edit that a failed check points to. The two dates are not TDBEdit controls and give
// null here; BtnGeneraClick picks them itself.
TDBEdit* TFormEditIngresos::Campo(TCampoIngresos c) const {
  switch (c) {
    case TCampoIngresos::Importe:
      return importe_;
    case TCampoIngresos::ImporteMinimo:
      return minimo_;
    case TCampoIngresos::ImporteMaximo:
      return maximo_;
    case TCampoIngresos::Unidades:
      return unidades_;
    case TCampoIngresos::Dias:
      return dias_;
    case TCampoIngresos::Concepto:
      return concepto_;
    default:
      return nullptr;
  }
}

void TFormEditIngresos::Cabecera() {
  const QStringList titulos = {QStringLiteral("Fecha"),     QStringLiteral("Concepto"),
                               QStringLiteral("Base Imp."), QStringLiteral("I.V.A."),
                               QStringLiteral("R.E."),      QStringLiteral("Total")};
  for (int c = 0; c < 6; ++c) {
    auto* i = new QTableWidgetItem(titulos[c]);
    QFont f = i->font();
    f.setBold(true);
    i->setFont(f);
    // The grid owns its items and deletes the one replaced, so this can be called again after
    // every fill.
    diario_->setItem(0, c, i);
  }
}

// Prepares the row on the first show only; a later one, after hiding the window for instance, must
// not start a new row or reload the grid over generated days.
void TFormEditIngresos::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  if (preparado_) return;
  // Set before the work starts, because AsignaCliente may open a message whose event loop could
  // bring another show event.
  preparado_ = true;
  TQuarixTable& b = DM->Ingresos;
  RunDataAction([&] {
    if (Alta()) {
      if (b.State() != db::dsInsert) {
        // A pending change of another row is dropped before the new row begins.
        if (b.State() == db::dsEdit) b.Cancel();
        b.Append();
      }
      // A new batch proposes the whole financial year of the data module as its period.
      b.FieldByName("FechaDesde")->SetAsDateTime(DM->InicioEjercicio);
      b.FieldByName("FechaHasta")->SetAsDateTime(DM->FinEjercicio);
      // 0.01 is one cent. A unit the row already carries is kept.
      if (b.FieldByName("Unidades")->IsNull() || b.FieldByName("Unidades")->AsFloat() == 0)
        b.FieldByName("Unidades")->SetAsFloat(0.01);
      SetCaption(QStringLiteral("Añadir Ingresos Periódicos"));
      // Needs the new row in insert state, since it writes client and concept into it.
      AsignaCliente();
    } else {
      // A row that is already being edited is left as it is, with its pending values.
      if (b.State() == db::dsBrowse) b.Edit();
      SetCaption(QStringLiteral("Modificar Ingresos Periódicos"));
      // Fills the grid with the stored days, so a change of another field can be stored without
      // generating again.
      CargaApuntes();
    }
  });
  // Comes after the dates are in place. A row whose Dias is 0 gets the number of working days
  // here.
  CalculaLaborables();
}

// Writes the default client and concept into the batch. The client is created first if missing, so
// the batch never names a code that is not in the table.
void TFormEditIngresos::AsignaCliente() {
  TQuarixTable& c = DM->Clientes;
  TQuarixTable& b = DM->Ingresos;
  if (!c.FindKey({db::Variant(std::string(kCliente))})) {
    c.Append();
    c.FieldByName("CODIGO")->SetAsString(kCliente);
    // A client whatever kind the client browser last added.
    c.FieldByName("TIPO")->SetAsString("C");
    c.FieldByName("NOMBRE")->SetAsString("Clientes Varios Contado");
    c.Post();
    MessageDlg(kAtencion,
               QStringLiteral("El programa ha creado de forma automática la cuenta 430.00000 "
                              "<Clientes Varios Contado>"),
               TMsgDlgType::mtInformation, mbOK, this);
    // The client query and the combo's list are separate cursors and show the new client only
    // after being refreshed themselves.
    DM->ConsultaClientes.Refresh();
    listaClientes_.Refresh();
    cliente_->RefreshList();
  }
  b.FieldByName("Cliente")->SetAsString(kCliente);
  b.FieldByName("Concepto")->SetAsString("Caja Diaria");
}

// Built anew on each call from the company's weekday flags and the holiday table, so changes to
// either take effect without reopening the window.
TCalendarioLaborable TFormEditIngresos::Calendario() const {
  TQuarixTable& e = DM->Empresas;
  std::array<bool, 7> trabaja{};
  // The order matters: TCalendarioLaborable takes index 0 as Monday and 6 as Sunday.
  const char* dias[] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};
  for (std::size_t i = 0; i < 7; ++i) trabaja[i] = e.FieldByName(dias[i])->AsBoolean();
  std::set<std::int32_t> fiestas;
  // A table of its own, so the scan does not move the cursor of DM->FiestasNac.
  TQuarixTable f;
  f.SetSessionName(DM->FiestasNac.SessionName());
  f.SetDatabaseName(DM->FiestasNac.DatabaseName());
  f.SetTableName(DM->FiestasNac.TableName());
  f.Open();
  // All holidays are loaded, whatever the period, as the whole day numbers that EsLaborable looks
  // up.
  for (f.First(); !f.Eof(); f.Next())
    fiestas.insert(TCalendarioLaborable::Dia(f.FieldByName("Fecha")->AsDateTime()));
  return TCalendarioLaborable(trabaja, e.FieldByName("Festivos")->AsBoolean(), std::move(fiestas));
}

// Refreshes the labels and numLaborables_, which BtnGeneraClick passes to the check, and proposes
// a number of days when there is none.
void TFormEditIngresos::CalculaLaborables() {
  RunDataAction([this] {
    TQuarixTable& b = DM->Ingresos;
    // Brings text still only typed in the controls into the fields before they are read.
    if (Editando(b)) b.UpdateRecord();
    const TDateTime desde = b.FieldByName("FechaDesde")->AsDateTime();
    const TDateTime hasta = b.FieldByName("FechaHasta")->AsDateTime();
    // A reversed period changes nothing: labels, count and Dias stay as they were.
    if (hasta < desde) return;
    naturales_->setText(QString::number(TCalendarioLaborable::DiasNaturales(desde, hasta)));
    numLaborables_ = Calendario().DiasLaborables(desde, hasta).size();
    laborables_->setText(QString::number(numLaborables_));
    // 0 stands for not chosen yet. With 22 working days and an amount of 4400, Dias becomes 22 and
    // the average 200; a count typed by the user is kept, even when the dates change.
    if (b.FieldByName("Dias")->AsInteger() == 0 && Editando(b))
      b.FieldByName("Dias")->SetAsInteger(static_cast<int>(numLaborables_));
    const int dias = b.FieldByName("Dias")->AsInteger();
    if (dias > 0)
      promedio_->setText(Texto(DM->Redondea(b.FieldByName("Importe")->AsFloat() / dias)));
  });
}

// Reads the fields, not the controls, so typed text must have been brought in first;
// BtnGeneraClick does so through CalculaLaborables. Amounts are converted to the TCentimos the
// generator works with, while the rates stay as percentages.
TParametrosIngresos TFormEditIngresos::Parametros() const {
  TQuarixTable& b = DM->Ingresos;
  TParametrosIngresos p;
  p.Desde = b.FieldByName("FechaDesde")->AsDateTime();
  p.Hasta = b.FieldByName("FechaHasta")->AsDateTime();
  p.Dias = b.FieldByName("Dias")->AsInteger();
  p.Importe = generador_.EnCentimos(b.FieldByName("Importe")->AsFloat());
  p.Minimo = generador_.EnCentimos(b.FieldByName("ImporteMinimo")->AsFloat());
  p.Maximo = generador_.EnCentimos(b.FieldByName("ImporteMaximo")->AsFloat());
  p.Unidad = generador_.UnidadEnCentimos(b.FieldByName("Unidades")->AsFloat());
  p.PorcIVA = b.FieldByName("Porc_IVA")->AsFloat();
  p.PorcRE = b.FieldByName("Porc_RE")->AsFloat();
  p.Concepto = b.FieldByName("Concepto")->AsString();
  p.Cliente = b.FieldByName("Cliente")->AsString();
  return p;
}

void TFormEditIngresos::Avisa(const QString& mensaje) {
  MessageDlg(kAtencion, mensaje, TMsgDlgType::mtInformation, mbOK, this);
}

void TFormEditIngresos::BtnGeneraClick() {
  // Must come before Parametros: it brings typed values into the row, fills in Dias if it is 0 and
  // renews the working day count.
  CalculaLaborables();
  const TParametrosIngresos p = Parametros();
  TValidadoresIngresos v;
  // The checks of dates and values are passed in as functions, so Comprueba decides whether and
  // when each one runs.
  v.FechaEjercicio = [](TDateTime f) { return ValidaFechaEjercicio(true, true, f); };
  v.Fechas = [](TDateTime d, TDateTime h) { return ValidaFechas(d, h); };
  v.Valores = [](TCentimos d, TCentimos h) { return ValidaValores(d, h); };
  const TFalloIngresos f = generador_.Comprueba(p, numLaborables_, v);
  if (!f.Ok()) {
    // A failure may come without a text; then nothing is shown here, but the focus still goes to
    // the field at fault.
    if (!f.Mensaje.empty()) Avisa(QString::fromStdString(f.Mensaje));
    QWidget* foco = Campo(f.Campo);
    // Campo returned null for the dates, so their controls are chosen here.
    if (f.Campo == TCampoIngresos::FechaDesde) foco = desde_;
    if (f.Campo == TCampoIngresos::FechaHasta) foco = hasta_;
    if (foco) foco->setFocus();
    return;
  }
  std::vector<TDiaIngreso> dias =
      generador_.RellenaFechas(p, Calendario().DiasLaborables(p.Desde, p.Hasta));
  std::string error;
  // On failure the grid is not touched and keeps the days it had before.
  if (!generador_.GeneraIngresos(p, dias, error)) {
    Avisa(QString::fromStdString(error));
    return;
  }
  LlenaRejilla(dias);
}

// Replaces the days in the grid, one row each from row 1, with the columns date, concept, base,
// VAT, surcharge and total.
void TFormEditIngresos::LlenaRejilla(const std::vector<TDiaIngreso>& dias) {
  // 30 days give 31 rows with the titles. Fewer days than before drop the surplus rows, and an
  // empty list leaves the title row alone.
  diario_->setRowCount(static_cast<int>(dias.size()) + 1);
  int r = 1;
  for (const TDiaIngreso& d : dias) {
    auto* fecha = new QTableWidgetItem(QString::fromStdString(db::DateToStr(d.Fecha)));
    // The date itself is kept beside its text, so storing does not depend on parsing the displayed
    // format.
    fecha->setData(Qt::UserRole, d.Fecha);
    diario_->setItem(r, 0, fecha);
    diario_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(d.Concepto)));
    const TCentimos importes[] = {d.Base, d.Iva, d.Re, d.Total};
    // The four amounts go to columns 2 to 5. BtnAceptarClick reads the total back from column 5,
    // so the order here must match it.
    for (int c = 0; c < 4; ++c) {
      auto* i = new QTableWidgetItem(Texto(generador_.Importe(importes[c])));
      i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      diario_->setItem(r, c + 2, i);
    }
    ++r;
  }
  Cabecera();
}

// Loads the stored rows of the batch with their amounts as they stand, without splitting them
// again. The table is a local one, so the cursor and index of DM->Diario are not disturbed.
void TFormEditIngresos::CargaApuntes() {
  TQuarixTable t;
  t.SetSessionName(DM->Diario.SessionName());
  t.SetDatabaseName(DM->Diario.DatabaseName());
  t.SetTableName(DM->Diario.TableName());
  t.SetIndexName("CODIGOINGRESO");
  t.Open();
  const double codigo = DM->Ingresos.FieldByName("Codigo")->AsFloat();
  std::vector<TDiaIngreso> dias;
  // A batch numbered 0 or less owns no rows: 0 is what rows entered by hand carry.
  if (codigo > 0) t.SetRange({db::Variant(codigo)}, {db::Variant(codigo)});
  for (t.First(); codigo > 0 && !t.Eof(); t.Next()) {
    // Checked again on each row, so that a row the range might let through with another code is
    // not shown.
    if (t.FieldByName("CodigoIngreso")->AsFloat() != codigo) continue;
    TDiaIngreso d;
    d.Fecha = t.FieldByName("Fecha")->AsDateTime();
    d.Concepto = t.FieldByName("Concepto")->AsString();
    d.Base = generador_.EnCentimos(t.FieldByName("Base1")->AsFloat());
    d.Iva = generador_.EnCentimos(t.FieldByName("CuotaIVA1")->AsFloat());
    d.Re = generador_.EnCentimos(t.FieldByName("CuotaRE1")->AsFloat());
    d.Total = generador_.EnCentimos(t.FieldByName("Total")->AsFloat());
    dias.push_back(d);
  }
  LlenaRejilla(dias);
}

// Stores the batch and one book row for each day in the grid. The window closes only when
// everything went through; otherwise it stays open with the batch's values still in place.
void TFormEditIngresos::BtnAceptarClick() {
  TQuarixTable& b = DM->Ingresos;
  if (Editando(b) && !RunDataAction([&b] { b.UpdateRecord(); })) return;
  // Row 0 holds the titles, so fewer than two rows means no days.
  if (diario_->rowCount() < 2) {
    Avisa(
        QStringLiteral("No existen ingresos a grabar, compruebe que haya generado los ingresos."));
    genera_->setFocus();
    return;
  }
  // The days as the grid holds them, split again with the batch's rates.
  std::vector<TDiaIngreso> dias;
  for (int r = 1; r < diario_->rowCount(); ++r) {
    TDiaIngreso d;
    d.Fecha = diario_->item(r, 0)->data(Qt::UserRole).toDouble();
    d.Concepto = diario_->item(r, 1)->text().toStdString();
    // Only date, concept and total are taken from the grid. Base and quotas are worked out from
    // the batch's present rates, so a rate changed after generating still agrees with the rows
    // stored.
    d.Total = generador_.EnCentimos(Valor(diario_->item(r, 5)));
    generador_.Desglosa(d, b.FieldByName("Porc_IVA")->AsFloat(),
                        b.FieldByName("Porc_RE")->AsFloat());
    dias.push_back(d);
  }

  // Noted before posting, because Post ends the insert state and the later steps still need to
  // know which case this is.
  const bool insertando = b.State() == db::dsInsert;
  const double codigoAntes = insertando ? 0 : b.FieldByName("Codigo")->AsFloat();
  // A copy of the row as typed, from which it is restored if storing fails after the batch itself
  // was posted.
  std::vector<std::pair<std::string, db::Variant>> valores;
  for (int i = 0; i < b.FieldCount(); ++i) {
    db::TField* f = b.Fields()[i];
    // Calculated and lookup fields are not stored values, and an autoincrement is given by the
    // table, so none of them is copied.
    if (f->FieldKind() == db::fkData && f->DataType() != db::ftAutoInc)
      valores.emplace_back(f->FieldName(), f->AsVariant());
  }
  TQuarixTable apuntes;
  apuntes.SetSessionName(DM->Diario.SessionName());
  apuntes.SetDatabaseName(DM->Diario.DatabaseName());
  apuntes.SetTableName(DM->Diario.TableName());
  apuntes.SetIndexName("CODIGOINGRESO");
  // Comes before the OnNewRecord assignment, so that the handler of DM->Diario is the one left in
  // force.
  DM->AsignaEventos(&apuntes);
  // The rows start as every new row of the book does (cash-criterion flag,
  // not an invoice) before the batch's values are written over them.
  apuntes.OnNewRecord = DM->Diario.OnNewRecord;
  TQuarixDatabaseExt& base = DM->DBEmpresa;
  const bool hecho = RunDataAction([&] {
    apuntes.Open();
    // Batch, deletions and new rows share one transaction: a failure at the tenth row also undoes
    // the nine before it and the batch.
    base.StartTransaction();
    try {
      // Posted first because the rows carry its Codigo, which a new batch may only receive on
      // posting.
      if (Editando(b)) b.Post();
      const double codigo = b.FieldByName("Codigo")->AsFloat();
      // The rows of a changed batch are not updated but deleted and written anew, as the number of
      // days may differ; a new batch has none to delete.
      if (!insertando) TLotesIngresos::BorraApuntes(apuntes, codigo);
      for (const TDiaIngreso& d : dias) {
        apuntes.Append();
        auto pon = [&apuntes](const char* campo, double v) {
          apuntes.FieldByName(campo)->SetAsFloat(v);
        };
        pon("CodigoIngreso", codigo);
        apuntes.FieldByName("Actividad")->SetAsInteger(b.FieldByName("Actividad")->AsInteger());
        apuntes.FieldByName("Cliente")->SetAsString(b.FieldByName("Cliente")->AsString());
        apuntes.FieldByName("Tipo")->SetAsString("I");
        apuntes.FieldByName("TipoGasto")->SetAsString("IE");
        apuntes.FieldByName("Fecha")->SetAsDateTime(d.Fecha);
        apuntes.FieldByName("Concepto")->SetAsString(d.Concepto);
        pon("Base1", generador_.Importe(d.Base));
        // The same rate fields that Desglosa was given above, so the rate and the quota of a row
        // belong together.
        pon("IVA1", b.FieldByName("Porc_IVA")->AsFloat());
        pon("CuotaIVA1", generador_.Importe(d.Iva));
        pon("RE1", b.FieldByName("Porc_RE")->AsFloat());
        pon("CuotaRE1", generador_.Importe(d.Re));
        // A generated row uses the first VAT line alone; the other two and the withholding are
        // written as 0 over whatever the new row started with.
        for (const char* c : {"Base2", "IVA2", "CuotaIVA2", "RE2", "CuotaRE2", "Base3", "IVA3",
                              "CuotaIVA3", "RE3", "CuotaRE3", "Retencion", "CuotaRetencion"})
          pon(c, 0);
        for (const char* c : {"Deducible1", "Deducible2", "Deducible3"})
          apuntes.FieldByName(c)->SetAsBoolean(false);
        apuntes.FieldByName("ClasedeIVA")->SetAsInteger(5);
        apuntes.FieldByName("TipoIVA")->SetAsString("R");
        pon("Total", generador_.Importe(d.Total));
        apuntes.FieldByName("Factura")->SetAsString(b.FieldByName("Factura")->AsString());
        NotificaApunte(b.FieldByName("Cliente")->AsString(), d.Fecha, generador_.Importe(d.Total));
        apuntes.Post();
      }
      base.Commit();
    } catch (...) {
      base.Rollback();
      // If posting the batch was what failed, the row is still being edited and holds its values.
      // If a later step failed, the row has left that state and the rollback took back what was
      // posted, so it is opened again and filled from the copy.
      if (!Editando(b)) {
        if (insertando) {
          // The rolled back batch no longer exists, so a fresh row takes its place and the next
          // attempt inserts again.
          b.Append();
        } else {
          // Reads the table as it is after the rollback, then returns to the batch by the code
          // noted earlier before editing it.
          b.Refresh();
          b.Locate("Codigo", db::Variant(codigoAntes), 0);
          b.Edit();
        }
        for (const auto& [nombre, valor] : valores) b.FieldByName(nombre)->SetAsVariant(valor);
      }
      // Passed on so that RunDataAction returns false and the window stays open for another
      // attempt.
      throw;
    }
  });
  RunDataAction([&apuntes] { apuntes.Close(); });
  if (!hecho) return;
  // Set before the result, since CloseQuery accepts mrOk at once only with this flag.
  grabado_ = true;
  SetModalResult(mrOk);
}

// Only a batch really stored closes straight away. An mrOk from elsewhere is turned into mrCancel,
// so the base class does not take the window for one that has stored its row.
bool TFormEditIngresos::CloseQuery() {
  if (grabado_ && ModalResult() == mrOk) return true;
  if (ModalResult() == mrOk) SetModalResult(mrCancel);
  return TFormEdicion::CloseQuery();
}

}  // namespace quarix::app
