#include "platform/ui/guarded_application.h"

#include <utility>

#include "platform/db/db_errors.h"
#include "platform/ui/message_box.h"

namespace quarix {

namespace {

TExceptionText& Wording() {
  static TExceptionText text;
  return text;
}

}  // namespace

void SetExceptionText(TExceptionText text) { Wording() = std::move(text); }

QString ExceptionText(const std::exception& e) {
  if (Wording()) {
    // The wording must never be the reason a failure goes unshown.
    try {
      return Wording()(e);
    } catch (...) {
    }
  }
  return QString::fromUtf8(e.what());
}

void ShowException(const std::exception& e) {
  if (dynamic_cast<const db::EAbort*>(&e) != nullptr) return;
  MessageDlg(QStringLiteral("Error"), ExceptionText(e), TMsgDlgType::mtError, mbOK);
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageDlg(QStringLiteral("Error"), QStringLiteral("Se ha producido un error inesperado."),
               TMsgDlgType::mtError, mbOK);
  }
  // The event counts as handled: delivering it again would fail again.
  return true;
}

}  // namespace quarix
