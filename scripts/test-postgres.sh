#!/usr/bin/env bash
# A private PostgreSQL 15 server for one test run: its own cluster in a temporary folder, reachable only
# through a Unix socket in that folder (no TCP port is opened).
# Usage:
#   scripts/test-postgres.sh start          prints the cluster's folder once the server accepts connections
#   scripts/test-postgres.sh conninfo DIR   prints the libpq connection string for the cluster in DIR
#   scripts/test-postgres.sh stop DIR       stops the server and removes DIR
# initdb refuses to run as root; as root the server runs as the system user vexholm-test (made if missing).
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
user=vexholm-test
db=vexholm_test
role=vexholm
marker=.vexholm-test-cluster

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$user" -- "$@"
    else
        "$@"
    fi
}

start() {
    [ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
    if [ "$(id -u)" -eq 0 ] && ! id "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    fi
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vexholm-pg.XXXXXX")
    touch "$dir/$marker"
    # The folder stays closed to everyone but its owner (and root): that is what makes trust
    # authentication on its socket safe.
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir" "$dir/$marker"
    if ! as_owner "$bin/initdb" --pgdata="$dir/data" --username="$role" --auth=trust --encoding=UTF8 \
        --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    # No durability is needed for a cluster thrown away after the run.
    if ! as_owner "$bin/pg_ctl" --pgdata="$dir/data" --log="$dir/server.log" --wait --silent \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start >/dev/null; then
        cat "$dir/server.log" >&2
        stop "$dir"
        exit 1
    fi
    # citext lives in the shared schema once, so that every test schema can use it.
    as_owner "$bin/psql" --quiet --no-psqlrc --host="$dir" --username="$role" --dbname=postgres \
        --set=ON_ERROR_STOP=1 -c "CREATE DATABASE $db" >/dev/null
    as_owner "$bin/psql" --quiet --no-psqlrc --host="$dir" --username="$role" --dbname="$db" \
        --set=ON_ERROR_STOP=1 -c "CREATE EXTENSION citext SCHEMA public" >/dev/null
    echo "$dir"
}

conninfo() {
    echo "host=$1 dbname=$db user=$role"
}

stop() {
    local dir=$1
    # Only a folder this script made is ever removed.
    [ -n "$dir" ] && [ -f "$dir/$marker" ] || { echo "not a test cluster: $dir" >&2; exit 1; }
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" --pgdata="$dir/data" --mode=immediate --wait --silent stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
    start) start ;;
    conninfo) conninfo "${2:?folder}" ;;
    stop) stop "${2:?folder}" ;;
    *) echo "usage: $0 start | conninfo DIR | stop DIR" >&2; exit 2 ;;
esac
