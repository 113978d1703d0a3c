// What the dialogs of the quarterly returns (models 300, 303, 130 and 115)
// share: the open year, the quarter and its name, the official box with
// the presentation date, and the buttons that either preview the model's
// facsimile or follow the official path (date, NIF, the data dialog, the
// record written into the work file, then the agency's print program or a
// copy saved for presentation). A model's dialog keeps its figures, its
// record and its facsimile, given through the hooks below. Beside it, the
// showing side of the presentation path (app/taxes/common/presentacion_aeat.h)
// that every return's dialog uses.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/taxes/common/presentacion_aeat.h"
#include "platform/db/date_time.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quarix {
class TDatePicker;
}

namespace quarix::app {

class TEscritorAEAT;
class TFormDatosAEAT;
struct TResultadoAEAT;

class TDlgTrimestral : public TForm {
  Q_OBJECT

 public:
  TDlgTrimestral(const QString& clase, const QString& nombre, const std::string& modelo,
                 QWidget* padre);
  ~TDlgTrimestral() override;

  QComboBox* ComboEjercicio = nullptr;
  QSpinBox* EditTrimestre = nullptr;
  QLabel* LabelTrimestre = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFecha = nullptr;
  QPushButton* BtnGrabar = nullptr;
  QPushButton* BtnCancelar = nullptr;

  // The print button: the facsimile previewed, or the official path that
  // ends in the agency's print program (or the model's own presentation).
  void Acepta();
  // The same official path ending in a copy saved for presentation.
  void BtnGrabarClick();
  // The proposed presentation name of the quarter.
  virtual std::string NombrePresentacion() const = 0;

 protected:
  // How the standard window of a quarterly return is laid out: the header
  // band, a form of the year, the quarter, the official box and the date,
  // and a row of buttons.
  struct TDiseno {
    QString titulo = {};            // the window's caption
    QString cabecera = {};          // the header band's text
    QString nombreImprimir = {};    // "BtnImprimir" or "BtnAceptar"
    QString ayudaOficial = {};      // the official box's tooltip, if any
    bool margenes = true;           // the form and the buttons inset from the edges
    bool casillaAncha = false;      // the official box across the label column
    bool grabarPrimero = false;     // "Grabar" left of "Imprimir"
    bool iconos = true;             // the buttons' glyphs
    bool grabarSinOficial = false;  // "Grabar" enabled without the official box
  };
  // Builds and wires the standard window; answers the print button.
  QPushButton* Construye(const TDiseno& diseno);
  // For a window laid out on its own: the year and quarter controls in
  // `padreTrimestre`, the official box and the date in `padreOficial`, in
  // that order of tabbing, left for the caller to place.
  void CreaControles(QWidget* padreTrimestre, QWidget* padreOficial);
  // The buttons "Imprimir", "Grabar" and "Cancelar" (or "Grabar" first)
  // right-aligned in `fila`, made in the order they are tabbed through;
  // answers the print button.
  QPushButton* CreaBotones(QWidget* padre, QHBoxLayout* fila, const QString& nombreImprimir,
                           bool iconos, bool grabarPrimero);
  // Ties the controls to the dialog and shows the first quarter's state.
  void Conecta();

  // The quarter chosen, or 0 when there is none.
  int Trimestre() const;
  // The presentation name of `trimestre` in `carpeta`, with the open year
  // and the open company's NIF.
  std::string NombreModelo(const std::string& carpeta, int trimestre) const;
  // Saves the written record under a name the user confirms.
  bool GrabaAEAT();

  // The facsimile of the quarter, laid out and previewed.
  virtual void ImprimeBorrador(int trimestre) = 0;
  // The figures the data dialog starts from; false (after the reason is
  // shown) keeps the dialog open.
  virtual bool PreparaOficial(int trimestre) = 0;
  // The sign (1, 0 or -1) and amount of the result the data dialog offers.
  virtual int SignoResultado() const = 0;
  virtual double ResultadoModelo() const = 0;
  // Whatever the model says differently in the data dialog.
  virtual void AjustaDatosAEAT(TFormDatosAEAT&) {}
  // The record written into the work file with what the data dialog took;
  // false (after the reason is shown) keeps the dialog open.
  virtual bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre,
                               TDateTime presentacion) = 0;
  // What follows a written record that is not saved: the agency's print
  // program, unless the model presents it otherwise.
  virtual bool PresentaRegistro();
  // How a click that went through closes the dialog.
  virtual void Termina(TModalResult resultado);

  // The quarter's name and end date; the date shown with the official box.
  void EditTrimestreChange();
  void CheckBoxAEATClick();

  // The result a finished official path leaves.
  TModalResult resultadoOficial_ = mrOk;

 private:
  // The quarter's preview or official path, once the quarter is known.
  void AceptaTrimestre(int q, bool grabar);
  std::string modelo_;
  bool grabar_ = false;
  bool grabarSinOficial_ = false;
};

// The notice shown over `parent` when it has a text ("Atención:" for a
// warning or an error, "Información:" for the rest); answers whether the
// step went through.
bool MuestraAvisoAEAT(const TAvisoAEAT& aviso, QWidget* parent);

// Shows why a record file was not written; answers whether it was.
bool MuestraResultadoAEAT(const TResultadoAEAT& resultado, QWidget* parent);

// Shows why the open company cannot declare (it has no NIF) and answers
// false; true when it has one.
bool CompruebaNIFEmpresa(QWidget* parent);

// The presentation date as typed; after "Fecha vacía o incorrecta", with
// the focus on the picker, nothing when it is no date.
std::optional<TDateTime> FechaPresentacion(TDatePicker* fecha, QWidget* parent);

// Asks for the presentation name (TFormBOE, proposing `propuesto`), copies
// the work file there and confirms it. False when the name was refused or
// the copy failed (after its message), so that the return's dialog stays
// open; true when the copy was saved or the user cancelled the name.
bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent = nullptr);

// Writes the work file of the open year through `escribe` and then saves
// its presentation copy. A record that could not be written leaves no work
// file, shows why, asks for no name, copies nothing and confirms nothing.
bool GrabaModeloAEAT(const std::function<void(TEscritorAEAT&)>& escribe, const std::string& modelo,
                     const std::string& propuesto, QWidget* parent = nullptr);

}  // namespace quarix::app
