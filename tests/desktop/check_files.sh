#!/bin/bash
# The menu entry and the software-centre description pass their validators, and the icons
# are what the generator draws.
# Usage: check_files.sh RESOURCES_DIR APP_ID
set -euo pipefail
resources=${1:?usage: $0 RESOURCES_DIR APP_ID}
id=${2:?usage: $0 RESOURCES_DIR APP_ID}
for tool in desktop-file-validate appstreamcli python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
desktop-file-validate "$resources/$id.desktop"
echo "ok: desktop-file-validate"
appstreamcli validate --no-net "$resources/$id.metainfo.xml"
python3 "$(dirname "${BASH_SOURCE[0]}")/check_icons.py" "$resources"
