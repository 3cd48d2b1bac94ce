#!/usr/bin/env bash
# Removes the suite for the current desktop user. tools/install.sh installs a
# copy of this script as PenwrightUninstall in the program folder, with the
# folders of that installation written in; tools/install.sh --uninstall runs
# that copy, or this script when nothing (or only leftovers) is installed.
#
#   PenwrightUninstall      stop the suite, take its root certificate out of
#                           the trust stores, remove the files, then let the
#                           Worker confirm the removal and delete the program
#                           folder with itself
#   PenwrightUninstall /S   the silent last step the Worker runs once it found
#                           the libraries gone
# It never asks questions, and running it again does no harm.
set -uo pipefail
. "$(dirname "$0")/install-paths.sh"  # @paths@

worker=$program_dir/ORBIXKESTRELPenwrightWorker
self=$program_dir/PenwrightUninstall

# Our folders, and the autostart folder we may have made, when left empty.
remove_empty_folders() {
  local folder
  for folder in "$registry_dir" "${registry_dir%/com}" "$copy_dir" "${autostart_file%/*}"; do
    rmdir -- "$folder" 2>/dev/null || true
  done
}

if [ "${1:-}" = "/S" ]; then
  rm -f -- "$self"
  remove_empty_folders
  exit 0
elif [ -n "${1:-}" ]; then
  echo "usage: $0 [/S]" >&2
  exit 2
fi

if [ -x "$worker" ]; then
  # The watchdog first, so it does not start the Monitor again behind us.
  "$worker" -allstop
  "$worker" -removeRootCACert
fi
# The browsers' database the installer made, when nothing else went into it.
nssdb=$home_dir/.pki/nssdb
# A database given a password since is the user's: with an empty password
# (-f /dev/null, so nothing is asked) certutil cannot list its keys, so it stays.
# (certutil answers 255 for "no keys found", so its words are looked at.)
if [ -f "$data_dir/made-nssdb" ] && command -v certutil >/dev/null; then
  nss_certificates=$(certutil -L -d "sql:$nssdb" </dev/null 2>/dev/null | tail -n +4 | grep -v '^[[:space:]]*$' || true)
  nss_keys=$(certutil -K -d "sql:$nssdb" -f /dev/null </dev/null 2>&1 || true)
  if [ -z "$nss_certificates" ] && [[ $nss_keys == *"no keys found"* ]]; then
    rm -f -- "$nssdb/cert9.db" "$nssdb/key4.db" "$nssdb/pkcs11.txt"
    rmdir -- "$nssdb" "${nssdb%/nssdb}" 2>/dev/null || true
  fi
fi
rm -f -- "$autostart_file" "$registry_dir/$component_class"
rm -rf -- "$data_dir"
if [ -x "$worker" ] && [ -x "$self" ]; then
  # Everything but the Worker and this uninstaller, which finish the job: the
  # Worker finds no library left, runs "PenwrightUninstall /S", and deletes the
  # program folder and its emptied parents once both files are gone (it
  # removes its own file about two seconds after it ended).
  find "$program_dir" -mindepth 1 -maxdepth 1 ! -name ORBIXKESTRELPenwrightWorker ! -name PenwrightUninstall \
    -exec rm -rf -- {} +
  "$worker" -uninstalldetect "$self.exe" "$worker.exe"
  "$worker" -delete "$program_dir"
  for _ in $(seq 1 100); do
    [ -e "$program_dir" ] || break
    sleep 0.1
  done
else
  rm -rf -- "$program_dir"
  rmdir -- "${program_dir%/*}" 2>/dev/null || true
fi
remove_empty_folders
if [ -e "$program_dir" ]; then
  echo "Could not remove everything in $program_dir" >&2
  exit 1
fi
echo "Removed the suite from $program_dir and $data_dir"
