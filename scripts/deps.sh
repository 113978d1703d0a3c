# Sourced by scripts/test and scripts/run: installs the Debian packages the
# build needs, once, without prompting.
quintaral_install_deps() {
  local pkgs=(build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
    zlib1g-dev libjpeg-dev libssl-dev qt6-base-dev libzip-dev fonts-dejavu-core
    qt6-translations-l10n xvfb xauth x11-xkb-utils xdotool xclip imagemagick openbox
    libgif-dev fonts-liberation2 poppler-utils libxml2-utils tidy unrtf python3-xlrd python3-aiosmtpd
    emf2svg libwmf-bin gsfonts zip unzip qt6-charts-dev libqt6opengl6-dev
    tango-icon-theme libqt6svg6 "$@")
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update </dev/null
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}
