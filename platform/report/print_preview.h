// The program's preview window of every screen print: the page viewer with
// navigation, zoom and printing, export to the ten file formats and e-mail.
#pragma once

#include <functional>
#include <vector>

#include "platform/report/export.h"
#include "platform/report/page.h"
#include "platform/report/report_model.h"
#include "platform/ui/form.h"

class QLineEdit;
class QMenu;
class QStatusBar;
class QToolButton;

namespace quintaral::report {

class TPageViewer;

class TrbPrintPreview : public quarix::TForm {
  Q_OBJECT

 public:
  TrbPrintPreview(TReport& report, std::vector<TPage> pages, QWidget* parent = nullptr);
  ~TrbPrintPreview() override;

  // Makes this window the previewer of every screen print, and undoes it.
  static void Register();
  static void Unregister();

  // The "e-Mail" button calls this with the previewed report; without it
  // the button stays hidden.
  using TEmailHook = std::function<void(TReport& report, QWidget* parent)>;
  static void SetEmailHook(TEmailHook hook);

  TReport& Report() { return report_; }
  const std::vector<TPage>& Pages() const { return pages_; }
  TPageViewer* Viewer() const { return viewer_; }
  bool IsPrinting() const { return printing_; }

  // The actions behind the buttons and menu items.
  void Print();
  void Export(TExportFormat format);
  void Search();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool CloseQuery() override;

 private:
  QToolButton* AddButton(const QString& name, const QString& caption, const QString& hint);
  bool HandleKey(QKeyEvent* event);
  void ShowViewState();
  void PageBoxEntered();
  void ZoomBoxEntered();
  void SetZoomButtons(int pressed);  // -1: none
  void CloseOrCancel();
  void ShowError(const QString& text);

  TReport& report_;
  std::vector<TPage> pages_;
  TPageViewer* viewer_ = nullptr;
  QStatusBar* status_ = nullptr;
  QMenu* export_menu_ = nullptr;
  QToolButton* print_button_ = nullptr;
  QToolButton* search_button_ = nullptr;
  QToolButton* email_button_ = nullptr;
  QToolButton* export_button_ = nullptr;
  QToolButton* zoom_buttons_[3] = {};
  QToolButton* close_button_ = nullptr;
  QLineEdit* page_box_ = nullptr;
  QLineEdit* zoom_box_ = nullptr;
  bool printing_ = false;
  bool cancel_printing_ = false;
};

}  // namespace quintaral::report
