/*
 * Wraps libzip in a writer, which queues files and produces the archive in one go, and a reader,
 * which lists the entries on opening and then tests or extracts them by index. Anade only queues;
 * compressing, encrypting and writing happen inside Cierra, where libzip calls back for progress
 * and cancel. Comprueba and Extrae both read through Lee, with descriptor -1 when the data is only
 * to be tested. LanzaCodigo turns library failures into EArchivoZip, whose kind lets callers
 * choose their message.
 */
#include "app/backup/archivo_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/db/charset.h"

namespace quarix::app {

namespace {

std::function<void(const std::string&)>& GanchoTrasEscribir() {
  static std::function<void(const std::string&)> g;
  return g;
}
std::function<bool(const std::string&)>& GanchoEscritura() {
  static std::function<bool(const std::string&)> g;
  return g;
}

// The library's failures in the user's language; a code not listed keeps
// the library's own text.
std::string TextoCodigo(int codigo) {
  switch (codigo) {
    case ZIP_ER_WRITE:
      return "error de escritura";
    case ZIP_ER_SEEK:
      return "error al situarse en el fichero";
    case ZIP_ER_READ:
      return "error de lectura";
    case ZIP_ER_OPEN:
      return "no se puede abrir el fichero";
    case ZIP_ER_TMPOPEN:
      return "no se puede crear el fichero temporal";
    case ZIP_ER_RENAME:
      return "no se puede renombrar el fichero temporal";
    case ZIP_ER_CLOSE:
      return "no se puede cerrar el fichero";
    case ZIP_ER_REMOVE:
      return "no se puede borrar el fichero";
    case ZIP_ER_NOENT:
      return "no existe el fichero";
    case ZIP_ER_EXISTS:
      return "el fichero ya existe";
    case ZIP_ER_NOZIP:
      return "no es un archivo ZIP";
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
      return "el archivo ZIP está dañado";
    case ZIP_ER_MEMORY:
      return "no hay memoria suficiente";
    case ZIP_ER_WRONGPASSWD:
      return "la clave no es correcta";
    case ZIP_ER_NOPASSWD:
      return "se necesita una clave";
    case ZIP_ER_CANCELLED:
      return "cancelado por el usuario";
    case ZIP_ER_EOF:
      return "final de fichero inesperado";
    case ZIP_ER_ZLIB:
      return "error al comprimir o descomprimir";
    case ZIP_ER_COMPNOTSUPP:
      return "método de compresión no admitido";
    case ZIP_ER_RDONLY:
      return "el archivo es de solo lectura";
    default:
      break;
  }
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  // Copied into a string before zip_error_fini, since the text belongs to the error object.
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

// Sorts library codes into the kinds callers act on. A missing and a wrong password both become
// ClaveIncorrecta; a code outside the lists, such as ZIP_ER_CRC, becomes Componente. The raw code
// travels along in each case.
[[noreturn]] void LanzaCodigo(int codigo, const std::string& donde) {
  if (codigo == ZIP_ER_WRONGPASSWD || codigo == ZIP_ER_NOPASSWD)
    throw EArchivoZip(TErrorZip::ClaveIncorrecta, donde + ": " + TextoCodigo(codigo), codigo);
  if (codigo == ZIP_ER_CANCELLED)
    throw EArchivoZip(TErrorZip::Cancelado, donde + ": " + TextoCodigo(codigo), codigo);
  if (codigo == ZIP_ER_READ || codigo == ZIP_ER_WRITE || codigo == ZIP_ER_OPEN ||
      codigo == ZIP_ER_TMPOPEN || codigo == ZIP_ER_RENAME || codigo == ZIP_ER_REMOVE)
    throw EArchivoZip(TErrorZip::EntradaSalida, donde + ": " + TextoCodigo(codigo), codigo);
  throw EArchivoZip(TErrorZip::Componente, donde + ": " + TextoCodigo(codigo), codigo);
}

[[noreturn]] void LanzaError(zip_error_t* e, const std::string& donde) {
  LanzaCodigo(zip_error_code_zip(e), donde);
}

// "/copias/a.zip" gives "/copias", "/a.zip" gives "/" and a bare "a.zip" gives ".", so the result
// is a folder that statvfs can be asked about.
std::string CarpetaDe(const std::string& ruta) {
  const std::size_t barra = ruta.find_last_of('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

// Whether a failed write was for want of room. The library does not always
// pass the system's ENOSPC on (a full disk may surface as a failed seek or
// temporary file), so a folder with less room than the archive's contents
// counts as full too.
bool SinSitio(int sys, const std::string& carpeta, std::uint64_t necesarios) {
  if (sys == ENOSPC || sys == EDQUOT) return true;
  struct statvfs vfs {};
  if (::statvfs(carpeta.c_str(), &vfs) != 0) return false;
  const std::uint64_t libres =
      static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
  return libres < necesarios;
}

bool EsControl(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

// Reaches both callbacks through libzip's void pointer. `progreso` points at the caller's object,
// and `actual` only moves forward, as the fraction grows during a write.
struct TEstadoEscritura {
  const TProgresoZip* progreso;
  std::vector<std::pair<double, std::string>> tramos;  // fraction where each entry ends
  std::size_t actual = 0;
};

void ProgresoEscritura(zip_t*, double fraccion, void* ud) {
  auto* st = static_cast<TEstadoEscritura*>(ud);
  // With entries ending at 0.75 and 1.0, a fraction of 0.75 still names the first and 0.8 moves on
  // to the second. The name is reported on each call, even when unchanged.
  if (st->progreso->entrada) {
    while (st->actual < st->tramos.size() && st->tramos[st->actual].first < fraccion) ++st->actual;
    if (st->actual < st->tramos.size()) st->progreso->entrada(st->tramos[st->actual].second);
  }
  if (st->progreso->progreso) st->progreso->progreso(static_cast<int>(fraccion * 100.0));
}

// A non-zero return makes zip_close stop with ZIP_ER_CANCELLED, which Cierra passes on as
// Cancelado.
int CancelaEscritura(zip_t*, void* ud) {
  auto* st = static_cast<TEstadoEscritura*>(ud);
  return st->progreso->cancelado && st->progreso->cancelado() ? 1 : 0;
}

}  // namespace

void SetGanchoTrasEscribirZip(std::function<void(const std::string&)> gancho) {
  GanchoTrasEscribir() = std::move(gancho);
}
void SetGanchoEscrituraExtraccion(std::function<bool(const std::string&)> gancho) {
  GanchoEscritura() = std::move(gancho);
}

// Rebuilds the name segment by segment, with both slashes as separators: "Backup\./x.DAT" becomes
// "Backup/x.DAT", and a folder loses its trailing slash. "a/../b" is refused at its second segment
// with "a" already in `relativa`, so the output counts only when the result is true.
bool RutaEntradaSegura(std::string_view nombre, std::string& relativa) {
  relativa.clear();
  if (nombre.empty() || nombre.front() == '/' || nombre.front() == '\\') return false;
  std::string_view resto = nombre;
  while (!resto.empty()) {
    std::size_t fin = resto.find_first_of("/\\");
    std::string_view seg = resto.substr(0, fin);
    resto = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return false;
    for (char ch : seg)
      if (EsControl(static_cast<unsigned char>(ch)) || ch == ':') return false;
    if (!relativa.empty()) relativa += '/';
    relativa += seg;
  }
  return !relativa.empty();
}

// ---------------------------------------------------------------- writing

TEscrituraZip::TEscrituraZip(const std::string& ruta) : ruta_(ruta) {
  int err = 0;
  za_ = zip_open(ruta.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za_) LanzaCodigo(err == ZIP_ER_OPEN ? ZIP_ER_OPEN : err, ruta);
}

TEscrituraZip::~TEscrituraZip() {
  if (za_) zip_discard(za_);
}

void TEscrituraZip::Anade(const std::string& entrada, const std::string& fichero,
                          TNivelCompresion nivel, const std::string& clave) {
  struct stat st {};
  // A missing file, a folder or a device is refused here, at the entry concerned, rather than in
  // the middle of Cierra.
  if (::stat(fichero.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EArchivoZip(TErrorZip::EntradaSalida, "No se puede leer el fichero " + fichero);
  zip_source_t* src = zip_source_file(za_, fichero.c_str(), 0, -1);
  if (!src) LanzaError(zip_get_error(za_), fichero);
  const zip_int64_t idx =
      zip_file_add(za_, entrada.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it must be freed
    // here.
    zip_source_free(src);
    LanzaError(zip_get_error(za_), entrada);
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(nivel)) != 0)
    LanzaError(zip_get_error(za_), entrada);
  if (!clave.empty() && zip_file_set_encryption(za_, i, ZIP_EM_TRAD_PKWARE, clave.c_str()) != 0)
    LanzaError(zip_get_error(za_), entrada);
  nombres_.push_back(entrada);
  bytes_ += static_cast<std::uint64_t>(st.st_size);
}

// Whether it succeeds or fails in zip_close, za_ is null afterwards, so neither Anade nor a second
// Cierra may follow and the destructor has nothing to discard.
void TEscrituraZip::Cierra(const TProgresoZip& progreso) {
  TEstadoEscritura estado{&progreso, {}, 0};
  // The library reports one fraction for the whole archive; the entry being
  // written is the one whose share of the bytes covers it.
  {
    std::vector<double> tamanos;
    double total = 0;
    for (zip_int64_t i = 0, n = zip_get_num_entries(za_, 0); i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      // An entry weighs its size plus one, so empty files get a share too: files of 299 and 99
      // bytes weigh 300 and 100 and end at 0.75 and 1.0. Without entries the total is zero, but
      // then the dividing loop below does not run.
      double t = 1;
      if (zip_stat_index(za_, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
          (st.valid & ZIP_STAT_SIZE))
        t += static_cast<double>(st.size);
      tamanos.push_back(t);
      total += t;
    }
    double acumulado = 0;
    for (std::size_t i = 0; i < tamanos.size() && i < nombres_.size(); ++i) {
      acumulado += tamanos[i];
      estado.tramos.emplace_back(acumulado / total, nombres_[i]);
    }
  }
  // `estado` may be a local because the archive is closed or discarded before this method returns.
  // The 0.01 spaces the progress calls about one percent apart.
  zip_register_progress_callback_with_state(za_, 0.01, ProgresoEscritura, nullptr, &estado);
  zip_register_cancel_callback_with_state(za_, CancelaEscritura, nullptr, &estado);
  if (zip_close(za_) != 0) {
    // A failed zip_close leaves the archive open, so both codes are read before zip_discard
    // destroys it together with its error.
    const int codigo = zip_error_code_zip(zip_get_error(za_));
    const int sys = zip_error_code_system(zip_get_error(za_));
    zip_discard(za_);
    za_ = nullptr;
    ::unlink(ruta_.c_str());
    // Cancelling is kept apart; otherwise stopping a write on a nearly full disk would be reported
    // as lack of room.
    if (codigo != ZIP_ER_CANCELLED && SinSitio(sys, CarpetaDe(ruta_), bytes_))
      throw EArchivoZip(TErrorZip::SinEspacio,
                        "No queda espacio en el disco de " + CarpetaDe(ruta_) + ".", codigo);
    LanzaCodigo(codigo, ruta_);
  }
  za_ = nullptr;
  if (GanchoTrasEscribir()) GanchoTrasEscribir()(ruta_);
}

// ---------------------------------------------------------------- reading

TLecturaZip::TLecturaZip(const std::string& ruta) : ruta_(ruta) {
  int err = 0;
  // ZIP_CHECKCONS adds stricter consistency checks, so an archive whose records disagree fails
  // here and not halfway through a restore.
  za_ = zip_open(ruta.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za_) LanzaCodigo(err, ruta);
  const zip_int64_t n = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // No entry is skipped, so a position in `entradas_` is also libzip's index; Lee uses one
    // number for both.
    const auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, idx, 0, &st) != 0) LanzaError(zip_get_error(za_), ruta);
    TEntradaZip e;
    e.nombre = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
    e.tamano = st.size;
    e.comprimido = st.comp_size;
    e.crc = st.crc;
    e.metodo = static_cast<std::uint16_t>(st.comp_method);
    e.cifrada = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    e.hora = st.mtime;
    e.carpeta = !e.nombre.empty() && (e.nombre.back() == '/' || e.nombre.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za_, idx, 0, &opsys, &attr) == 0) {
      e.sistema = opsys;
      e.atributos = attr;
      // On Unix entries the upper 16 bits hold the file mode: 0xA1FF0000 gives 0xA1FF, octal
      // 120777, whose type bits 120000 are S_IFLNK.
      if (opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK) e.enlace = true;
    }
    entradas_.push_back(std::move(e));
  }
}

TLecturaZip::~TLecturaZip() {
  if (za_) zip_discard(za_);
}

bool TLecturaZip::AlgunaCifrada() const noexcept {
  for (const auto& e : entradas_)
    if (e.cifrada) return true;
  return false;
}

// Both names get "/" as separator and are compared after conversion to code page 1252. When two
// entries differ only in case, the first one wins.
long TLecturaZip::Busca(std::string_view nombre) const {
  std::string buscado(nombre);
  for (char& c : buscado)
    if (c == '\\') c = '/';
  for (std::size_t i = 0; i < entradas_.size(); ++i) {
    std::string n = entradas_[i].nombre;
    for (char& c : n)
      if (c == '\\') c = '/';
    if (SameTextFold(Utf8ToCp1252(n), Utf8ToCp1252(buscado))) return static_cast<long>(i);
  }
  return -1;
}

// `hechos` belongs to the caller and runs on across calls: testing entries of 300 and 100 bytes
// with a total of 400 shows 75 after the first and 100 after the second. A zero total reports no
// percentage, which also avoids dividing by it.
void TLecturaZip::Lee(std::size_t indice, const std::string& clave, const TProgresoZip& progreso,
                      int fd, std::uint64_t& hechos, std::uint64_t total) {
  const TEntradaZip& e = entradas_.at(indice);
  if (e.enlace)
    throw EArchivoZip(TErrorZip::Incorrecto, "La entrada " + e.nombre + " es un enlace simbólico.");
  if (progreso.entrada) progreso.entrada(e.nombre);
  zip_file_t* zf =
      zip_fopen_index_encrypted(za_, indice, 0, clave.empty() ? nullptr : clave.c_str());
  if (!zf) LanzaError(zip_get_error(za_), e.nombre);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> cierre(zf, zip_fclose);
  std::vector<char> buf(1 << 16);
  std::uint64_t leidos = 0;
  for (;;) {
    if (progreso.cancelado && progreso.cancelado())
      throw EArchivoZip(TErrorZip::Cancelado, "Operación cancelada por el usuario.",
                        ZIP_ER_CANCELLED);
    // libzip compares the CRC when it reaches the end of the entry, so the loop has to read until
    // 0; a mismatch arrives as a negative count.
    const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) LanzaError(zip_file_get_error(zf), e.nombre);
    if (n == 0) break;
    leidos += static_cast<std::uint64_t>(n);
    // A crafted entry may inflate far past what it declares.
    if (leidos > e.tamano)
      throw EArchivoZip(TErrorZip::Desbordamiento,
                        "La entrada " + e.nombre + " contiene más datos de los que declara.");
    if (fd >= 0) {
      const char* p = buf.data();
      auto resto = static_cast<std::size_t>(n);
      // write may take only part of the block or be interrupted by a signal, hence the moving
      // pointer and the retry.
      while (resto > 0) {
        const ssize_t w = ::write(fd, p, resto);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
          throw EArchivoZip(errno == ENOSPC ? TErrorZip::SinEspacio : TErrorZip::EntradaSalida,
                            std::string("Error al escribir: ") + std::strerror(errno));
        p += w;
        resto -= static_cast<std::size_t>(w);
      }
    }
    hechos += static_cast<std::uint64_t>(n);
    if (progreso.progreso && total > 0) progreso.progreso(static_cast<int>(hechos * 100 / total));
  }
  // An entry that ends short is refused too, so a normal return means exactly `tamano` bytes were
  // read.
  if (leidos != e.tamano)
    throw EArchivoZip(TErrorZip::Componente, "La entrada " + e.nombre + " está incompleta.",
                      ZIP_ER_INCONS);
}

void TLecturaZip::Comprueba(const std::string& clave, const TProgresoZip& progreso,
                            const std::vector<std::size_t>& indices) {
  std::vector<std::size_t> lista = indices;
  if (lista.empty())
    for (std::size_t i = 0; i < entradas_.size(); ++i) lista.push_back(i);
  std::uint64_t total = 0, hechos = 0;
  // at() throws on an index outside the list before anything is read, which is why the next loop
  // can use plain [].
  for (auto i : lista) total += entradas_.at(i).tamano;
  for (auto i : lista)
    if (!entradas_[i].carpeta) Lee(i, clave, progreso, -1, hechos, total);
}

void TLecturaZip::Extrae(std::size_t indice, const std::string& destino, const std::string& clave,
                         const TProgresoZip& progreso) {
  const TEntradaZip& e = entradas_.at(indice);
  if (e.carpeta || e.enlace)
    throw EArchivoZip(TErrorZip::Incorrecto, "La entrada " + e.nombre + " no es un fichero.");
  if (GanchoEscritura() && !GanchoEscritura()(destino))
    throw EArchivoZip(TErrorZip::EntradaSalida, "Error al escribir " + destino);
  // Beside the destination, so the rename below stays on one file system and replaces an old file
  // in one step; until then the old file is untouched.
  const std::string temporal = destino + ".~zp";
  ::unlink(temporal.c_str());
  // A leftover has just been unlinked, so O_EXCL makes this fail if anything, a link included, has
  // taken the name meanwhile.
  const int fd =
      ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    throw EArchivoZip(TErrorZip::EntradaSalida,
                      "No se puede crear " + temporal + ": " + std::strerror(errno));
  std::uint64_t hechos = 0;
  try {
    Lee(indice, clave, progreso, fd, hechos, e.tamano);
    // The contents must reach the disk before the final name does; otherwise a crash could leave
    // `destino` naming an incomplete file.
    if (::fsync(fd) != 0)
      throw EArchivoZip(TErrorZip::EntradaSalida, "Error al escribir " + destino);
  } catch (...) {
    ::close(fd);
    ::unlink(temporal.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(temporal.c_str(), destino.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporal.c_str());
    throw EArchivoZip(TErrorZip::EntradaSalida,
                      "No se puede escribir " + destino + ": " + std::strerror(err));
  }
}

void TLecturaZip::CompruebaEspacio(const std::vector<std::size_t>& indices,
                                   const std::string& carpeta) const {
  std::uint64_t total = 0;
  for (auto i : indices) {
    const std::uint64_t t = entradas_.at(i).tamano;
    // Declared sizes may add up past 64 bits. Unsigned addition then wraps to a smaller number,
    // which is treated as more than the disk can hold.
    if (total + t < total)
      throw EArchivoZip(TErrorZip::SinEspacio, "No hay espacio suficiente en el disco.");
    total += t;
  }
  struct statvfs vfs {};
  if (::statvfs(carpeta.c_str(), &vfs) != 0)
    throw EArchivoZip(TErrorZip::EntradaSalida, "No se puede consultar el disco de " + carpeta);
  const unsigned __int128 libre = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
  if (static_cast<unsigned __int128>(total) > libre)
    throw EArchivoZip(TErrorZip::SinEspacio,
                      "No hay espacio suficiente en el disco para restaurar la copia.");
}

}  // namespace quarix::app
