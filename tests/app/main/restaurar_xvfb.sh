#!/usr/bin/env bash
# A restore on a new machine, through the whole program on a virtual X
# server with the keyboard and the mouse: a backup of book A's year (Ana
# Peña Ruiz, 2012) is made on one data root from Utilidades > Copias de
# seguridad; then, on a new data root without any company, as after a disk
# loss, "Restaurar copias de seguridad" opens (it needs no open company),
# takes the archive's path typed into its file field, and brings the
# company and its year back: the year opens from the selection and its
# model 303 of the third quarter is what it was.
#
#   restaurar_xvfb.sh <quintaral> <quintaral-datos> <quintaral-semilla-libro-a>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-600} xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
programa="$(realpath "$1")"
datos="$(realpath "$2")"
semilla="$(realpath "$3")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$semilla" "$tmp/Antigua" 2012 >/dev/null || xvfb_fallo "no se ha podido sembrar el libro A"
"$datos" "$tmp/Nueva" >/dev/null
mkdir "$tmp/copias" "$tmp/vistas"

sal_del_programa() {
  xvfb_teclas Escape
  xvfb_activa "^Confirmación$" >/dev/null
  xvfb_teclas Return
  xvfb_fin 60
  [ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
}

# The copy, on the old data root: every year marked, the folder typed.
cd "$tmp/Antigua"
xvfb_programa "$programa"
xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas alt+a
xvfb_cerrada "Selección de Empresa y Ejercicio" || xvfb_fallo "la selección no abre el ejercicio"
xvfb_activa "Empresa: .*Ejercicio: 2012" >/dev/null
# Utilidades > Copias de seguridad > Realizar copias de seguridad.
copia=$(quintaral_menu_abre "Empresa: .*Ejercicio: 2012" "^Copias de Seguridad$" alt+u Down Right Return)
xvfb_clic "$copia" 79 308  # Marcar todos
xvfb_clic "$copia" 248 357 # the destination folder
xvfb_escribe "$tmp/copias"
xvfb_captura "$copia" xvfb_copia
xvfb_teclas alt+a
xvfb_activa "^Atención:$" 60 >/dev/null
xvfb_teclas Return
xvfb_teclas Escape
xvfb_cerrada "^Copias de Seguridad$" || xvfb_fallo "el diálogo de copias no se cierra"
[ -s "$tmp/copias/Copia.ZIP" ] || xvfb_fallo "no se ha escrito la copia"
sal_del_programa

# The new data root: no company.
cd "$tmp/Nueva"
xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"
xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas Escape
xvfb_activa "$principal" >/dev/null
# Utilidades > Copias de seguridad > Restaurar copias de seguridad.
restaura=$(quintaral_menu_abre "$principal" "^Restaurar Copias$" alt+u Down Right Down Return)
solo "^Restaurar Copias$" "al abrir la restauración sin empresa"
xvfb_clic "$restaura" 200 33 # the file field
xvfb_escribe "$tmp/copias/Copia.ZIP"
xvfb_teclas Tab
sleep 1
xvfb_captura "$restaura" xvfb_restaurar_cargada
solo "^Restaurar Copias$" "al escribir la ruta de la copia"
xvfb_clic "$restaura" 130 78 # the year under the company
xvfb_captura "$restaura" xvfb_restaurar
xvfb_teclas alt+a
aviso=$(xvfb_activa "^Atención:$" 60)
xvfb_captura "$aviso" xvfb_restaurada
xvfb_teclas Return
xvfb_teclas Escape
xvfb_cerrada "^Restaurar Copias$" || xvfb_fallo "la restauración no se cierra"

# General > Seleccionar Empresa y Ejercicio: the company is back.
quintaral_menu_abre "$principal" "Selección de Empresa y Ejercicio" alt+g Return >/dev/null
xvfb_teclas alt+a
xvfb_cerrada "Selección de Empresa y Ejercicio" || xvfb_fallo "la selección no abre el ejercicio"
xvfb_activa "Empresa: .*Ejercicio: 2012" >/dev/null

# Its model 303 of the third quarter, as before the loss.
quintaral_menu_abre "Empresa: .*Ejercicio: 2012" "Modelo 303. Impuesto sobre el Valor Añadido" \
  alt+g Right Right Down Down Down Return >/dev/null
xvfb_teclas Tab ctrl+a
xvfb_escribe 3
xvfb_teclas Tab Tab space
xvfb_activa "^Modelo 303$" 60 >/dev/null
xvfb_fichero "$tmp/vistas/vista_1.pdf" || xvfb_fallo "la vista preliminar no se ha guardado"
pdftotext -layout "$tmp/vistas/vista_1.pdf" "$tmp/vista.txt"
for linea in "12345678Z +Ana Peña Ruiz +12 +3T" "Resultado +181,80"; do
  grep -qE -- "$linea" "$tmp/vista.txt" || {
    cat "$tmp/vista.txt" >&2
    xvfb_fallo "el modelo 303 restaurado no muestra «$linea»"
  }
done
xvfb_teclas Escape
xvfb_cerrada "^Modelo 303$" || xvfb_fallo "Esc no cierra la vista preliminar"
xvfb_activa "Empresa: .*Ejercicio: 2012" >/dev/null
sal_del_programa
echo "OK"
