/*
 * Shows the laid-out pages of a report in a window where they can be turned, zoomed, searched,
 * printed, exported or mailed. The constructor builds the tool bar, viewer and status bar and
 * connects the controls; after a page or zoom change, ShowViewState copies the viewer's state back
 * into the boxes and status bar. Print processes events between pages, so the window still answers
 * clicks while a job runs, and printing_ and cancel_printing_ decide what a click or a close does
 * meanwhile. Register must have run before PrintReport can open this window for a report sent to
 * the screen.
 */
#include "platform/report/print_preview.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/report/export_settings_form.h"
#include "platform/report/page_viewer.h"
#include "platform/report/print_dialog_form.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

namespace quintaral::report {
namespace {

// One hook shared by every preview window, empty until SetEmailHook fills it. Being a local
// static, it is built on first use and does not depend on the start-up order of other globals.
TrbPrintPreview::TEmailHook& EmailHookSlot() {
  static TrbPrintPreview::TEmailHook hook;
  return hook;
}

const char kCloseText[] = "Cerrar";
const char kCancelText[] = "Cancelar";

// "Ficheros PDF (*.pdf)|*.pdf" as a Qt file-dialog filter.
QString QtFilter(const char* filter) { return QString::fromUtf8(filter).section('|', 0, 0); }

}  // namespace

// The report is held by reference, so it must outlive the window; the pages are moved in and
// belong to the window from then on.
TrbPrintPreview::TrbPrintPreview(TReport& report, std::vector<TPage> pages, QWidget* parent)
    : TForm("TrbPrintPreview", "rbPrintPreview", parent),
      report_(report),
      pages_(std::move(pages)) {
  SetCaption(report.document_name.empty() ? QString("Vista preliminar")
                                          : QString::fromStdString(report.document_name));
  SetFreeOnClose(true);
  // The report keeps the printer set up as it is while previewed.
  report_.keep_printer_setup = true;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QFrame(this);
  bar->setObjectName("ppToolBar");
  auto* tools = new QHBoxLayout(bar);
  tools->setContentsMargins(2, 2, 2, 2);
  tools->setSpacing(2);
  auto separator = [&] {
    auto* line = new QFrame(bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    tools->addWidget(line);
  };
  // AddButton makes the button a child of the window, so it is handed to the bar here before the
  // bar's layout places it.
  auto add = [&](const QString& name, const QString& caption, const QString& hint) {
    QToolButton* b = AddButton(name, caption, hint);
    b->setParent(bar);
    tools->addWidget(b);
    return b;
  };
  print_button_ = add("ppPrintButton", "Imprimir ", "Imprimir");
  // Hidden buttons take no room: the others move left into their place.
  search_button_ = add("ppSearchButton", "Buscar", "Buscar texto");
  email_button_ = add("ppEmailButton", "e-Mail", "Enviar por correo electrónico");
  export_button_ = add("ppExportButton", "Exportar", "Exportar a fichero");
  separator();
  // The positions in zoom_buttons_ are the numbers SetZoomButtons takes: 0 whole page, 1 page
  // width, 2 actual size. Reordering them means changing the click handlers and the opening zoom
  // below as well.
  zoom_buttons_[0] = add("ppZoomWholePage", "Página", "Página completa");
  zoom_buttons_[1] = add("ppZoomPageWidth", "Ancho", "Ancho de página");
  zoom_buttons_[2] = add("ppZoom100", "100 %", "Tamaño real");
  for (QToolButton* b : zoom_buttons_) b->setCheckable(true);
  zoom_box_ = new QLineEdit(bar);
  zoom_box_->setObjectName("ppZoomBox");
  zoom_box_->setMaxLength(5);  // three digits and " %"
  zoom_box_->setFixedWidth(zoom_box_->fontMetrics().horizontalAdvance("999 %") + 12);
  zoom_box_->setToolTip("Porcentaje de ampliación");
  tools->addWidget(zoom_box_);
  separator();
  QToolButton* first = add("ppFirstPage", "|<", "Primera página");
  QToolButton* prior = add("ppPriorPage", "<", "Página anterior");
  page_box_ = new QLineEdit(bar);
  page_box_->setObjectName("ppPageBox");
  page_box_->setMaxLength(5);
  page_box_->setFixedWidth(page_box_->fontMetrics().horizontalAdvance("99999") + 12);
  page_box_->setToolTip("Número de página");
  tools->addWidget(page_box_);
  QToolButton* next = add("ppNextPage", ">", "Página siguiente");
  QToolButton* last = add("ppLastPage", ">|", "Última página");
  separator();
  close_button_ = add("ppCloseButton", kCloseText, "Cerrar la vista preliminar");
  // The width is fixed to the caption in use, so Print has to set it again whenever it swaps the
  // caption.
  close_button_->setFixedWidth(close_button_->fontMetrics().horizontalAdvance(kCloseText) + 30);
  tools->addStretch();
  layout->addWidget(bar);

  viewer_ = new TPageViewer(this);
  layout->addWidget(viewer_, 1);
  status_ = new QStatusBar(this);
  status_->setObjectName("ppStatusBar");
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);

  export_menu_ = new QMenu(this);
  export_menu_->setObjectName("ppExportMenu");
  for (const TExportFormatInfo& info : ExportFormats()) {
    QAction* a = export_menu_->addAction(QString::fromUtf8(info.menu_caption));
    // The handler runs long after this loop has ended, so it captures its own copy of the format
    // and not the loop's reference.
    const TExportFormat format = info.format;
    connect(a, &QAction::triggered, this, [this, format] { Export(format); });
    if (format == TExportFormat::Wmf || format == TExportFormat::Jpeg) export_menu_->addSeparator();
  }
  export_menu_->addAction("Cerrar", export_menu_, &QMenu::close);

  search_button_->setVisible(report_.show_search_dialog);
  // Visibility is decided once, here; a hook set later shows the button only in windows opened
  // after that.
  email_button_->setVisible(static_cast<bool>(EmailHookSlot()));

  connect(print_button_, &QToolButton::clicked, this, &TrbPrintPreview::Print);
  connect(search_button_, &QToolButton::clicked, this, &TrbPrintPreview::Search);
  connect(email_button_, &QToolButton::clicked, this, [this] {
    // The hook is tested again because it may have been emptied since the window was opened, and
    // calling an empty std::function throws.
    if (EmailHookSlot()) EmailHookSlot()(report_, this);
  });
  connect(export_button_, &QToolButton::clicked, this, [this] {
    export_menu_->popup(export_button_->mapToGlobal(QPoint(0, export_button_->height())));
  });
  connect(zoom_buttons_[0], &QToolButton::clicked, this, [this] {
    viewer_->SetZoomSetting(TZoomSetting::WholePage);
    SetZoomButtons(0);
  });
  connect(zoom_buttons_[1], &QToolButton::clicked, this, [this] {
    viewer_->SetZoomSetting(TZoomSetting::PageWidth);
    SetZoomButtons(1);
  });
  connect(zoom_buttons_[2], &QToolButton::clicked, this, [this] {
    viewer_->SetZoomSetting(TZoomSetting::Percentage);
    SetZoomButtons(2);
  });
  connect(first, &QToolButton::clicked, viewer_, &TPageViewer::FirstPage);
  connect(prior, &QToolButton::clicked, viewer_, &TPageViewer::PriorPage);
  connect(next, &QToolButton::clicked, viewer_, &TPageViewer::NextPage);
  connect(last, &QToolButton::clicked, viewer_, &TPageViewer::LastPage);
  connect(close_button_, &QToolButton::clicked, this, &TrbPrintPreview::CloseOrCancel);
  connect(page_box_, &QLineEdit::returnPressed, this, &TrbPrintPreview::PageBoxEntered);
  connect(zoom_box_, &QLineEdit::returnPressed, this, &TrbPrintPreview::ZoomBoxEntered);
  // Page changes signalled by the viewer refresh the boxes through this connection, which is why
  // the four navigation buttons can go straight to the viewer.
  connect(viewer_, &TPageViewer::PageChanged, this, &TrbPrintPreview::ShowViewState);
  // The two boxes would otherwise take the keys themselves; the filter lets HandleKey see them
  // first.
  page_box_->installEventFilter(this);
  zoom_box_->installEventFilter(this);

  resize(900, 700);
  // The viewer gets the address of the same vector that Print, Export and Search read, so a page
  // number means the same page to all of them.
  viewer_->SetPages(&pages_);
  // A setting of 100 presses the actual-size button, 75 presses none, and 0 or less opens with the
  // whole page.
  if (report_.preview_zoom_percent > 0) {
    viewer_->SetZoomPercentage(report_.preview_zoom_percent);
    SetZoomButtons(report_.preview_zoom_percent == 100 ? 2 : -1);
  } else {
    viewer_->SetZoomSetting(TZoomSetting::WholePage);
    SetZoomButtons(0);
  }
  ShowViewState();
}

TrbPrintPreview::~TrbPrintPreview() = default;

// Installs three program-wide hooks: the previewer, the export settings dialog and the action
// after an export. The preview lives on the stack and ShowModal returns only when it is closed, so
// PrintReport waits until the user has finished with it.
void TrbPrintPreview::Register() {
  SetPreviewerFactory([](TReport& report, std::vector<TPage> pages) {
    TrbPrintPreview preview(report, std::move(pages), quarix::TApplication::MainForm());
    if (report.preview_maximized) preview.setWindowState(Qt::WindowMaximized);
    preview.ShowModal();
  });
  SetExportSettingsDialog(&TExportSettingsForm::Execute);
  // The export settings of the program: an HTML file is opened once written.
  SetExportOpenHook([](const std::string& path) { quarix::OpenUrl(QString::fromStdString(path)); });
}

// With the previewer emptied, PrintReport throws TExportError for a report sent to the screen.
void TrbPrintPreview::Unregister() {
  SetPreviewerFactory(nullptr);
  SetExportSettingsDialog(nullptr);
  SetExportOpenHook(nullptr);
}

void TrbPrintPreview::SetEmailHook(TEmailHook hook) { EmailHookSlot() = std::move(hook); }

QToolButton* TrbPrintPreview::AddButton(const QString& name, const QString& caption,
                                        const QString& hint) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Without a focus policy, a click leaves the keyboard focus where it was, so the keys go on
  // working as before it.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// A click toggles a checkable button by itself, so all three are set again each time: clicking the
// pressed one leaves it pressed. With -1 no index matches and all come up.
void TrbPrintPreview::SetZoomButtons(int pressed) {
  for (int i = 0; i < 3; ++i) zoom_buttons_[i]->setChecked(i == pressed);
  ShowViewState();
}

// Overwrites whatever stands in both boxes, including text typed but not confirmed with Enter.
void TrbPrintPreview::ShowViewState() {
  page_box_->setText(QString::number(viewer_->CurrentPage()));
  zoom_box_->setText(QString("%1 %").arg(viewer_->CalculatedZoom()));
  status_->showMessage(viewer_->StatusText());
}

void TrbPrintPreview::ShowError(const QString& text) {
  quarix::MessageDlg("Error", text, quarix::TMsgDlgType::mtError, quarix::mbOK, this);
}

void TrbPrintPreview::PageBoxEntered() {
  const QString text = page_box_->text().trimmed();
  bool ok = false;
  // Text that is not a whole number, an empty box included, leaves ok false; the error quotes it
  // as typed and the box returns to the current page.
  int page = text.toInt(&ok);
  if (!ok) {
    ShowError(QString("'%1' no es un valor entero válido").arg(page_box_->text()));
    ShowViewState();
    return;
  }
  viewer_->GotoPage(page);
  // Shows the page the viewer is really on, whatever it made of the number asked for.
  ShowViewState();
}

// Accepts the number with or without the sign: "75 %" loses its last character, then the space,
// and gives 75. Unreadable text, zero and negative numbers become 100.
void TrbPrintPreview::ZoomBoxEntered() {
  QString text = zoom_box_->text().trimmed();
  if (text.endsWith('%')) text.chop(1);
  bool ok = false;
  int percent = text.trimmed().toInt(&ok);
  if (!ok || percent <= 0) percent = 100;
  viewer_->SetZoomPercentage(percent);
  // A typed percentage presses none of the zoom buttons, not even when it is 100.
  SetZoomButtons(-1);
}

// Returns true when the key was used up and false to let it go on to its usual receiver. Both
// keyPressEvent and eventFilter call it, so the arrow keys scroll the page even while the cursor
// is in a box. With Ctrl, Page Up and Page Down turn the page instead of scrolling.
bool TrbPrintPreview::HandleKey(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_PageUp:
      if (ctrl)
        viewer_->PriorPage();
      else
        viewer_->ScrollPages(-1, 0);
      return true;
    case Qt::Key_PageDown:
      if (ctrl)
        viewer_->NextPage();
      else
        viewer_->ScrollPages(1, 0);
      return true;
    case Qt::Key_Home:
      if (!ctrl) return false;
      viewer_->FirstPage();
      return true;
    case Qt::Key_End:
      if (!ctrl) return false;
      viewer_->LastPage();
      return true;
    case Qt::Key_Up:
      viewer_->ScrollPages(-1, 0);
      return true;
    case Qt::Key_Down:
      viewer_->ScrollPages(1, 0);
      return true;
    case Qt::Key_Left:
      viewer_->ScrollPages(0, -1);
      return true;
    case Qt::Key_Right:
      viewer_->ScrollPages(0, 1);
      return true;
    default:
      return false;
  }
}

void TrbPrintPreview::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) {
    event->accept();
    return;
  }
  TForm::keyPressEvent(event);
}

bool TrbPrintPreview::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == page_box_ || watched == zoom_box_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Home and End without Ctrl stay with the text being typed.
    if (HandleKey(key)) return true;
  }
  return TForm::eventFilter(watched, event);
}

// Asks for printer and page range, then prints while the window stays responsive. The first test
// stops a second job from starting inside the event processing of the first.
void TrbPrintPreview::Print() {
  if (printing_) return;
  TPrintChoice choice;
  if (!TPrintDialogForm::Execute(QString::fromStdString(report_.printer_name),
                                 static_cast<int>(pages_.size()), &choice, this))
    return;
  printing_ = true;
  cancel_printing_ = false;
  close_button_->setText(kCancelText);
  close_button_->setFixedWidth(close_button_->fontMetrics().horizontalAdvance(kCancelText) + 30);
  print_button_->setEnabled(false);
  // PrintPages takes the printer from the report, so the choice is written there for this job only
  // and the old name is put back afterwards.
  const std::string saved_printer = report_.printer_name;
  report_.printer_name =
      choice.printer.isEmpty() ? std::string("Default") : choice.printer.toStdString();
  try {
    // The hourglass is local to the try block, so it is destroyed before the handler shows an
    // error message.
    quarix::THourglass hourglass;
    PrintPages(report_, pages_, choice.first_page,
               choice.last_page > 0 ? choice.last_page : static_cast<int>(pages_.size()), [this] {
                 // PrintPages calls this before each page. Handling the waiting events lets a
                 // click on the cancel button set the flag returned next, so a job stops between
                 // pages, never in the middle of one.
                 QApplication::processEvents();
                 return cancel_printing_;
               });
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  // Reached after success, cancellation and a reported error alike, so the window returns to its
  // idle state in each case.
  report_.printer_name = saved_printer;
  printing_ = false;
  print_button_->setEnabled(true);
  close_button_->setText(kCloseText);
  close_button_->setFixedWidth(close_button_->fontMetrics().horizontalAdvance(kCloseText) + 30);
}

// One button with two meanings: during a job it only raises the flag that the callback in Print
// reads before the next page, otherwise it closes the window.
void TrbPrintPreview::CloseOrCancel() {
  if (printing_) {
    cancel_printing_ = true;
    return;
  }
  Close();
}

bool TrbPrintPreview::CloseQuery() {
  // Closing while printing cancels the job first.
  if (printing_) {
    cancel_printing_ = true;
    // Refusing keeps the window and its pages alive for the PrintPages call still using them.
    // Nothing closes it later by itself; the user has to close it again.
    return false;
  }
  return TForm::CloseQuery();
}

void TrbPrintPreview::Export(TExportFormat format) {
  const TExportFormatInfo& info = ExportFormatInfo(format);
  quarix::TFileDialogRequest request;
  request.kind = quarix::TFileDialogKind::fdSave;
  request.caption = "Exportar";
  request.file_name = QString::fromStdString(report_.name) + info.extension;
  request.filter = QtFilter(info.filter);
  // The suffix is the extension without its first character, so ".pdf" gives "pdf".
  request.default_suffix = QString(info.extension).mid(1);
  request.parent = this;
  std::optional<QString> path = quarix::SaveFileDialog(request);
  // No path or an empty one ends the export without a message.
  if (!path || path->isEmpty()) return;
  TExportOptions options;
  options.show_settings_dialog = true;
  try {
    quarix::THourglass hourglass;
    ExportPages(report_, pages_, format, path->toStdString(), options);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void TrbPrintPreview::Search() {
  // The text is asked in a small dialog of our own and found page by page,
  // from the page after the current one, wrapping around.
  quarix::TForm ask("TFormBuscar", "FormBuscar", this);
  ask.SetCaption("Buscar texto");
  auto* layout = new QHBoxLayout(&ask);
  auto* edit = new QLineEdit(&ask);
  edit->setObjectName("edtBuscar");
  auto* ok = new QToolButton(&ask);
  ok->setObjectName("btnAceptar");
  ok->setText("&Aceptar");
  auto* cancel = new QToolButton(&ask);
  cancel->setObjectName("btnCancelar");
  cancel->setText("&Cancelar");
  layout->addWidget(edit);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  quarix::SetButtonModalResult(ok, &ask, quarix::mrOk);
  quarix::SetButtonModalResult(cancel, &ask, quarix::mrCancel);
  connect(edit, &QLineEdit::returnPressed, ok, &QToolButton::click);
  // The edit belongs to the local dialog, which still exists after ShowModal, so its text can be
  // read here.
  if (ask.ShowModal() != quarix::mrOk || edit->text().isEmpty()) return;
  const QString wanted = edit->text();
  const int count = static_cast<int>(pages_.size());
  for (int step = 1; step <= count; ++step) {
    // With 5 pages and page 3 showing, steps 1 to 5 visit 4, 5, 1, 2 and 3, so the current page
    // comes last. With no pages the loop does not run and the division by count is never reached.
    int page = (viewer_->CurrentPage() - 1 + step) % count + 1;
    for (const TTextOp& t : pages_[page - 1].texts) {
      // Each text piece is tested alone and without regard to case; words split over two pieces
      // are not found.
      if (t.text.contains(wanted, Qt::CaseInsensitive)) {
        viewer_->GotoPage(page);
        ShowViewState();
        return;
      }
    }
  }
  quarix::MessageDlg("Buscar texto", QString("No se ha encontrado \"%1\"").arg(wanted),
                     quarix::TMsgDlgType::mtInformation, quarix::mbOK, this);
}

}  // namespace quintaral::report
