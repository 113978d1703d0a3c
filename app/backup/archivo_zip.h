// The program's thin layer over the ZIP library: what the backup asks of an
// archive (deflate at a level, the traditional password encryption chosen per
// entry, the entry list, the CRC test, extraction, progress and cancel) and
// nothing else. Archives come from anywhere, so every entry name is checked
// before it becomes a path and no entry may write more than it declares.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace quarix::app {

enum class TErrorZip {
  Componente,       // the library's own code, in `codigo`
  ClaveIncorrecta,  // wrong or missing password
  EntradaSalida,    // reading or writing a file on disk
  Cancelado,
  Incorrecto,  // an entry this program will not extract
  SinEspacio,
  Desbordamiento,  // an entry inflating past its declared size
};

class EArchivoZip : public std::runtime_error {
 public:
  EArchivoZip(TErrorZip tipo, const std::string& texto, int codigo = 0)
      : std::runtime_error(texto), tipo_(tipo), codigo_(codigo) {}
  TErrorZip Tipo() const noexcept { return tipo_; }
  int Codigo() const noexcept { return codigo_; }

 private:
  TErrorZip tipo_;
  int codigo_;
};

// Deflate levels of the four choices of "Nivel de Compresión".
enum class TNivelCompresion : int { Maximo = 9, Alto = 6, Normal = 3, Bajo = 1 };

struct TEntradaZip {
  std::string nombre;  // as stored (UTF-8)
  std::uint64_t tamano = 0, comprimido = 0;
  std::uint32_t crc = 0;
  std::uint16_t metodo = 0;
  bool cifrada = false;
  bool enlace = false;   // a symbolic link
  bool carpeta = false;  // a name ending in "/"
  std::time_t hora = 0;
  std::uint8_t sistema = 0;
  std::uint32_t atributos = 0;
  std::uint16_t version = 0, versionNecesaria = 0;
};

struct TProgresoZip {
  std::function<void(int porcentaje)> progreso;
  std::function<void(const std::string& entrada)> entrada;
  std::function<bool()> cancelado;  // true stops the operation at once
};

// The relative path an entry name may be extracted to, "/" separated, or
// false: absolute, a drive or device prefix, a ".." segment, a control
// character or nothing left after "." segments.
bool RutaEntradaSegura(std::string_view nombre, std::string& relativa);

class TEscrituraZip {
 public:
  explicit TEscrituraZip(const std::string& ruta);  // creates or empties it
  ~TEscrituraZip();
  TEscrituraZip(const TEscrituraZip&) = delete;
  TEscrituraZip& operator=(const TEscrituraZip&) = delete;

  // The file is read when the archive is closed. An empty key stores the
  // entry unencrypted.
  void Anade(const std::string& entrada, const std::string& fichero, TNivelCompresion nivel,
             const std::string& clave = {});
  // Writes the archive; on failure or cancel nothing is left at the path.
  void Cierra(const TProgresoZip& progreso = {});

 private:
  zip* za_ = nullptr;
  std::string ruta_;
  std::vector<std::string> nombres_;
  // What the entries hold on disk, against which a failed write is told a
  // full disk.
  std::uint64_t bytes_ = 0;
};

class TLecturaZip {
 public:
  explicit TLecturaZip(const std::string& ruta);
  ~TLecturaZip();
  TLecturaZip(const TLecturaZip&) = delete;
  TLecturaZip& operator=(const TLecturaZip&) = delete;

  const std::vector<TEntradaZip>& Entradas() const noexcept { return entradas_; }
  bool AlgunaCifrada() const noexcept;
  // Index of the entry whose name (read with "\" as "/") equals `nombre`
  // regardless of case; -1 when none.
  long Busca(std::string_view nombre) const;

  // Reads every entry listed (all when empty) and checks its CRC.
  void Comprueba(const std::string& clave, const TProgresoZip& progreso = {},
                 const std::vector<std::size_t>& indices = {});
  // Writes the entry to `destino` through a temporary file beside it, never
  // following a symbolic link; the entry must be a plain file.
  void Extrae(std::size_t indice, const std::string& destino, const std::string& clave,
              const TProgresoZip& progreso = {});
  // Sum of the declared sizes of the entries, checked against the free space
  // of the file system that holds `carpeta`.
  void CompruebaEspacio(const std::vector<std::size_t>& indices, const std::string& carpeta) const;

 private:
  void Lee(std::size_t indice, const std::string& clave, const TProgresoZip& progreso, int fd,
           std::uint64_t& hechos, std::uint64_t total);
  zip* za_ = nullptr;
  std::string ruta_;
  std::vector<TEntradaZip> entradas_;
};

// Test hooks: called with the archive's path after it is written (to damage
// it), and before each file written by an extraction (false fails it).
void SetGanchoTrasEscribirZip(std::function<void(const std::string&)> gancho);
void SetGanchoEscrituraExtraccion(std::function<bool(const std::string&)> gancho);

}  // namespace quarix::app
