#!/usr/bin/env bash
# Fails when a source file includes a folder its layer may not reach.
# Lower layers never include higher ones, and a feature folder reaches
# another feature only through the main window (app/).
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../src" && pwd)"

declare -A allowed=(
  [common]="common resources"
  [platform]="common platform resources"
  [imaging]="common platform imaging resources"
  [net]="common platform net resources"
  [dialogs]="common platform dialogs resources"
  [viewer]="common platform imaging dialogs viewer resources"
  [folders]="common platform imaging dialogs folders resources"
  [editing]="common platform imaging dialogs editing resources"
  [batch]="common platform imaging dialogs batch resources"
  [web]="common platform net dialogs web resources"
  [app]="common platform imaging net dialogs viewer folders editing batch web app resources"
)

status=0
for layer in "${!allowed[@]}"; do
  [ -d "$SRC/$layer" ] || continue
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *)
        echo "${file#"$SRC"/}:$line: the $layer layer may not include $target/"
        status=1
        ;;
    esac
  done < <(grep -rnE '^\s*#\s*include\s+"[a-z]+/' "$SRC/$layer" --include='*.h' --include='*.cpp' | sed -E 's/^([^:]+):([0-9]+):.*(#\s*include\s+"[^"]*").*/\1:\2:\3/')
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include points down"
fi
exit "$status"
