// The fixture of window tests: scripted message boxes and dialogs (an
// unscripted one fails the test with its caption and text), and every other
// seam replaced: prints go to a PDF file, started programs, opened URLs and
// help requests are recorded, and the clock stands still.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <optional>

#include "platform/ui/desktop_services.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/printers.h"
#include "platform/ui/process_runner.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix {

// Swaps the global UI services for recording or scripted ones before each test and puts the
// earlier ones back afterwards. The handlers SetUp installs capture this and write into the
// fixture's fields, so they must be replaced before the object dies. TearDown does that first, and
// only then destroys the windows still open. A test presets now_ or process_exit_code_ at any
// moment, since both are read on each call, and checks the recorded lists once its window has
// acted.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box or dialog: caption \"" << caption.toStdString()
                    << "\", text \"" << text.toStdString() << "\"";
    };
    // Checked before PdfPath is used, because the PDF lies in this folder; a fatal failure in
    // SetUp makes gtest skip the test body.
    ASSERT_TRUE(temp_.isValid());
    previous_printers_ = SetPrinterService(PdfPrinterService(PdfPath()));
    TProcessRunner runner;
    runner.start_detached = [this](const TProcessRequest& r) {
      started_.push_back(r);
      return true;
    };
    // Shares started_ with start_detached, so the list holds both kinds of start in call order
    // without telling them apart.
    runner.run_and_wait = [this](const TProcessRequest& r) -> std::optional<int> {
      started_.push_back(r);
      return process_exit_code_;
    };
    previous_runner_ = SetProcessRunner(runner);
    TDesktopServices desktop;
    desktop.open_url = [this](const QString& url) {
      opened_urls_ << url;
      return true;
    };
    desktop.show_help = [this](const QString& file, int context) {
      // File and context are joined with "#": a request for context 12 of "ayuda" is kept as
      // "ayuda#12".
      help_requests_ << file + "#" + QString::number(context);
      return true;
    };
    previous_desktop_ = SetDesktopServices(desktop);
    TSystemServices system;
    system.now = [this] { return now_; };
    system.random = [](std::int32_t) { return 0; };
    system.internet_connected = [] { return false; };
    system.user_name = [] { return QStringLiteral("usuario"); };
    system.computer_name = [] { return QStringLiteral("EQUIPO"); };
    system.beep = [] {};
    previous_system_ = SetSystemServices(system);
    TFileDialogHandler files = [](const TFileDialogRequest& r) -> std::optional<QString> {
      ADD_FAILURE() << "Unanswered file dialog: " << r.caption.toStdString();
      return std::nullopt;
    };
    previous_files_ = SetFileDialogHandler(files);
  }

  void TearDown() override {
    SetPrinterService(previous_printers_);
    SetProcessRunner(previous_runner_);
    SetDesktopServices(previous_desktop_);
    SetSystemServices(previous_system_);
    SetFileDialogHandler(previous_files_);
    // Windows a test left open go before the next test starts.
    QList<QPointer<QWidget>> windows;
    // Deleting one window can take another in the list with it when it owns it; the QPointer is
    // then null and the delete below does nothing.
    for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
    for (const QPointer<QWidget>& w : windows) delete w.data();
    // Objects given to deleteLater are destroyed here, while no test is running, instead of in the
    // next test's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QString PdfPath() const { return temp_.filePath("impresion.pdf"); }

  TDialogScript script_;
  QTemporaryDir temp_;
  std::vector<TProcessRequest> started_;
  std::optional<int> process_exit_code_ = 0;
  QStringList opened_urls_;
  QStringList help_requests_;
  TDateTime now_ = 39879.5;  // 7 March 2009, 12:00

 private:
  TPrinterService previous_printers_;
  TProcessRunner previous_runner_;
  TDesktopServices previous_desktop_;
  TSystemServices previous_system_;
  TFileDialogHandler previous_files_;
};

}  // namespace quarix
