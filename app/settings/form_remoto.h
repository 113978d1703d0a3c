// The connection to a database server of the engine. Reached only from a
// hidden menu entry; until remote sessions exist, connecting says so.
#pragma once

#include <memory>

#include "platform/ui/form.h"

namespace quarix {
class TDBGrid;
class TQuarixTable;
namespace db {
class TDataSource;
}
}  // namespace quarix

namespace quarix::app {

class TFormRemoto : public TForm {
  Q_OBJECT

 public:
  explicit TFormRemoto(QWidget* parent = nullptr);
  ~TFormRemoto() override;

  void ConectarClick();
  // Opens the list of servers, the table Remoto of the system folder.
  void Button1Click();

 private:
  std::unique_ptr<TQuarixTable> remoto_;
  std::unique_ptr<db::TDataSource> fuente_;
  TDBGrid* grid_;
};

}  // namespace quarix::app
