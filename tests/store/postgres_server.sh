#!/usr/bin/env bash
# Runs <command> with a PostgreSQL server of its own, which it starts before and stops after, for
# the Windows build's postgres suite: under Wine the suite cannot start one itself, initdb and
# pg_ctl being Linux programs. The server is the one testkit/postgres_server.h starts on Linux,
# with the same settings (a new cluster in a temp folder, 127.0.0.1 at a free port, trusted
# local socket connections, passwords over TCP, no syncing), and a password for its superuser,
# for the suite connects over TCP. The command gets the superuser's connection string in the
# environment variable RRI_TEST_POSTGRES.
#
#   tests/store/postgres_server.sh <command> [<argument>...]
#
# The exit status is the command's, or 1 when the server did not start (its log then on stderr).
set -euo pipefail
dir=$(mktemp -d)
bin=$(pg_config --bindir)
# initdb and the server refuse to run as root: then they run as the user "postgres".
as_postgres=()
[[ $(id -u) == 0 ]] && as_postgres=(runuser -u postgres --)
running=false
stop() {
  if [[ $running == true ]]; then
    "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -w stop -m immediate >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap stop EXIT

password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$dir/password"
[[ $(id -u) == 0 ]] && chown -R postgres:postgres "$dir"
"${as_postgres[@]}" "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/password" \
  --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-locale --no-sync \
  --no-instructions >"$dir/initdb.out" 2>&1 || { cat "$dir/initdb.out" >&2; exit 1; }
printf "listen_addresses = '127.0.0.1'\nunix_socket_directories = '%s'\n%s\n%s\n" "$dir" \
  "fsync = off" "full_page_writes = off" >>"$dir/data/postgresql.conf"

# A port that another program takes first makes the start fail; try a few.
for attempt in $(seq 10); do
  port=$((20000 + RANDOM % 40000))
  if "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" -o "-p $port" \
       start >/dev/null 2>&1; then
    running=true
    break
  fi
  if [[ $attempt == 10 ]] || ! grep -q "could not bind" "$dir/server.log"; then
    echo "postgres_server.sh: the PostgreSQL server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
done

# ctest ends a suite that ran out of time with SIGKILL, which no trap sees: a watcher of its own
# session stops the server and removes its folder once this script is gone.
setsid bash -c 'while kill -0 "$0" 2>/dev/null; do sleep 1; done
                "${@:2}" -D "$1/data" -w stop -m immediate; rm -rf "$1"' \
  $$ "$dir" "${as_postgres[@]}" "$bin/pg_ctl" </dev/null >/dev/null 2>&1 &

export RRI_TEST_POSTGRES="host=127.0.0.1 port=$port user=postgres password=$password"
status=0
"$@" || status=$?
exit $status
