#!/usr/bin/env bash
# Installs the system packages (apt-get, as root; nothing to do when present) and
# creates the project's virtual environment .venv with the PyPI packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

debs=(g++ cmake libeigen3-dev libspdlog-dev libfmt-dev rapidjson-dev libxc-dev
      libcurl4-openssl-dev libbz2-dev libgtest-dev ccache locales)
missing=()
for p in "${debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# A decimal-comma locale, so the tests of locale-independent number reading run.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

python=${PYTHON:-python3}
if [ ! -x "$root/.venv/bin/python" ]; then
  "$python" -m venv "$root/.venv"
fi
stamp="$root/.venv/.requirements.sha"
want=$(sha256sum "$root/scripts/requirements.txt" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  "$root/.venv/bin/python" -m pip install -q --upgrade pip
  "$root/.venv/bin/python" -m pip install -q -r "$root/scripts/requirements.txt"
  echo "$want" > "$stamp"
fi
