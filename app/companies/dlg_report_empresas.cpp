/*
 * Prints a block of data for each company between two names. The constructor offers the names of
 * Empresas in both boxes; Imprime builds the report in memory, limits the shared table to the
 * chosen range, prints, and lifts the range again. Most fields are printed only if the table has
 * them, and a running y in millimetres places each row of the detail band below the last.
 */
#include "app/companies/dlg_report_empresas.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/data/funciones_fechas.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

rp::TItem Etiqueta(const std::string& texto, double left, double top, double width) {
  rp::TItem i;
  i.kind = rp::TItemKind::Label;
  i.text = texto;
  i.left_mm = left;
  i.top_mm = top;
  i.width_mm = width;
  i.height_mm = 4.5;
  i.font.size_pt = 8;
  i.font.bold = true;
  return i;
}

// Starts from a caption to share its position, height and font size, then becomes a plain-weight
// item that reads the field.
rp::TItem Campo(const std::string& campo, double left, double top, double width) {
  rp::TItem i = Etiqueta("", left, top, width);
  i.kind = rp::TItemKind::FieldText;
  i.field = campo;
  i.font.bold = false;
  return i;
}

}  // namespace

TDlgReportEmpresas::TDlgReportEmpresas(QWidget* parent)
    : TForm(QStringLiteral("TDlgReportEmpresas"), QStringLiteral("DlgReportEmpresas"), parent) {
  SetCaption(QStringLiteral("Listado de Empresas"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Editable, so a bound may be typed and need not be an existing name. setEditable comes before
  // setMaxLength because a combo box has no line edit until it is editable.
  auto combo = [this](const char* nombre) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->setEditable(true);
    c->lineEdit()->setMaxLength(30);
    return c;
  };
  desde_ = combo("EditDesde");
  hasta_ = combo("EditHasta");
  form->addRow(QStringLiteral("Desde empresa:"), desde_);
  form->addRow(QStringLiteral("Hasta empresa:"), hasta_);
  lay->addLayout(form);
  lay->addLayout(BotonesInforme(this, [this](bool pantalla) { Imprime(pantalla); }));

  TQuarixTable& e = DM->Empresas;
  e.Refresh();
  for (e.First(); !e.Eof(); e.Next()) {
    const QString nombre = QString::fromStdString(e.FieldByName("NOMBRE")->AsString());
    desde_->addItem(nombre);
    hasta_->addItem(nombre);
  }
  // Proposes the whole table, from the first name loaded to the last. With no companies the last
  // index is -1, which means no selection.
  desde_->setCurrentIndex(0);
  hasta_->setCurrentIndex(hasta_->count() - 1);
}

// Does nothing if the data module is gone or the table is closed; otherwise the shared table is
// left with its filter off.
TDlgReportEmpresas::~TDlgReportEmpresas() {
  if (DM && DM->Empresas.Active()) DM->Empresas.SetFilteredProperty(false);
}

void TDlgReportEmpresas::Imprime(bool pantalla) {
  TQuarixTable& e = DM->Empresas;
  {
    // Lives in the inner block, so the wait cursor and the report end before the dialog is given
    // its result.
    THourglass reloj;
    rp::TReport informe;
    informe.name = "Listado de Empresas";
    informe.document_name = informe.name;
    // It moves Empresas to the open company: before the range is laid.
    PreparaInforme(informe, pantalla ? "Screen" : "Printer");
    e.SetRange({db::Variant(desde_->currentText().toStdString())},
               {db::Variant(hasta_->currentText().toStdString())});
    // The report receives only the address of this local pipeline, so it must stay alive until
    // PrintReport has returned. The body refers to it by the same name, "Empresas".
    rp::TDataSetPipeline datos("Empresas", "Empresas", &DM->DS_Empresas);
    informe.AddPipeline(&datos);
    informe.body.pipeline = "Empresas";
    informe.title = rp::TBand(rp::TBandKind::Title, 12);
    rp::TItem titulo = Etiqueta("Listado de Empresas", 0, 0, 190);
    titulo.font.size_pt = 14;
    titulo.height_mm = 8;
    informe.title.items.push_back(titulo);

    const struct {
      const char* etiqueta;
      const char* campo;
    } filas[] = {{"Nombre:", "NOMBRE"},
                 {"NIF", "NIF"},
                 {"Régimen fiscal:", "REGIMENFISCAL"},
                 {"Actividad:", "ACTIVIDAD"},
                 {"Domicilio:", "DOMICILIO"},
                 {"Localidad:", "LOCALIDAD"},
                 {"Provincia:", "PROVINCIA"},
                 {"Cód. Postal:", "CODPOST"},
                 {"Teléfono:", "TELEFONO"},
                 {"Fax:", "FAX"},
                 {"Móvil:", "MOVIL"},
                 {"e-mail:", "EMAIL"},
                 {"www:", "WWW"},
                 {"Representante:", "REPRESENTANTE"},
                 {"NIF Rep:", "NIFREP"},
                 {"Cargo:", "CARGO"},
                 {"Delegación:", "Delegacion"},
                 {"Administración:", "Administracion"},
                 {"Cod. Admin.", "ADMON"},
                 {"Banco:", "BANCO"},
                 {"Oficina:", "OFICINA"}};
    // Items are added by reference to the report's own band; its height is set at the end, once y
    // is known.
    rp::TBand& detalle = informe.body.detail;
    double y = 0;
    int columna = 0;
    for (const auto& f : filas) {
      // Skipped before the column advances, so the next field takes the place and leaves no hole.
      if (!e.FindField(f.campo)) continue;
      // The left column uses 28 + 65 = 93 mm, which leaves a gap of 2 mm before the right one at
      // 95.
      const double x = columna == 0 ? 0 : 95;
      detalle.items.push_back(Etiqueta(f.etiqueta, x, y, 28));
      detalle.items.push_back(Campo(f.campo, x + 28, y, 65));
      if (++columna == 2) {
        columna = 0;
        y += 5;
      }
    }
    // Closes a half-filled row. With all 21 fields, ten full rows bring y to 50 and the last field
    // stands alone there, so y must become 55 before the next block.
    if (columna) y += 5;
    for (int n = 1; n <= 5; ++n) {
      const std::string numero = std::to_string(n);
      // The field IAE with its number decides for the whole block; without it neither the activity
      // line nor the place line is laid and y stays.
      if (!e.FindField("IAE" + numero)) continue;
      detalle.items.push_back(Etiqueta("I.A.E.", 0, y, 12));
      detalle.items.push_back(Campo("IAE" + numero, 12, y, 12));
      detalle.items.push_back(Etiqueta("Actividad", 26, y, 16));
      detalle.items.push_back(Campo("DescripcionIAE" + numero, 42, y, 148));
      y += 5;
      const struct {
        const char* etiqueta;
        std::string campo;
        double x, ancho;
      } lugar[] = {{"Domicilio", "Domicilio" + numero, 0, 62},
                   {"Municipio", "Municipio" + numero, 80, 45},
                   {"Provincia", "Provincia" + numero, 143, 47}};
      // These items have fixed positions, so a missing field leaves its space blank instead of
      // shifting the others. The caption takes 18 mm of each width: Domicilio keeps 62 - 18 = 44
      // for its value.
      for (const auto& l : lugar) {
        if (!e.FindField(l.campo)) continue;
        detalle.items.push_back(Etiqueta(l.etiqueta, l.x, y, 18));
        detalle.items.push_back(Campo(l.campo, l.x + 18, y, l.ancho - 18));
      }
      // Advances even if none of the three place fields exists, so each activity block is 10 mm
      // high.
      y += 5;
    }
    if (e.FindField("LOGOTIPO")) {
      detalle.items.push_back(Etiqueta("Logotipo:", 0, y, 28));
      rp::TItem logo = Campo("LOGOTIPO", 28, y, 40);
      // The item is made as a text field first and only its kind and size are changed; 25 mm of
      // picture in a step of 26 leaves 1 mm below it.
      logo.kind = rp::TItemKind::Picture;
      logo.height_mm = 25;
      logo.stretch = true;
      detalle.items.push_back(logo);
      y += 26;
    }
    detalle.items.push_back(Etiqueta("Observaciones:", 0, y, 28));
    rp::TItem obs = Campo("OBSERVACIONES", 28, y, 160);
    obs.kind = rp::TItemKind::Memo;
    obs.stretch = true;
    detalle.items.push_back(obs);
    y += 6;
    rp::TItem linea;
    linea.kind = rp::TItemKind::Line;
    linea.top_mm = y;
    linea.width_mm = 190;
    linea.height_mm = 1;
    detalle.items.push_back(linea);
    // With every field present y runs 55, 105 after five activities, 131 after the logo and 137
    // after the remarks, so the band is 139 mm high.
    detalle.height_mm = y + 2;

    informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 6);
    // The page description ends at 150 + 40 = 190 mm, level with the rule under each company.
    for (auto [valor, x] : {std::pair{rp::TSystemValue::PrintDateTime, 0.0},
                            std::pair{rp::TSystemValue::PageDescription, 150.0}}) {
      rp::TItem s;
      s.kind = rp::TItemKind::SystemValue;
      s.system_value = valor;
      s.left_mm = x;
      s.width_mm = 40;
      s.height_mm = 5;
      informe.page_footer.items.push_back(s);
    }
    // A printing error is shown and goes no further, so the range is still lifted below and the
    // dialog closes as after a good print.
    try {
      rp::PrintReport(informe);
    } catch (const std::exception& error) {
      MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                 mbOK, this);
    }
    // Empresas is shared with other windows, which would see only the printed companies if the
    // range stayed.
    e.CancelRange();
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
