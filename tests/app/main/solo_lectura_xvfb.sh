#!/usr/bin/env bash
# A data root the program cannot write, through the whole program on a
# virtual X server: book A's year (Ana Peña Ruiz, 2012) on a read-only bind
# mount, made in a mount namespace of the program's own (unshare), so that
# neither root nor any other right of the user is needed; without one, a
# user who is not root takes the write rights off the folder instead. The
# year opens with the warning that the folder can be looked at but not
# written; "Añadir" > "Ingreso" of the side bar is refused with the same
# sentence, and the program keeps running and ends normally.
#
#   solo_lectura_xvfb.sh <quintaral> <quintaral-semilla-libro-a>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v xclip >/dev/null || { echo "xclip no está instalado (scripts/deps.sh)"; exit 77; }
if unshare -rm true 2>/dev/null; then
  modo=montaje
elif [ "$(id -u)" -ne 0 ]; then
  modo=permisos
else
  echo "ni espacios de montaje sin privilegios ni un usuario sin derechos de root"
  exit 77
fi
xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
programa="$(realpath "$1")"
semilla="$(realpath "$2")"

tmp="$(mktemp -d)"
# Write rights are given back before the folder goes.
trap 'xvfb_limpia; chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
"$semilla" "$tmp/Datos" 2012 >/dev/null || xvfb_fallo "no se ha podido sembrar el libro A"
cd "$tmp"
if [ "$modo" = montaje ]; then
  # The mount lives as long as the program: it goes with its namespace.
  xvfb_programa unshare -rm sh -c \
    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && exec "$2"' \
    sh "$tmp/Datos" "$programa"
else
  chmod -R a-w "$tmp/Datos"
  cd "$tmp/Datos"
  xvfb_programa "$programa"
fi

# Box $1 says that the data root is read-only, naming it; it is answered.
aviso_solo_lectura() {
  local aviso texto
  aviso=$(xvfb_activa "^Atención:?$")
  xvfb_captura "$aviso" "xvfb_solo_lectura_$2"
  texto=$(texto_aviso "$aviso")
  grep -qF "es de solo lectura: podrá consultar pero no grabar" <<<"$texto" || {
    echo "$texto" >&2
    xvfb_fallo "$1: el aviso no dice que la carpeta es de solo lectura"
  }
  grep -qF "$tmp/Datos" <<<"$texto" || {
    echo "$texto" >&2
    xvfb_fallo "$1: el aviso no nombra la carpeta de datos"
  }
  xvfb_teclas Return
  xvfb_cerrada "^Atención:?$" || xvfb_fallo "$1: el aviso no se cierra"
}

xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas alt+a
xvfb_cerrada "Selección de Empresa y Ejercicio" || xvfb_fallo "la selección no abre el ejercicio"
aviso_solo_lectura "al abrir el ejercicio" apertura
principal="Empresa: .*Ejercicio: 2012"
ventana=$(xvfb_activa "$principal")
solo "" "tras abrir el ejercicio"

# The side bar's "Añadir" page, then its "Ingreso": refused with the same
# sentence, and nothing opens.
antes=$(quintaral_zona 50 115)
xvfb_pantalla 50 541
quintaral_dibujada 50 115 "$antes" 60 || xvfb_fallo "no se dibuja la página «Añadir»"
xvfb_captura "$ventana" xvfb_solo_lectura_anadir
xvfb_pantalla 50 115 # Ingreso
aviso_solo_lectura "al añadir un ingreso" ingreso
kill -0 "$XVFB_PROGRAMA" 2>/dev/null || xvfb_fallo "el programa ha terminado al añadir un ingreso"
solo "" "tras rehusar el ingreso"
quintaral_sal
