// How the main window talks to windows that later parts of the program
// register by class name: it sets these dynamic properties before showing
// them and calls these slots by name, so that neither side needs the
// other's header.
#pragma once

namespace quarix::app {

// Property (text) of TDlgBackup: "BACKUP", "RESTORE", "SEGUIMIENTO" or
// "AUTOMATICA"; bool property kAutomatica marks the automatic copy.
inline constexpr const char* kPropModo = "Modo";
inline constexpr const char* kPropAutomatica = "Automatica";
// Property (int): the page a dialog opens on (TFormConfigu page 3, the
// notebook of TDlgReport115).
inline constexpr const char* kPropPagina = "Pagina";
// Property (int): the listing type of TDlgReportMayoresClientes (0, 1).
inline constexpr const char* kPropTipoListado = "TipoListado";
// Property (bool): an editor opened to add a row.
inline constexpr const char* kPropAlta = "Alta";
// Property (text): the QUINTARAL.INI that the data-access window writes.
inline constexpr const char* kPropFicheroIni = "FicheroIni";

// Slots called by name (Qt's meta-object system).
inline constexpr const char* kSlotBuscaActualizaciones = "BuscaActualizaciones";  // TFormWebUpdate
inline constexpr const char* kSlotCopiaAutomatica = "CopiaAutomatica";            // TDlgBackup
inline constexpr const char* kSlotReindexaFicheros = "ReindexaFicheros";          // TFormIndexar
inline constexpr const char* kSlotCalculaSaldos = "CalculaSaldos";
inline constexpr const char* kSlotCalculaSaldosConceptos = "CalculaSaldosConceptos";
inline constexpr const char* kSlotTabControlChange = "TabControlChange";

// A book window that holds tables of its own lays the activity filter on
// them when the main window asks (the side bar's activity boxes changed).
class IVentanaFiltrable {
 public:
  virtual ~IVentanaFiltrable() = default;
  virtual void AplicaFiltroActividad() = 0;
};

}  // namespace quarix::app
