/*
 * Holds the main window's menu as one flat, read-only table in which each row names its parent
 * row, so the tree exists only through those names. Four small builders fill the same record for
 * headings, MDI windows, modal dialogs and items whose action is written elsewhere. The table is
 * built on the first request and then shared by every caller. A lookup by component name runs over
 * that same table, so the pointers it gives out refer to the shared rows and not to copies.
 */
#include "app/main/menu_principal.h"

namespace quarix::app {

namespace {

using C = TComoAbre;

// Makes a heading, which opens nothing and so has no guards or class. An empty parent puts it at
// the top level. Nothing in the record marks it as a heading: "FicherosAuxiliares1" and the plain
// item "Salir1" get the same kind of values, and they differ only in that other rows name the
// first as their parent.
TEntradaMenu Menu(const QString& nombre, const QString& titulo, const QString& padre = {}) {
  // The values are matched to the fields by position. Several neighbouring fields are strings, so
  // reordering the struct without changing all four builders could still compile and put text in
  // the wrong field.
  return {nombre, titulo, padre, true, {}, {}, C::caNada, {}};
}

// Makes an item that opens an MDI child. Besides the class it needs the window's own name, which
// in every row of the table is the class without its leading T, as with "TFormDiario" and
// "FormDiario". The guards have no default here, so a row without any must pass "" explicitly;
// leaving it out would shift the strings after it.
TEntradaMenu Mdi(const QString& nombre, const QString& titulo, const QString& padre,
                 const QString& guardas, const QString& clase, const QString& nombreMdi) {
  // The visible flag is fixed to true, so an MDI row cannot be hidden without adding a parameter
  // as the modal builder has.
  return {nombre, titulo, padre, true, guardas, clase, C::caMdi, nombreMdi};
}

// Makes an item that opens a modal dialog. It takes no window name, and that field stays empty.
// Passing false as the last argument hides the row but keeps it in the table, so a search for
// "AnlisisMultidimensionaldeDatos1" still finds it.
TEntradaMenu Modal(const QString& nombre, const QString& titulo, const QString& padre,
                   const QString& guardas, const QString& clase, bool visible = true) {
  // The trailing {} is the MDI window name, which has a meaning only in rows marked caMdi.
  return {nombre, titulo, padre, visible, guardas, clase, C::caModal, {}};
}

// Items whose action is written out in the main window (guards included).
TEntradaMenu Propia(const QString& nombre, const QString& titulo, const QString& padre,
                    const QString& guardas = {}, const QString& clase = {}, bool visible = true) {
  // The class is stored although the row is marked caNada, so a filled class does not mean that
  // the row can be opened from its data alone. Nor does the class identify a row: the three backup
  // items share "TDlgBackup", and "Detalle1151" shares "TDlgReport115" with the Modelo 115 item.
  return {nombre, titulo, padre, visible, guardas, clase, C::caNada, {}};
}

// Lists the whole menu in display order, with every parent placed before the rows that name it.
// Keep that order when adding rows, so that one pass can attach each item to a heading already
// seen. Component names must stay unique, because the lookup stops at the first match. Many differ
// only in the final digit: "Agenda1" opens the agenda window and "Agenda2" its report dialog.
std::vector<TEntradaMenu> Construye() {
  // The component names drop the accented letters of the titles, as in "mbitodeTrabajo1" for
  // "Ámbito de Trabajo", and have to be used exactly as spelled here. An & in a title marks the
  // next letter as its keyboard mnemonic in Qt. Guard strings are sets of letters, such as "DC",
  // that are stored here without being interpreted.
  return {
      Menu("General1", "&General"),
      Modal("ConectarconServidorRemoto1", "Conectar con Servidor Remoto", "General1", "",
            "TFormRemoto"),
      Propia("Empresas1", "Seleccionar Empresa y Ejercicio", "General1", "C", "TFormSelecEmp"),
      Mdi("GestindeEmpresas1", "Gestión de Empresas y Ejercicios", "General1", "C", "TFormEmpresas",
          "FormEmpresas"),
      Mdi("Conceptosdegastos1", "Conceptos para Ingresos y Gastos", "General1", "D",
          "TFormConceptos", "FormConceptos"),
      Menu("ClientesyProveedores1", "Clientes y Proveedores", "General1"),
      Mdi("DatosGenerales1", "Datos Generales", "ClientesyProveedores1", "D", "TFormClientes",
          "FormClientes"),
      Mdi("SaldosyGrficos1", "Saldos y Gráficos", "ClientesyProveedores1", "D",
          "TFormSaldosClientes", "FormSaldosClientes"),
      Mdi("Impuestos2", "Impuestos", "General1", "", "TFormImpuestos", "FormImpuestos"),
      Menu("FicherosAuxiliares1", "Ficheros Auxiliares", "General1"),
      Mdi("TabladeAmortizaciones1", "Tabla de Amortizaciones", "FicherosAuxiliares1", "",
          "TFormAmortizaciones", "FormAmortizaciones"),
      Mdi("CdigosAdministracinAEAT1", "Códigos de Administración (A.E.A.T.)", "FicherosAuxiliares1",
          "", "TFormAdmon", "FormAdmon"),
      Mdi("CdigosIAEImpuestoActividadesEconmicas1",
          "Códigos I.A.E. (Impuesto Actividades Económicas)", "FicherosAuxiliares1", "", "TFormIAE",
          "FormIAE"),
      Mdi("SiglasdeVas1", "Siglas de Vías", "FicherosAuxiliares1", "", "TFormSiglas", "FormSiglas"),
      Mdi("Paises1", "Países", "FicherosAuxiliares1", "", "TFormPaises", "FormPaises"),
      Propia("Salir1", "Salir", "General1"),

      Menu("Libros1", "Libros"),
      Mdi("Librodeingresosygastos1", "Libro de Ingresos, Gastos y Facturas", "Libros1", "D",
          "TFormDiario", "FormDiario"),
      Mdi("Librodebienesdeinversin1", "Libro de Bienes de Inversión y Amortizaciones", "Libros1",
          "D", "TFormBienes", "FormBienes"),
      Mdi("Provisionesdefondosysuplidos1", "Libro de Provisiones de Fondos y Suplidos", "Libros1",
          "D", "TFormProvisiones", "FormProvisiones"),
      Mdi("LibrodeVencimientos1", "Libro de Vencimientos", "Libros1", "D", "TFormVencimientos",
          "FormVencimientos"),
      Mdi("LibroMayorMovimientosporConcepto1", "Movimientos por Concepto (Libro Mayor)", "Libros1",
          "D", "TFormMayor", "FormMayor"),
      Mdi("SALDOS1", "Saldos y Gráficos por Concepto", "Libros1", "D", "TFormSaldos", "FormSaldos"),
      Mdi("Distribucinperidicadeingresos1", "Distribución periódica de ingresos", "Libros1", "D",
          "TFormIngresos", "FormIngresos"),
      Modal("mbitodeTrabajo1", "Ámbito de Trabajo", "Libros1", "D", "TFormAmbito"),

      Menu("Impuestos1", "Impuestos"),
      Propia("Modelo110", "Modelo 110 (Retenciones actividades económicas)", "Impuestos1", "DN",
             "TDlgReport110"),
      Propia("Modelo115Retencionessobrearrendamientos1",
             "Modelo 115 (Retenciones sobre arrendamientos)", "Impuestos1", "DN", "TDlgReport115"),
      Modal("Modelo130PagofraccionadoIRPF1", "Modelo 130 (Pago fraccionado I.R.P.F)", "Impuestos1",
            "DN", "TDlgMod130"),
      Propia("Modelo300", "Modelo 303 (IVA trimestral)", "Impuestos1", "DN", "TDlgMod303"),
      Modal("Modelo3471", "Modelo 347 (Operaciones con terceros)", "Impuestos1", "DN",
            "TDlgMod347"),
      Propia("Modelo3901", "Modelo 390 (Resumen anual IVA)", "Impuestos1", "DN", "TDlgMod390"),
      Modal("ConfigurarModelosOficialesAEAT1", "Configurar Modelos Oficiales A.E.A.T.",
            "Impuestos1", "D", "TFormDatosAEAT"),
      Modal("ImpresinModelosOficialesAEAT1", "Impresión Modelos Oficiales A.E.A.T.", "Impuestos1",
            "", "TDlgAEAT", false),
      Mdi("DetalleIVA1", "Detalle I.V.A.", "Impuestos1", "D", "TFormIVA", "FormIVA"),
      Propia("Detalle1151", "Detalle 115", "Impuestos1", "DN", "TDlgReport115"),

      Menu("Cierre1", "Existencias"),
      Modal("Existencias1", "Existencias", "Cierre1", "D", "TFormExistencias"),
      Propia("CierredelEjercicio1", "Cierre del Ejercicio", "Cierre1", "", "", false),

      Menu("Anlisis1", "Análisis"),
      Mdi("DeterminacindelRendimientoNeto1", "Determinación del Rendimiento Neto", "Anlisis1", "D",
          "TFormRendimiento", "FormRendimiento"),
      Mdi("CashFlow1", "Cash-Flow", "Anlisis1", "D", "TFormCashFlow", "FormCashFlow"),
      Modal("AnlisisMultidimensionaldeDatos1", "Análisis Multidimensional de Datos", "Anlisis1", "",
            "TFormAnalisis", false),

      Menu("Listados1", "Listados"),
      Modal("Librodeingresosygastos2", "Libro de ingresos y gastos ", "Listados1", "D",
            "TDlgReportDiario"),
      Modal("LibrodeFacturasEmitidasyRecibidas1", "Libro de Facturas Emitidas y Recibidas",
            "Listados1", "D", "TDlgReportFacturas"),
      Modal("ProvisionesdeFondos1", "Libro de Provisiones de Fondos y Suplidos", "Listados1", "D",
            "TDlgReportProvisiones"),
      Propia("BienesdeInversinyAmortizaciones1", "Libro de Bienes de Inversión y Amortizaciones",
             "Listados1", "D", "TDlgReportBienes"),
      Modal("LibrodeVencimientos2", "Libro de Vencimientos", "Listados1", "D", "TDlgReportVtos"),
      Modal("Librodeingresosygastosporconceptos1",
            "Libro de ingresos y gastos por conceptos (Mayor)", "Listados1", "D",
            "TDlgReportMayor"),
      Propia("Saldosporconceptos1", "Saldos por conceptos", "Listados1", "D",
             "TDlgSaldosConceptos"),
      Modal("Retenciones1", "Retenciones", "Listados1", "D", "TDlgReportRetenciones"),
      Modal("Existencias2", "Existencias", "Listados1", "D", "TDlgReportExistencias"),
      Menu("ClientesyProveedores2", "Clientes y Proveedores", "Listados1"),
      Propia("Listadogeneral1", "Datos Generales de Clientes y Proveedores",
             "ClientesyProveedores2", "D", "TDlgReportClientes"),
      Modal("ClientesyProveedoresSuperioresax1", "Operaciones Superiores a X (Resumido)",
            "ClientesyProveedores2", "D", "TDlgReportMayoresClientes"),
      Propia("OperacionesSuperioresaXDetallado1", "Operaciones Superiores a X (Detallado)",
             "ClientesyProveedores2", "D", "TDlgReportMayoresClientes"),
      Modal("SaldosMensuales1", "Saldos de Clientes y Proveedores", "ClientesyProveedores2", "D",
            "TDlgReportSaldos"),
      Modal("LibroMayordeClientesyProveedores1", "Libro Mayor de Clientes y Proveedores",
            "ClientesyProveedores2", "D", "TDlgReportMayorClientes"),
      Modal("Empresas2", "Empresas", "Listados1", "D", "TDlgReportEmpresas"),
      Modal("Conceptos1", "Conceptos para Ingresos y Gastos", "Listados1", "D",
            "TDlgReportConceptos"),
      Modal("TablasdeAmortizacin1", "Tablas de Amortización", "Listados1", "D",
            "TDlgReportTiposAmortizacion"),
      Propia("Ingresosgeneradosautomticamente1", "Ingresos generados automáticamente", "Listados1",
             "D", "TDlgReportIngresos"),
      Modal("ListadodeAccesosalprograma1", "Listado de Accesos al programa", "Listados1", "",
            "TDlgReportAccesos"),
      Modal("Agenda2", "Agenda", "Listados1", "", "TDlgReportAgenda"),

      Menu("Utilidades1", "&Utilidades"),
      Propia("Organizacindeficheros1", "&Organización de ficheros", "Utilidades1", "C",
             "TFormIndexar"),
      Menu("Copiasdeseguridad1", "&Copias de seguridad", "Utilidades1"),
      Propia("Realizarcopiasdeseguridad1", "Realizar &copias de seguridad", "Copiasdeseguridad1",
             "DC", "TDlgBackup"),
      // No open company: on a new data root the restore is what brings the
      // companies back.
      Propia("Restaurarcopiasdeseguridad1", "&Restaurar copias de seguridad", "Copiasdeseguridad1",
             "C", "TDlgBackup"),
      Propia("Seguimientocopiasdeseguridad1", "&Seguimiento copias de seguridad",
             "Copiasdeseguridad1", "D", "TDlgBackup"),
      Modal("Configurarcopiasdeseguridad2", "&Configurar copias de seguridad", "Copiasdeseguridad1",
            "D", "TFormConfigBackup"),
      Propia("Calculadora1", "Calculadora", "Utilidades1"),
      Mdi("Agenda1", "Agenda", "Utilidades1", "", "TFormAgenda", "FormAgenda"),
      Modal("Utilidadesvarias1", "Utilidades varias", "Utilidades1", "", "TFormUtilidades"),
      Modal("Configurarentorno1", "Configurar entorno", "Utilidades1", "", "TFormConfigu"),
      Menu("Seguridad1", "Seguridad", "Utilidades1"),
      Modal("Seguridad2", "Seguridad", "Seguridad1", "", "TFormSeguridad"),
      Mdi("ControldeAccesos1", "Control de Accesos", "Seguridad1", "", "TFormAccesos",
          "FormAccesos"),
      Modal("CambiarClavedeAcceso1", "Cambiar Clave de Acceso", "Seguridad1", "",
            "TFormCambioPassword"),
      Propia("ConfigurarAccesoaDatos1", "Configurar Acceso a Datos", "Utilidades1", "",
             "TFormDatos"),
      Propia("BuscarActualizaciones1", "Buscar Actualizaciones", "Utilidades1", "C",
             "TFormWebUpdate"),

      Menu("Soporte1", "&Soporte"),
      Mdi("Fax1", "&Fax", "Soporte1", "", "TFormFax", "FormFax"),
      Propia("BelmarcenlaWeb1", "Belmarc en la &Web", "Soporte1"),
      Propia("EnviarCorreoaBelmarc1", "Enviar &Correo a Belmarc", "Soporte1"),

      Menu("Ayuda1", "Ayuda"),
      Propia("Ayuda2", "Ayuda de Quintaral", "Ayuda1"),
      Modal("Acercade1", "Acerca de...", "Ayuda1", "", "TAboutBox"),
  };
}

}  // namespace

// Gives access to the shared table. The reference and the addresses of its rows stay valid until
// the program's static objects are destroyed, since the vector is const and never grows.
const std::vector<TEntradaMenu>& EntradasMenuPrincipal() {
  // A local static is built once, on the first call, even if several threads arrive together. It
  // also avoids depending on the initialization order of globals in other source files.
  static const std::vector<TEntradaMenu> entradas = Construye();
  return entradas;
}

// Finds a row by its component name, not by its title or class. The comparison is exact and
// case-sensitive, so "Agenda2" is found and "agenda2" is not. The caller must check for null and
// must not delete the result, which belongs to the table.
const TEntradaMenu* EntradaMenu(const QString& nombre) {
  // The loop variable has to be a reference: its address is returned, and the address of a copy
  // would dangle once the loop ended.
  for (const TEntradaMenu& e : EntradasMenuPrincipal())
    if (e.nombre == nombre) return &e;
  // An empty name also ends here, because no row has one. Climbing through the parents therefore
  // stops by itself: "SaldosMensuales1" leads to "ClientesyProveedores2", then to "Listados1",
  // whose empty parent gives null.
  return nullptr;
}

}  // namespace quarix::app
