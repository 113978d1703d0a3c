// The keyboard of the whole program: in edits, check boxes, radio groups,
// calculator, date and spin edits Enter and Down go to the next control and
// Up to the previous one; in combos, lookup combos and radio buttons Enter
// goes to the next control; Esc closes the active form; F1 shows the help;
// releasing the print-screen key calls a handler. Memos and rich edits keep
// their Enter. Amount edits read a typed "." themselves (calc_edit.h).
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace quarix {

// How a control takes Enter and the arrows. Controls of this layer set
// theirs; plain Qt widgets are classified by their type.
enum class TKeyRole {
  krDefault,      // classify by type
  krNone,         // the filter leaves the keys alone
  krEdit,         // Enter/Down forward, Up back
  krCombo,        // Enter forward
  krRadioButton,  // Enter forward
  krMultiline,    // keeps Enter and the arrows
};

void SetKeyRole(QWidget* widget, TKeyRole role);
TKeyRole KeyRoleOf(QWidget* widget);

// Moves the focus to the next (or previous) control of the same form that
// takes the Tab key, wrapping around. False when there is none.
bool FocusNextControl(QWidget* from, bool forward);

class TAppKeyboard : public QObject {
  Q_OBJECT

 public:
  // Installs the filter on the application; one per process.
  static TAppKeyboard* Install();
  static TAppKeyboard* Instance();
  static void Uninstall();

  // Default: asks "¿Desea imprimir la ventana activa?" and prints the
  // active window's picture through the printer seam.
  std::function<void()> on_print_screen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TAppKeyboard();
};

// Prints the picture of a window on one page of the default print target.
bool PrintWindowPicture(QWidget* window);

}  // namespace quarix
