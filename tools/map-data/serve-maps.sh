#!/usr/bin/env bash
# Serves a map server folder made by build-regions.mjs (maps/regions.json and
# maps/<id>.pmtiles) over HTTP with Python's own static server.
# Usage: serve-maps.sh FOLDER [PORT (8000)] [ADDRESS (127.0.0.1)]
# Python's server ignores byte ranges, so an interrupted download starts
# again from the beginning; a production server (nginx, any CDN) resumes.
set -euo pipefail
folder="${1:?usage: serve-maps.sh FOLDER [PORT] [ADDRESS]}"
[ -f "$folder/maps/regions.json" ] || { echo "serve-maps: $folder/maps/regions.json is missing" >&2; exit 1; }
exec python3 -m http.server "${2:-8000}" --bind "${3:-127.0.0.1}" --directory "$folder"
