// The connection of the remote-connection window: a session of its own on
// a database server of the engine, the server's database that bears the
// name of the program's data root, and its table Diario. It shows nothing
// itself; a failure comes back as a Spanish text for the window to show.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

// One row of the list of servers (table Remoto).
struct TServidorRemoto {
  std::string IP;
  std::int32_t Puerto = 0;
  std::string Usuario;
  std::string Password;
};

class TConexionRemota {
 public:
  TConexionRemota();
  ~TConexionRemota();
  TConexionRemota(const TConexionRemota&) = delete;
  TConexionRemota& operator=(const TConexionRemota&) = delete;

  // The current row of the list; false when the list is closed or empty.
  static bool LeeServidor(db::TDataSet& remoto, TServidorRemoto& servidor);

  // Closes what was open, connects to the server and opens Diario of the
  // server's database named as `carpetaDatos`. Empty on success; otherwise
  // what went wrong, in Spanish, with everything left closed.
  std::string Conecta(const TServidorRemoto& servidor, const std::string& carpetaDatos);
  void Desconecta();

  TQuarixSession& Sesion() { return sesion_; }
  TQuarixDatabase& Base() { return base_; }
  TQuarixTable& Diario() { return diario_; }

 private:
  TQuarixSession sesion_;
  TQuarixDatabase base_;
  TQuarixTable diario_;
};

}  // namespace quarix::app
