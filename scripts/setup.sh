#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where the project builds and its tests run.
# Idempotent: installs only missing packages, fetches the engine's source once.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="$here/.cache"
mkdir -p "$cache"

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libicu-dev
  libcpp-httplib-dev libsodium-dev
  minisign  # tests only: makes the signatures the updater verifies
  rtklib dpkg-dev patch
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev qt6-tools-dev-tools
  libgl-dev xvfb xauth
  fonts-roboto  # one face of the page's font stack; Debian has none of the others
  p7zip-full python3
  tilemaker osmium-tool  # region maps from OpenStreetMap extracts
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # nodejs from another source may already provide node and npm
    if [[ "$p" == npm || "$p" == nodejs ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
      continue
    fi
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The engine's source: Debian's source package, fetched through a private apt
# configuration derived from the sources this machine already uses, so the
# machine's own apt configuration stays untouched.
rtk_dir="$cache/rtklib"
if [ ! -f "$rtk_dir/src/src/rtklib.h" ]; then
  apt_root="$cache/apt"
  rm -rf "$apt_root" "$rtk_dir"
  mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/etc" "$rtk_dir"
  srcfile="$apt_root/etc/sources.sources"
  : > "$srcfile"
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    # deb822 stanzas: turn every "Types: deb" into "Types: deb-src"
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >> "$srcfile"
    echo >> "$srcfile"
  done
  listfile="$apt_root/etc/sources.list"
  : > "$listfile"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -e 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$listfile" || true
  done
  shopt -u nullglob
  partsdir="$apt_root/etc/parts"
  mkdir -p "$partsdir"
  cp "$srcfile" "$partsdir/derived.sources"
  apt_opts=(
    -o "Dir::Etc::sourcelist=$listfile"
    -o "Dir::Etc::sourceparts=$partsdir"
    -o "Dir::State::Lists=$apt_root/lists"
    -o "Dir::Cache=$apt_root/cache"
    -o "Debug::NoLocking=1"
  )
  apt-get "${apt_opts[@]}" update -qq
  (cd "$rtk_dir" && apt-get "${apt_opts[@]}" source -qq rtklib >/dev/null)
  src=$(find "$rtk_dir" -maxdepth 1 -mindepth 1 -type d -name 'rtklib-*' | head -1)
  [ -n "$src" ] || { echo "setup: the rtklib source package did not unpack" >&2; exit 1; }
  mv "$src" "$rtk_dir/src"
fi

# The project's own corrections to the engine, applied on top of Debian's
# patches in the order of engine/patches/series. A patch that is already in
# the tree is left alone, so a source fetched before a patch was added gets
# it on the next run and a patched one is never patched twice.
rtk_patches="$here/engine/patches"
while read -r name; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  if patch -d "$rtk_dir/src" -p1 -R --dry-run -s -f --fuzz=0 < "$rtk_patches/$name" >/dev/null 2>&1; then
    continue
  fi
  echo "setup: applying $name to the engine source"
  patch -d "$rtk_dir/src" -p1 -N -s --fuzz=0 --no-backup-if-mismatch < "$rtk_patches/$name"
done < "$rtk_patches/series"

# npm packages of a folder with a lock file, installed again only when the
# lock file changed since the last install.
npm_ci_locked() {
  local dir="$1"
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}

npm_ci_locked "$here/ui"              # the page
npm_ci_locked "$here/libs/maps/tests/js"  # the reference PMTiles reader of the map tests
npm_ci_locked "$here/tools/map-data"    # map-data tools: tiling, icon sheet, region archives
npm_ci_locked "$here/app/e2e"         # the end-to-end driver (puppeteer-core, no browser download)
