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
#   nif_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v xclip >/dev/null || { echo "xclip no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-600} xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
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

quintaral_arranca "$@"
quintaral_empresa_nueva

quintaral_fichas
xvfb_teclas Tab
xvfb_escribe "Norte Estudio SL"
# The NIF typed with a dash: the dash is refused with its hint and no box,
# and the keys after it still reach the field.
xvfb_clic "$ficha" 400 384 # N.I.F.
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
quintaral_fichas_cierra

# An invoice of 4.000,00 to the client, above the 3.005,06 of model 347.
quintaral_entrada
fila "Ingresos de" "NORTE" 15/01/25 F-001 "Diseño web" 4000
graba "la factura"
sal
solo "" "tras cerrar el libro"

# Impuestos > "Modelo 347 (Operaciones con terceros)", its fifth entry; the
# official model ticked and accepted.
dlg=$(quintaral_menu_abre "$principal" "^Modelo 347. Declaración anual de operaciones$" \
  alt+g Right Right Down Down Down Down Return)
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

quintaral_sal
