// The agenda: one page per day (several may share a date) with sixteen
// hourly tasks, comments in rich text and a reminder switch. The window
// opens on today's page when there is one.
#pragma once

#include "app/books/common/form_libro.h"
#include "platform/db/data_source.h"

class QCalendarWidget;
class QLabel;

namespace quarix {
class TDBGrid;
class TDBRichEdit;
class TDBText;
}  // namespace quarix

namespace quarix::app {

class TFormAgenda : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormAgenda(QWidget* padre = nullptr);
  ~TFormAgenda() override;

  db::TDataSet* TablaPrincipal() const override;
  TDBGrid* Rejilla() const { return rejilla_; }
  TDBRichEdit* Comentarios() const { return comentarios_; }
  QCalendarWidget* Calendario() const { return calendario_; }
  QLabel* EstadoAviso() const { return aviso_; }
  TDBText* Tarea(int k) const { return tareas_[k - 1]; }

  // The reminder state and the calendar of the current page.
  void MuestraAviso();
  void BtnImprimir() { Imprimir(); }

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;
  bool CloseQuery() override;

 private:
  void Edita();

  db::TDataSource dsAviso_;
  TDBGrid* rejilla_;
  TDBText* tareas_[16] = {};
  QCalendarWidget* calendario_;
  TDBRichEdit* comentarios_;
  QLabel* alarma_;
  QLabel* aviso_;
};

}  // namespace quarix::app
