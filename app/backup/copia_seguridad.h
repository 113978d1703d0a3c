// Backup and restore of company-years, without windows: what the backup
// dialog and the automatic copy run once the user has chosen. Both work
// while a guard of exclusive access holds the system tables (so no other
// instance can start) and read and write the guarded tables through it.
// Nothing half done is left: a backup is written beside its destination,
// tested, and only then renamed and registered; a restore fills a folder
// beside each year and swaps it in only when every entry has been read back
// with its CRC.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/backup/archivo_zip.h"
#include "app/backup/indice/indice_copia.h"

namespace quarix::app {

class TExclusividad;

inline constexpr const char* kCopiaIncorrecta =
    "Error: El fichero seleccionado no contiene copia de seguridad, o es incorrecta.";

// A failure already worded for the user.
class ECopiaSeguridad : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOpcionesCopia {
  std::string ruta;  // the archive as the user will find it
  TNivelCompresion nivel = TNivelCompresion::Normal;
  std::string clave;  // empty: not encrypted
  bool automatica = false;
  TProgresoZip progreso;
};

// The copy of the chosen company-years into `op.ruta`, then its test, then
// its tracking rows and the last-copy date. Companies missing from Empresas
// are named in `avisos` and their years still copied. Raises EArchivoZip or
// ECopiaSeguridad; then nothing is at `op.ruta` that was not there before.
void RealizaCopia(TExclusividad& guarda, const TIndiceCopia& seleccion, const TOpcionesCopia& op,
                  std::vector<std::string>* avisos = nullptr);

// Removes what an interrupted copy to `ruta` left beside it: "<name>.~tmp"
// and the archive library's "<name>.~tmp.XXXXXX". Nothing else is touched.
void BarreRestosCopia(const std::string& ruta);

// An archive chosen for restore: its entries are all checked and its index
// extracted into <root>/Backup when it is opened.
class TCopiaRestaurar {
 public:
  explicit TCopiaRestaurar(const std::string& ruta);  // ECopiaSeguridad(kCopiaIncorrecta)
  const TIndiceCopia& Indice() const noexcept { return indice_; }
  bool Cifrada() const noexcept { return zip_->AlgunaCifrada(); }
  TLecturaZip& Zip() noexcept { return *zip_; }

  // Restores the marked years in order. Every year overwritten must be free
  // of other users (held until it is swapped). On failure the years already
  // swapped stay restored, the rest as they were, and the error says which.
  void Restaura(TExclusividad& guarda, const TIndiceCopia& marcados, const std::string& clave,
                const TProgresoZip& progreso = {}, std::vector<std::string>* avisos = nullptr);
  // One entry with its stored path into the data root (no rows added).
  void RestauraEntrada(std::size_t indice, const std::string& clave);

 private:
  std::unique_ptr<TLecturaZip> zip_;
  TIndiceCopia indice_;
  std::vector<std::string> relativas_;  // checked path of each entry
};

// The folder of the newest copy in the tracking list whose folder still
// exists, or empty: where the user looks for an archive to restore.
std::string CarpetaUltimaCopia();

// The user-facing text of an archive failure during a restore.
std::string MensajeErrorRestauracion(const EArchivoZip& e);

}  // namespace quarix::app
