// Whether this instance can work alone on the data: on the system database
// and the open company-year (before reorganisation, backup, restore and year
// deletion), or on one company-year folder. What a test proved is kept until
// the caller's operation ends: the guard holds every table open exclusively,
// so no other instance can open one between the test and the operation.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TExclusividad {
 public:
  TExclusividad() = default;
  ~TExclusividad();
  TExclusividad(const TExclusividad&) = delete;
  TExclusividad& operator=(const TExclusividad&) = delete;

  bool Retenida() const noexcept { return !tablas_.empty(); }
  // The held tables, open exclusively: work that needs the guarded data
  // (backup, restore) goes through them while the data module is closed.
  const std::vector<std::unique_ptr<TQuarixTable>>& Tablas() const noexcept { return tablas_; }
  // Closes the held tables and reopens what the data module had open.
  void Libera();

 private:
  friend bool AccesoExclusivo(TExclusividad*);
  friend bool EjercicioEnUso(const std::string&, TExclusividad*);
  std::vector<std::unique_ptr<TQuarixTable>> tablas_;
  bool reabreSistema_ = false;
  bool reabreEmpresa_ = false;
  std::string empresa_, ejercicio_;
};

// True when every table of the system database and of the open company-year
// could be opened exclusively; the data module's databases are closed while
// `guarda` holds them and reopened when it is released (at once without a
// guard). On False both are open again as before.
bool AccesoExclusivo(TExclusividad* guarda = nullptr);
// True when another instance holds a table of the company-year folder open.
// On False `guarda`, when given, keeps the folder's tables.
bool EjercicioEnUso(const std::string& carpeta, TExclusividad* guarda = nullptr);

}  // namespace quarix::app
