// The one application object: Spanish texts and the program's fixed number
// and date formats whatever the machine's locale, the main form, the help
// file, the hourglass and the pump of pending events for long loops.
#pragma once

#include <QString>

class QWidget;

namespace quarix {

class TForm;

class TApplication {
 public:
  // Sets the fixed formats (decimal ",", thousands ".", short date
  // "dd/mm/yy", separator "/") into the process-wide format settings and
  // makes Spanish the language of every platform text. Call once, after
  // the Qt application object exists.
  static void Initialize();
  static void ApplyFixedFormats();

  static TForm* MainForm();
  static void SetMainForm(TForm* form);

  // The form the user works in: the active MDI child of the main form when
  // the main form is active, else the active window when it is a form.
  static TForm* ActiveForm();

  static QString HelpFile();
  static void SetHelpFile(const QString& file);

  // Runs the events waiting in the queue, so that a long loop keeps its
  // windows painted and its progress visible.
  static void ProcessMessages();
};

// The hourglass cursor while it lives; nested guards keep it until the
// outermost one ends, also when an exception passes through.
class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
  static int Depth();
};

}  // namespace quarix
