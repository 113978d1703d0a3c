// The editor of one client or supplier, on the shared client row in insert
// or edit state. The code is typed as its five digits (the type's prefix is
// added on storing); a client is offered the VAT classes of issued invoices
// and income concepts, a supplier those of received invoices and expense
// concepts. Opened to add, it stays open after each stored row for the
// next one.
#pragma once

#include <memory>

#include "app/books/common/form_edicion.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/controls/refused_key_hint.h"

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace quarix {
class TDBEdit;
class TDBLookupCombo;
class TDBRadioGroup;
class TDBRichEdit;
class TEdit;
}  // namespace quarix

namespace quarix::app {

class TFormEditClientes : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditClientes(QWidget* padre = nullptr);
  ~TFormEditClientes() override;

  TEdit* Codigo() const { return codigo_; }
  TDBEdit* Nombre() const { return nombre_; }
  QLabel* AvisoCaracteres() const { return avisoCaracteres_; }
  TDBEdit* NIF() const { return nif_; }
  // The hint of a key the NIF refused.
  QLabel* AvisoNIF() const { return avisoNIF_; }
  TDBRadioGroup* Tipo() const { return tipo_; }
  TDBLookupCombo* Concepto() const { return concepto_; }
  TDBLookupCombo* ClaseIVA() const { return claseIVA_; }
  QLabel* EtiquetaConcepto() const { return etiquetaConcepto_; }
  QTabWidget* Paginas() const { return paginas_; }
  // The concepts the default-concept list offers.
  db::TDataSet& ConceptosOfrecidos() { return *conceptos_; }

 protected:
  void showEvent(QShowEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  bool AnadeOtro() const override { return Alta(); }
  void AntesDeGrabar() override;
  void GrabacionFallida() override;
  void TrasAnadirOtro() override;

 private:
  // The window is built one row and page at a time, in the order they
  // stand.
  TDBEdit* CreaEdit(QWidget* padre, const char* nombre, const char* campo, bool aeat);
  void CreaFilaCodigo(QVBoxLayout* lay);
  void CreaPaginaDatos();
  void CreaPaginaObservaciones();
  void CreaBotones(QVBoxLayout* lay);
  void AnadeComprobaciones();

  std::string TipoFila() const;
  // The VAT classes and concepts of the type, the proposed code when adding
  // and the label of the default concept.
  void ReglaTipo(const std::string& tipo);
  void SalidaCodigo();
  void SalidaNIF();
  void MuestraAvisoCaracteres();
  bool Editando() const;

  QTabWidget* paginas_;
  TEdit* codigo_;
  TDBEdit* nombre_;
  TDBEdit* nif_;
  TDBRadioGroup* tipo_;
  TDBLookupCombo* concepto_;
  TDBLookupCombo* claseIVA_;
  QLabel* etiquetaConcepto_;
  TRefusedKeyHint* avisoCaracteres_;
  TRefusedKeyHint* avisoNIF_ = nullptr;
  TDBRichEdit* observaciones_;
  QWidget* cancelar_;
  std::unique_ptr<TQuarixTable> conceptos_;
  db::TDataSource dsConceptos_;
};

}  // namespace quarix::app
