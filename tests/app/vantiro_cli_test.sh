#!/usr/bin/env bash
# Runs the built `vantiro` program in a private HOME and checks what it
# prints, its exit status and the files it writes.
#
# Usage: vantiro_cli_test.sh <path of vantiro> <golden directory> <case>
set -uo pipefail

VANTIRO=$1
GOLDEN=$2
CASE=$3

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantiro_cli.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
HOST="$WORK/bin/VantiroExtension"
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nexit 0\n' >"$HOST"
chmod 755 "$HOST"
M="$WORK/manifests"
FILE="$M/com.vantiro.extension.json"
CHROMIUM_ID=abcdefghijklmnopabcdefghijklmnop
INSTRUCTIONS='勾选 Vantiro 后请点击右上角按钮关闭'

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run <args...>: sets OUT, ERR and RC.
run() {
  "$VANTIRO" "$@" >"$WORK/out" 2>"$WORK/err"
  RC=$?
  OUT=$(cat "$WORK/out")
  ERR=$(cat "$WORK/err")
}

expect_rc() { [ "$RC" -eq "$1" ] || fail "exit status $RC, expected $1 (out: $OUT) (err: $ERR)"; }
expect_out() { [ "$OUT" == "$1" ] || fail "output was:"$'\n'"$OUT"$'\n'"expected:"$'\n'"$1"; }
expect_out_contains() { [[ "$OUT" == *"$1"* ]] || fail "output lacks \"$1\":"$'\n'"$OUT"; }
expect_err_contains() { [[ "$ERR" == *"$1"* ]] || fail "error output lacks \"$1\":"$'\n'"$ERR"; }

install_good() {
  run install --manifest-dir "$M" --host "$HOST" --chromium-extension-id "$CHROMIUM_ID"
  expect_rc 0
}

write_manifest() {
  mkdir -p "$M"
  printf '%s' "$1" >"$FILE"
}

case "$CASE" in
  missing_manifest)
    run --manifest-dir "$M"
    expect_rc 1
    expect_out "Vantiro
The extension's native-messaging host manifest is not installed: there is no \"com.vantiro.extension.json\" in \"$M\". Run \"vantiro install\"."
    ;;

  good_manifest)
    install_good
    expect_out "written: $FILE"
    run --manifest-dir "$M"
    expect_rc 0
    expect_out "Vantiro
$INSTRUCTIONS"
    ;;

  bad_json)
    write_manifest '{"name": x}'
    run --manifest-dir "$M"
    expect_rc 1
    expect_out "Vantiro
The native-messaging host manifest \"$FILE\" is not valid JSON (error at byte 10)."
    ;;

  other_host)
    write_manifest "{\"name\": \"org.example.other\", \"description\": \"\", \"path\": \"$HOST\", \"type\": \"stdio\", \"allowed_origins\": [\"chrome-extension://$CHROMIUM_ID/\"]}"
    run --manifest-dir "$M"
    expect_rc 1
    expect_out "Vantiro
The native-messaging host manifest \"$FILE\" names the host \"org.example.other\", not \"com.vantiro.extension\"."
    ;;

  non_executable_host)
    install_good
    chmod 644 "$HOST"
    run --manifest-dir "$M"
    expect_rc 1
    expect_out "Vantiro
The native-messaging host manifest \"$FILE\" names the host program \"$HOST\", which is not executable."
    ;;

  missing_host)
    install_good
    rm "$HOST"
    run --manifest-dir "$M"
    expect_rc 1
    expect_out "Vantiro
The native-messaging host manifest \"$FILE\" names the host program \"$HOST\", which does not exist."
    ;;

  placeholder)
    run install --manifest-dir "$M" --host "$HOST"
    expect_rc 0
    run --manifest-dir "$M"
    expect_rc 1
    expect_out_contains "still holds the placeholder \"REPLACE_WITH_CHROMIUM_EXTENSION_ID\""
    ;;

  install_idempotent)
    install_good
    cp "$FILE" "$WORK/first"
    before=$(stat -c '%i %Y.%y' "$FILE")
    install_good
    expect_out "unchanged: $FILE"
    cmp -s "$FILE" "$WORK/first" || fail "second install changed the bytes"
    [ "$(stat -c '%i %Y.%y' "$FILE")" == "$before" ] || fail "second install touched the file"
    [ "$(ls -A "$M" | wc -l)" -eq 1 ] || fail "files left beside the manifest: $(ls -A "$M")"
    ;;

  golden_manifests)
    run install --browser chromium --browser firefox --host "$HOST" \
      --chromium-extension-id "$CHROMIUM_ID" --firefox-extension-id vantiro@example.org
    expect_rc 0
    expect_out "written: $HOME/.config/chromium/NativeMessagingHosts/com.vantiro.extension.json
written: $HOME/.mozilla/native-messaging-hosts/com.vantiro.extension.json"
    sed "s|@HOST@|$HOST|" "$GOLDEN/chromium.json" | cmp -s - "$HOME/.config/chromium/NativeMessagingHosts/com.vantiro.extension.json" ||
      fail "Chromium manifest differs from $GOLDEN/chromium.json"
    sed "s|@HOST@|$HOST|" "$GOLDEN/firefox.json" | cmp -s - "$HOME/.mozilla/native-messaging-hosts/com.vantiro.extension.json" ||
      fail "Firefox manifest differs from $GOLDEN/firefox.json"
    [ "$(stat -c '%a' "$HOME/.mozilla/native-messaging-hosts/com.vantiro.extension.json")" == 644 ] ||
      fail "manifest mode is not 644"
    [ ! -e "$HOME/.config/google-chrome" ] || fail "an unselected browser's directory was created"
    ;;

  home_directories)
    run install --host "$HOST" --chromium-extension-id "$CHROMIUM_ID" --firefox-extension-id vantiro@example.org
    expect_rc 0
    for d in .config/chromium/NativeMessagingHosts .config/google-chrome/NativeMessagingHosts .mozilla/native-messaging-hosts; do
      [ -f "$HOME/$d/com.vantiro.extension.json" ] || fail "no manifest in ~/$d"
    done
    run
    expect_rc 0
    expect_out "Vantiro
$INSTRUCTIONS"
    # XDG_CONFIG_HOME moves the Chromium-based browsers' directories.
    XDG_CONFIG_HOME="$WORK/xdg" run --browser chrome
    expect_rc 1
    expect_out_contains "no \"com.vantiro.extension.json\" in \"$WORK/xdg/google-chrome/NativeMessagingHosts\""
    ;;

  chromium_ids_only)
    # The README's install: ids of one kind write only that kind's manifests,
    # so the check that follows passes.
    run install --host "$HOST" --chromium-extension-id "$CHROMIUM_ID"
    expect_rc 0
    expect_out "written: $HOME/.config/chromium/NativeMessagingHosts/com.vantiro.extension.json
written: $HOME/.config/google-chrome/NativeMessagingHosts/com.vantiro.extension.json"
    [ ! -e "$HOME/.mozilla" ] || fail "a Firefox manifest was written without a Firefox id"
    run
    expect_rc 0
    expect_out "Vantiro
$INSTRUCTIONS"
    ;;

  loose_permissions)
    # A manifest others may write fails the check; install writes it again.
    install_good
    chmod 666 "$FILE"
    run --manifest-dir "$M"
    expect_rc 1
    expect_out_contains "can be changed by other users"
    run install --manifest-dir "$M" --host "$HOST" --chromium-extension-id "$CHROMIUM_ID"
    expect_rc 0
    expect_out "written: $FILE"
    [ "$(stat -c '%a' "$FILE")" == 644 ] || fail "manifest mode is $(stat -c '%a' "$FILE"), not 644"
    run --manifest-dir "$M"
    expect_rc 0
    ;;

  install_keeps_ids)
    # A working installation, then the host moves: install without ids keeps
    # the extension and only the host path changes.
    install_good
    NEW_HOST="$WORK/newbin/VantiroExtension"
    mkdir -p "$WORK/newbin"
    cp -p "$HOST" "$NEW_HOST"
    run install --manifest-dir "$M" --host "$NEW_HOST"
    expect_rc 0
    expect_out "written: $FILE"
    grep -qF "\"path\": \"$NEW_HOST\"" "$FILE" || fail "host path not changed: $(cat "$FILE")"
    grep -qF "\"chrome-extension://$CHROMIUM_ID/\"" "$FILE" || fail "extension id lost: $(cat "$FILE")"
    run --manifest-dir "$M"
    expect_rc 0
    expect_out "Vantiro
$INSTRUCTIONS"
    ;;

  untrusted_host)
    # A host program in a folder everyone may write: the browser would run
    # whatever someone put there.
    OPEN="$WORK/open"
    mkdir -p "$OPEN"
    cp -p "$HOST" "$OPEN/VantiroExtension"
    chmod 777 "$OPEN"
    run install --manifest-dir "$M" --host "$OPEN/VantiroExtension" --chromium-extension-id "$CHROMIUM_ID"
    expect_rc 1
    expect_err_contains "The host program \"$OPEN/VantiroExtension\" can be replaced by other users: the folder \"$OPEN\" is writable by others."
    [ ! -e "$M" ] || fail "install wrote despite the refusal"
    # A manifest written for it by hand fails the check too.
    write_manifest "{\"name\": \"com.vantiro.extension\", \"description\": \"\", \"path\": \"$OPEN/VantiroExtension\", \"type\": \"stdio\", \"allowed_origins\": [\"chrome-extension://$CHROMIUM_ID/\"]}"
    run --manifest-dir "$M"
    expect_rc 1
    expect_out_contains "which can be replaced by other users: the folder \"$OPEN\" is writable by others."
    # The sticky bit (as on /tmp) keeps others from replacing what is ours.
    chmod 1777 "$OPEN"
    run --manifest-dir "$M"
    expect_rc 0
    chmod 775 "$WORK/bin"
    run install --manifest-dir "$M" --host "$HOST" --chromium-extension-id "$CHROMIUM_ID"
    expect_rc 1
    expect_err_contains "the folder \"$WORK/bin\" is writable by its group."
    ;;

  relative_host)
    (cd "$WORK/bin" && "$VANTIRO" install --manifest-dir "$M" --host ./VantiroExtension \
      --chromium-extension-id "$CHROMIUM_ID" >/dev/null) || fail "install with a relative host failed"
    grep -qF "\"path\": \"$HOST\"" "$FILE" || fail "host path not made absolute: $(cat "$FILE")"
    ;;

  interactive_last_answer_wins)
    install_good
    coproc APP { "$VANTIRO" --interactive --manifest-dir "$M" 2>"$WORK/err"; }
    IFS= read -r -t 20 line <&"${APP[0]}" || fail "no label"
    [ "$line" == "Vantiro" ] || fail "label was \"$line\""
    echo open >&"${APP[1]}"
    IFS= read -r -t 20 line <&"${APP[0]}" || fail "no first answer"
    [ "$line" == "$INSTRUCTIONS" ] || fail "first answer was \"$line\""
    write_manifest 'not json'
    echo open >&"${APP[1]}"
    IFS= read -r -t 20 line <&"${APP[0]}" || fail "no second answer"
    [[ "$line" == *"is not valid JSON"* ]] || fail "second answer was \"$line\""
    echo close >&"${APP[1]}"
    pid=$APP_PID
    wait "$pid"
    RC=$?
    OUT="" ERR=$(cat "$WORK/err")
    expect_rc 1
    ;;

  usage)
    run --help
    expect_rc 0
    expect_out_contains "vantiro install [--host PATH]"
    run --no-such-option
    expect_rc 2
    expect_err_contains "unknown option \"--no-such-option\""
    run install --interactive
    expect_rc 2
    ;;

  *)
    echo "unknown case $CASE" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
