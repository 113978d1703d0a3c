#include "app/taxes/mod347/grabacion_mod347.h"

#include <QString>
#include <filesystem>
#include <system_error>

#include "app/data/centimos.h"
#include "app/data/funciones_aeat.h"
#include "app/data/funciones_identidad.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/nif_declarante.h"
#include "engine/components/disk_files.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace fs = std::filesystem;

namespace {

// The declared party's NIF field, in every design.
constexpr int kAnchoNIF347 = 9;

// The disk path of a UTF-8 file name, found whatever its letter case.
std::string EnDisco(const std::string& fichero) { return SystemPath(Utf8ToCp1252(fichero)); }

}  // namespace

TDeclaracion347 LeeDeclaracion347(TQuarixTable& mod347) {
  TDeclaracion347 r;
  mod347.DisableControls();
  try {
    for (mod347.First(); !mod347.Eof(); mod347.Next()) {
      TDeclarado347 d;
      d.NIF = mod347.FieldByName("NIF")->AsString();
      d.Nombre = mod347.FieldByName("NOMBRE")->AsString();
      d.CodPost = mod347.FieldByName("CODPOST")->AsString();
      d.Clave = mod347.FieldByName("CLAVE")->AsString();
      d.Importe = mod347.FieldByName("IMPORTE")->AsFloat();
      for (int q = 0; q < 4; ++q)
        d.T[q] = mod347.FieldByName("T" + std::to_string(q + 1))->AsFloat();
      if (d.Nombre.empty() && d.NIF.empty())
        r.CodigosSinCliente.push_back(mod347.FieldByName("CODIGO")->AsString());
      r.Declarados.push_back(std::move(d));
    }
  } catch (...) {
    mod347.EnableControls();
    throw;
  }
  mod347.EnableControls();
  return r;
}

TGrabacionMod347::TGrabacionMod347(TEmpresaMod347 empresa, std::string ano,
                                   TDeclaracion347 declaracion, std::string moneda)
    : empresa_(std::move(empresa)),
      ano_(std::move(ano)),
      declaracion_(std::move(declaracion)),
      moneda_(std::move(moneda)),
      diseno_(DisenoMod347(ano_)) {}

double TGrabacionMod347::Total() const {
  // Summed in cents, as the amounts were computed.
  TCentimos c = 0;
  for (const TDeclarado347& d : declaracion_.Declarados) c += Centimos(d.Importe, moneda_);
  return moneda_ == "PTA" ? static_cast<double>(c) : static_cast<double>(c) / 100.0;
}

std::string TGrabacionMod347::Impedimento() const {
  if (declaracion_.Declarados.empty()) return "No se ha localizado ningún dato a declarar";
  if (diseno_ == TDiseno347::Anterior2008 && ano_ < "2006" && Personas() > 25)
    return "La presentación en soporte papel sólo admite 25 declarados";
  if (const std::string falta = FaltaNIFDeclarante(empresa_.Nombre, empresa_.NIF); !falta.empty())
    return falta;
  if (!declaracion_.CodigosSinCliente.empty()) {
    std::string codigos;
    for (const std::string& c : declaracion_.CodigosSinCliente)
      codigos += (codigos.empty() ? "" : ", ") + c;
    return "No existe en Clientes y Proveedores el código: " + codigos;
  }
  // A declared party without NIF would go out as blanks, which the agency
  // rejects: the user completes them first.
  std::string sinNIF;
  for (const TDeclarado347& d : declaracion_.Declarados)
    if (FiltraNIFAEAT(d.NIF).empty()) sinNIF += (sinNIF.empty() ? "" : ", ") + d.Nombre;
  if (!sinNIF.empty())
    return "No tienen N.I.F. en Clientes y Proveedores: " + sinNIF +
           ". Indíquelo antes de generar el modelo oficial.";
  // Nor does it take a Spanish number whose check character is wrong; and a
  // number longer than the record's field (a foreign one, which the Spanish
  // rule does not judge) would go out cut, as someone else's. All are named
  // at once, the wrong Spanish ones first.
  std::string incorrectos;
  for (const TDeclarado347& d : declaracion_.Declarados)
    if (const std::string aviso = NIFIncorrecto(d.NIF, "de " + d.Nombre); !aviso.empty())
      incorrectos += aviso + "\n";
  for (const TDeclarado347& d : declaracion_.Declarados)
    if (const std::string noCabe = NIFNoCabe(d.NIF, kAnchoNIF347, "de " + d.Nombre);
        !noCabe.empty())
      incorrectos += noCabe + ".\n";
  if (!incorrectos.empty())
    return incorrectos +
           "La A.E.A.T. no admite el modelo con ellos: corríjalos en Clientes y Proveedores "
           "antes de generar el modelo oficial.";
  if (!NumeroCalleMod347(empresa_.Numero)) return MensajeNumeroCalleMod347(empresa_.Numero);
  return "";
}

TResultadoAEAT TGrabacionMod347::Escribe(const std::string& fichero, const std::string& adicional,
                                         TDateTime presentacion) const {
  const std::string destino = EnDisco(fichero), destinoAdicional = EnDisco(adicional);
  const std::string nuevo = destino + ".nuevo", nuevoAdicional = destinoAdicional + ".nuevo";
  std::error_code ec;
  const auto limpia = [&] {
    fs::remove(nuevo, ec);
    fs::remove(nuevoAdicional, ec);
  };
  // A wrong Spanish number is named before a foreign one that does not fit,
  // wherever their rows stand, as the list of what stops the writing does.
  for (const TDeclarado347& d : declaracion_.Declarados)
    if (const std::string aviso = NIFNoAdmitido(d.NIF); !aviso.empty())
      return TResultadoAEAT::Rechazo(aviso);
  const int numero = NumeroCalleMod347(empresa_.Numero).value_or(0);
  TEscritorAEAT declaracion(nuevo);
  TResultadoAEAT escrita = declaracion.Escribe([&](TEscritorAEAT& w) {
    // An amount too large to count is reported by the writer as any other.
    Genera347Declarante(w, diseno_, empresa_, ano_, Personas(), Total());
    Empieza347Declarados(w, diseno_);
    bool primero = true;
    for (const TDeclarado347& d : declaracion_.Declarados) {
      if (!primero) w.Siguiente();
      primero = false;
      Rellena347Declarado(w, diseno_, empresa_, ano_, d);
    }
    w.Graba();
  });
  if (!escrita) {
    limpia();
    return escrita;
  }
  TEscritorAEAT registroAdicional(nuevoAdicional);
  TResultadoAEAT adicionalEscrito = registroAdicional.Escribe(
      [&](TEscritorAEAT& w) { Genera347Adicional(w, empresa_, ano_, numero, presentacion); });
  if (!adicionalEscrito) {
    limpia();
    return adicionalEscrito;
  }
  fs::rename(nuevo, destino, ec);
  if (!ec) fs::rename(nuevoAdicional, destinoAdicional, ec);
  if (ec) {
    limpia();
    return TResultadoAEAT::Rechazo("No se puede grabar el fichero " + fichero + ": " +
                                   ec.message());
  }
  return TResultadoAEAT::Hecho();
}

}  // namespace quarix::app
