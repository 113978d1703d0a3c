// The import of a year's tables into a new year, a part of the data module.
#include <filesystem>
#include <random>
#include <system_error>

#include "app/data/acceso_exclusivo.h"
#include "app/data/tdm.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

void Aviso(const std::string& texto) {
  MessageDlg(QStringLiteral("Atención:"), QString::fromStdString(texto), TMsgDlgType::mtWarning,
             mbOK);
}

// Both paths are resolved first and then compared component by component, so with padre
// /d/Empresas the folder /d/Empresas2 fails, which a comparison of text prefixes would accept, and
// ".." cannot lead out. The folder padre itself does not count as inside.
bool Dentro(const fs::path& padre, const fs::path& hijo) {
  const fs::path p = fs::weakly_canonical(padre), h = fs::weakly_canonical(hijo);
  auto pi = p.begin(), hi = h.begin();
  for (; pi != p.end(); ++pi, ++hi)
    if (hi == h.end() || *pi != *hi) return false;
  return hi != h.end();
}

// The file of the table with that extension in the folder, found whatever
// the case of its name; empty when there is none.
fs::path FicheroDe(const fs::path& carpeta, const std::string& tabla, const std::string& ext) {
  std::error_code ec;
  const std::string buscado = UpperCase(tabla + ext);
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (e.is_regular_file() && UpperCase(e.path().filename().string()) == buscado) return e.path();
  return {};
}

// The temporary lies in the destination folder, so the rename that puts it in place never crosses
// a file system.
struct TCopiaPendiente {
  fs::path temporal, destino;
};

}  // namespace

// Works in a fixed order: check the folders, close the open company, read the closing stock,
// replace the tables one by one, write the opening stock, reopen. A false return has already shown
// its message, and tables finished before the failure keep their new files.
bool TDM::ImportaDatos(const std::string& origen, const std::string& destino, bool clientes,
                       bool bienes, bool existencias, bool conceptos) {
  const fs::path empresas = fs::path(RutaDatos) / "Empresas";
  std::error_code ec;
  // Checked before the company is closed, so a refusal here has nothing to reopen.
  if (!Dentro(empresas, origen) || !Dentro(empresas, destino) ||
      fs::equivalent(origen, destino, ec) || !fs::is_directory(origen, ec) ||
      !fs::is_directory(destino, ec)) {
    Aviso("Error: las carpetas de origen y destino de la importación no son válidas.");
    return false;
  }
  const bool abierta = EmpresaAbierta;
  const std::string empresaAbierta = EmpresaActiva, ejercicioAbierto = EjercicioActivo;
  CierraEmpresa();
  // Each return after CierraEmpresa has to call this, or the user is left without the company that
  // was open; it does nothing when none was.
  const auto reabre = [&] {
    if (abierta) AbreEmpresa(empresaAbierta, ejercicioAbierto);
  };

  // Read before any file is touched, so a failure here leaves the destination as it was. An empty
  // table or a null Finales counts as 0.
  double finales = 0;
  if (existencias) {
    try {
      TQuarixTable stock;
      stock.SetDatabaseName(origen);
      stock.SetTableName("Existencias");
      stock.Open();
      stock.First();
      db::TField* f = stock.FieldByName("Finales");
      finales = stock.IsEmpty() || f->IsNull() ? 0.0 : f->AsFloat();
      stock.Close();
    } catch (const std::exception& e) {
      Aviso(std::string("Error: no se han podido leer las existencias de origen. ") + e.what());
      reabre();
      return false;
    }
  }

  std::vector<std::string> tablas;
  if (clientes) tablas.push_back("Clientes");
  if (bienes) {
    tablas.push_back("Bienes");
    tablas.push_back("Amortizaciones");
  }
  if (conceptos) tablas.push_back("Conceptos");

  bool ok = true;
  {
    // Lives until this block closes, so it is gone before the destination's Existencias is opened
    // below.
    TExclusividad guarda;
    if (!tablas.empty() && EjercicioEnUso(origen, &guarda)) {
      Aviso("El ejercicio de origen está siendo utilizado por otro usuario. Inténtelo más tarde.");
      reabre();
      return false;
    }
    std::mt19937 rnd{std::random_device{}()};
    for (const std::string& tabla : tablas) {
      // Every file of one table is copied before any replaces the old one.
      std::vector<TCopiaPendiente> copias;
      std::vector<fs::path> sobrantes;
      for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        const fs::path o = FicheroDe(origen, tabla, ext);
        fs::path d = FicheroDe(destino, tabla, ext);
        // A file the source lacks must not survive in the destination: an old .BLB would otherwise
        // stay beside a new .DAT it does not belong to.
        if (o.empty()) {
          if (!d.empty()) sobrantes.push_back(d);
          continue;
        }
        // An existing file keeps its own spelling: CLIENTES.DAT replaces clientes.dat instead of
        // landing beside it where names are case-sensitive.
        if (d.empty()) d = fs::path(destino) / o.filename();
        const fs::path t =
            fs::path(destino) / ("." + o.filename().string() + ".nuevo" + std::to_string(rnd()));
        // Listed before the copy starts, so the clean-up below also removes a temporary left half
        // written.
        copias.push_back({t, d});
        if (!CopiaFicheroDeDatos(o.string(), t.string())) {
          Aviso("Error: no se ha podido copiar el fichero " + o.string());
          ok = false;
          break;
        }
      }
      if (ok) {
        for (const TCopiaPendiente& c : copias) {
          fs::rename(c.temporal, c.destino, ec);
          if (ec) {
            Aviso("Error: no se ha podido copiar el fichero " + c.destino.string());
            ok = false;
            break;
          }
        }
        for (const fs::path& s : sobrantes) fs::remove(s, ec);
      }
      // A renamed temporary no longer exists and removing a missing file is no error, so one loop
      // serves success and failure alike.
      for (const TCopiaPendiente& c : copias) fs::remove(c.temporal, ec);
      if (!ok) break;
    }
  }

  // Existencias is not copied; one figure crosses over. Finales of 1250.5 in the source becomes
  // Iniciales of 1250.5 in the destination's first row, which is added if the table is empty.
  if (ok && existencias) {
    try {
      TQuarixTable stock;
      stock.SetDatabaseName(destino);
      stock.SetTableName("Existencias");
      stock.Open();
      stock.First();
      if (stock.IsEmpty())
        stock.Append();
      else
        stock.Edit();
      stock.FieldByName("Iniciales")->SetAsFloat(finales);
      stock.Post();
      stock.Close();
    } catch (const std::exception& e) {
      Aviso(std::string("Error: no se han podido grabar las existencias iniciales. ") + e.what());
      ok = false;
    }
  }
  reabre();
  return ok;
}

}  // namespace quarix::app
