# shellcheck shell=bash
# Helpers shared by the scripts that run throwaway MariaDB servers (scripts/mariadb.sh,
# scripts/galera.sh). Sourced, not run.

find_bin() {
  for b in "$@"; do
    if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/local/sbin; do
      if [ -x "$d/$b" ]; then echo "$d/$b"; return 0; fi
    done
  done
  return 1
}

# Owner-only files written by shell built-ins, so that their contents are on no command line.
write_private() {
  local file=$1
  rm -f "$file"
  (umask 077 && cat >"$file")
}

new_password() {
  head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20
}

# install_data DATADIR OWNER WORKDIR PASSWORD [server options...]
# A new data directory whose accounts are settled before the server first listens: the
# bootstrap gives root its password and drops the password-less accounts the installer
# makes (anonymous ones, root at the machine's name). The bootstrap's SQL and the
# installer's log are kept in WORKDIR; on failure the log is printed and the data removed.
install_data() {
  local data=$1 owner=$2 work=$3 pw=$4 h
  shift 4
  local sqlfile=$work/bootstrap.sql
  rm -rf "$data"
  {
    echo "FLUSH PRIVILEGES;"
    for h in localhost 127.0.0.1 ::1; do
      echo "CREATE USER IF NOT EXISTS 'root'@'$h' IDENTIFIED BY '$pw';"
      echo "ALTER USER 'root'@'$h' IDENTIFIED BY '$pw';"
      echo "GRANT ALL PRIVILEGES ON *.* TO 'root'@'$h' WITH GRANT OPTION;"
    done
    # The installer names the machine as the server sees it, lower case, wildcards escaped.
    cat <<'SQL'
DROP USER IF EXISTS ''@'localhost';
SET @host = LOWER(REPLACE(REPLACE(@@hostname, '_', '\_'), '%', '\%'));
EXECUTE IMMEDIATE CONCAT('DROP USER IF EXISTS ''''@', QUOTE(@host));
EXECUTE IMMEDIATE IF(@host IN ('localhost', '127.0.0.1', '::1'), 'DO 0', CONCAT('DROP USER IF EXISTS ''root''@', QUOTE(@host)));
SQL
  } | write_private "$sqlfile"
  if ! "$(find_bin mariadb-install-db mysql_install_db)" --no-defaults --datadir="$data" --user="$owner" \
      --auth-root-authentication-method=normal --skip-test-db --extra-file="$sqlfile" "$@" \
      >"$work/install.log" 2>&1; then
    rm -f "$sqlfile"
    rm -rf "$data"
    cat "$work/install.log"
    return 1
  fi
  rm -f "$sqlfile"
}

# secure_accounts CLIENT [ARGS...]: at every start, so that a data directory made by an
# older version of these scripts is brought up to date too: anonymous accounts and root at
# any other host are dropped, and any other account left without a password (such as the
# locked system account mariadb.sys) gets one that no password matches. CLIENT runs the
# command-line client as root.
secure_accounts() {
  "$@" -N -B -r -e "SELECT CONCAT('DROP USER ', QUOTE(User), '@', QUOTE(Host), ';')
                    FROM mysql.global_priv
                    WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1'))" \
    | "$@"
  "$@" -N -B -r -e "SELECT CONCAT('ALTER USER ', QUOTE(User), '@', QUOTE(Host),
                                  ' IDENTIFIED VIA mysql_native_password USING ''invalid'' ACCOUNT LOCK;')
                    FROM mysql.user
                    WHERE is_role = 'N' AND authentication_string = ''
                      AND plugin IN ('', 'mysql_native_password', 'mysql_old_password', 'ed25519')" \
    | "$@"
}
