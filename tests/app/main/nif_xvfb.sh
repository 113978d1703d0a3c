#!/usr/bin/env bash
# A client kept with a wrong NIF through the windows of the whole program on
# a virtual X server, with the mouse and the keyboard only: on a new data
# root a company and its year 2025 are created and opened; a client is added
# whose NIF is typed with a dash, which is refused with no box, and whose
# control letter is wrong: the warning names the right one and is answered
# "Sí", so the client is stored. An invoice of 4.000,00 to that client is
# typed in the entry form; model 347 on its official path then refuses the
# year naming the client's NIF, and writes no record file. The message
# boxes' texts are read as the user selects them with the mouse.
#
# The points clicked were measured on this server's screen (1280x1024,
# the main window maximized); the dialogs' points are taken from their own
# corners, as in trimestre_xvfb.sh.
#
#   nif_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v xclip >/dev/null || { echo "xclip no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-250} xvfb_arranca "$@"
programa="$(realpath "$1")"
datos="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$datos" "$tmp/Datos" >/dev/null
cd "$tmp/Datos"
xvfb_programa "$programa"

principal="^Quintaral  v\. 2014"
pantalla() {
  xdotool mousemove --sync "$1" "$2" click 1
  sleep 0.4
}
solo() { xvfb_solo "$principal${1:+|$1}" "${2:-aparece un aviso inesperado}"; }
# The first paragraph of message box $1, as the user selects it with a
# triple click: the X primary selection.
texto_aviso() {
  xdotool mousemove --sync --window "$1" 120 22 click --repeat 3 --delay 80 1
  sleep 0.5
  timeout 5 xclip -o -selection primary 2>/dev/null || true
}
# Fails unless the text of box $1 holds every pattern given after it.
aviso_dice() {
  local texto patron caja="$1"
  shift
  texto=$(texto_aviso "$caja")
  for patron in "$@"; do
    grep -qF -- "$patron" <<<"$texto" || {
      echo "$texto" >&2
      xvfb_fallo "el aviso no dice «$patron»"
    }
  done
}

xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas Escape
xvfb_activa "$principal" >/dev/null

# General > "Gestión de Empresas y Ejercicios": a company and its year.
xvfb_teclas alt+g Down Return
sleep 1
pantalla 194 976 # Añadir Empresa
alta=$(xvfb_activa "^Añadir nueva empresa$")
xvfb_escribe "Marta Gil Soler"
xvfb_teclas Tab
xvfb_escribe "12345678Z"
xvfb_clic "$alta" 375 69  # page "Actividades"
xvfb_clic "$alta" 378 137 # I.A.E.
xvfb_escribe "763"
xvfb_clic "$alta" 178 -23 # Grabar
xvfb_cerrada "^Añadir nueva empresa$" || xvfb_fallo "la empresa no se graba"
pantalla 359 976 # Añadir Ejercicio
xvfb_activa "^Nuevo Ejercicio$" >/dev/null
xvfb_teclas ctrl+a
xvfb_escribe 2025
xvfb_teclas Tab alt+a
xvfb_cerrada "^Nuevo Ejercicio$" 60 || xvfb_fallo "el ejercicio no se crea"
solo "" "tras crear la empresa y el ejercicio"
xdotool mousemove --sync 173 119 click --repeat 2 --delay 120 1
xvfb_activa "Empresa: MARTA GIL SOLER +Ejercicio: 2025" >/dev/null

# General > Clientes y Proveedores > Datos Generales, then "+".
xvfb_teclas alt+g Down Down Down Right Return
sleep 1
pantalla 242 121
ficha=$(xvfb_activa "^Edición de clientes y proveedores$")
xvfb_teclas Tab
xvfb_escribe "Norte Estudio SL"
# The NIF typed with a dash: the dash is refused with its hint and no box,
# and the keys after it still reach the field.
xvfb_clic "$ficha" 400 364 # N.I.F.
xvfb_escribe "Q-2812345D"
solo "^Edición de clientes y proveedores$" "al teclear el guion del N.I.F."
xvfb_captura "$ficha" xvfb_nif_guion
xvfb_clic "$ficha" -139 -24 # Grabar
aviso=$(xvfb_activa "^Atención:$")
xvfb_captura "$aviso" xvfb_nif_aviso
aviso_dice "$aviso" "El N.I.F. Q2812345D no es correcto: la letra debería ser C (Q2812345C)."
xvfb_teclas Return # Sí
xvfb_cerrada "^Atención:$" || xvfb_fallo "el aviso del N.I.F. no se cierra"
sleep 0.8
solo "^Edición de clientes y proveedores$" "al grabar el cliente"
xvfb_clic "$ficha" -53 -24 # Cancelar the next one
xvfb_activa "^Atención$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Edición de clientes y proveedores$" || xvfb_fallo "la ficha no se cierra"
pantalla 513 121 # Salir of the clients' window

# Libros > "Libro de Ingresos, Gastos y Facturas", then "+": an invoice of
# 4.000,00 to the client, above the 3.005,06 of model 347.
xvfb_teclas alt+g Right Return
sleep 1
pantalla 242 121
entrada=$(xvfb_activa "^Libro de Ingresos, Gastos y Facturas$")
busca() {
  xvfb_clic "$entrada" "$1" "$2"
  xvfb_activa "^(Conceptos|Localizar Clientes)$" >/dev/null
  xvfb_escribe "$3"
  xvfb_teclas Return
  xvfb_cerrada "^(Conceptos|Localizar Clientes)$" || xvfb_fallo "la búsqueda de «$3» no se cierra"
}
busca 331 169 "Ingresos de"
busca 331 197 "NORTE"
xvfb_clic "$entrada" 683 169
xvfb_teclas ctrl+a
xvfb_escribe 15/01/25
xvfb_clic "$entrada" 695 197
xvfb_escribe F-001
xvfb_clic "$entrada" 446 225
xvfb_escribe "Diseño web"
xvfb_clic "$entrada" 172 342
xvfb_teclas ctrl+a
xvfb_escribe 4000
xvfb_clic "$entrada" -138 -23 # Grabar
sleep 0.8
solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar la factura"
xvfb_clic "$entrada" -52 -23 # Salir
xvfb_activa "^Atención$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Libro de Ingresos, Gastos y Facturas$" || xvfb_fallo "el formulario no se cierra"
solo "" "tras cerrar el libro"

# Impuestos > "Modelo 347 (Operaciones con terceros)", its fifth entry; the
# official model ticked and accepted.
xvfb_teclas alt+g Right Right Down Down Down Down Return
dlg=$(xvfb_activa "^Modelo 347. Declaración anual de operaciones$")
xvfb_teclas Tab space
xvfb_captura "$dlg" xvfb_nif_mod347
xvfb_teclas Return
rechazo=$(xvfb_activa "^Atención$")
xvfb_captura "$rechazo" xvfb_nif_rechazo_347
aviso_dice "$rechazo" \
  "El N.I.F. Q2812345D de NORTE ESTUDIO SL no es correcto: la letra debería ser C (Q2812345C)."
xvfb_teclas Return
xvfb_cerrada "^Modelo 347. Declaración anual de operaciones$" ||
  xvfb_fallo "el modelo 347 no se cierra tras el aviso"
solo "" "tras el modelo 347"
for f in "$tmp/Datos/AEAT/2025/"*; do
  [ -e "$f" ] || continue
  case "$(basename "$f" | tr '[:upper:]' '[:lower:]')" in
  modelo.txt | adicional.txt) xvfb_fallo "el modelo 347 ha escrito $f" ;;
  esac
done

# General > Salir, the menu's last entry.
xvfb_activa "$principal" >/dev/null
xvfb_teclas alt+g Up Return
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 60
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
