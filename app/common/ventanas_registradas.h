// How the main window talks to windows that other folders register by class
// name (platform/ui/form_registry.h): it creates them by name and, for the
// few it must prepare or drive, asks with dynamic_cast for one of these
// small interfaces, so that neither side needs the other's header and a
// window that does not answer is seen in the code, not lost in a misspelt
// name.
#pragma once

#include <QString>

namespace quarix::app {

// Property (bool) of an editor opened to add a row: the one left by name,
// since any editor reads it whether or not it implements anything, and the
// books' list windows set it on the editors they open as the main window
// does.
inline constexpr const char* kPropAlta = "Alta";

// The main window's client editor in add mode, which the lookups that offer
// "Añadir" (the entry form of the books) open, so that the books never
// include the main window.
class IAltaClientes {
 public:
  virtual ~IAltaClientes() = default;
  virtual void ButtonClientesClick() = 0;
};

// The fixed-asset editor as the entry form of the books opens it for the
// purchase of an investment good: the good takes the invoice's description,
// date, base and VAT amount, and shows the date and amounts locked.
class IBienDesdeFactura {
 public:
  virtual ~IBienDesdeFactura() = default;
  virtual void DatosFactura(const QString& descripcion, double fecha, double base,
                            double cuotaIVA) = 0;
};

// A book window that holds tables of its own lays the activity filter on
// them when the main window asks (the side bar's activity boxes changed).
class IVentanaFiltrable {
 public:
  virtual ~IVentanaFiltrable() = default;
  virtual void AplicaFiltroActividad() = 0;
};

// A window that shows figures of the filtered books recomputes them when
// the activity filter changed (the VAT book's tabs).
class IVentanaRefrescable {
 public:
  virtual ~IVentanaRefrescable() = default;
  virtual void TabControlChange() = 0;
};

// A dialog with pages that the main window opens on one of them
// (TFormConfigu on page 3, the 115 return on its model or its detail).
class IVentanaConPaginas {
 public:
  virtual ~IVentanaConPaginas() = default;
  virtual void SetPagina(int pagina) = 0;
};

// A listing dialog that prints one of several listing types (the clients'
// operations above the threshold: 0 summary, 1 detailed).
class IVentanaListado {
 public:
  virtual ~IVentanaListado() = default;
  virtual void SetTipoListado(int tipo) = 0;
};

// The backup dialog: its mode ("BACKUP", "RESTORE", "SEGUIMIENTO" or
// "AUTOMATICA") before it is shown, and the automatic copy at start.
class IVentanaCopias {
 public:
  virtual ~IVentanaCopias() = default;
  virtual void SetModo(const QString& modo) = 0;
  virtual void CopiaAutomatica() = 0;
};

// The data-root window writes the QUINTARAL.INI it is given.
class IVentanaFicheroIni {
 public:
  virtual ~IVentanaFicheroIni() = default;
  virtual void SetFicheroIni(const QString& fichero) = 0;
};

// The web update's silent check at start.
class IBuscaActualizaciones {
 public:
  virtual ~IBuscaActualizaciones() = default;
  virtual void BuscaActualizaciones() = 0;
};

// The reorganisation of the data folders, run as soon as it is shown.
class IReorganizaFicheros {
 public:
  virtual ~IReorganizaFicheros() = default;
  virtual bool ReindexaFicheros() = 0;
};

}  // namespace quarix::app
