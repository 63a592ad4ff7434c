# shellcheck shell=bash
# A Debian 12 with systemd as PID 1 in a systemd-nspawn container, on a machine whose own
# PID 1 is no systemd (a VM or a CI runner as root, cgroups mounted). Sourced, not run.
#
#   container_unsupported           prints why this machine cannot boot one; nothing when it can
#   container_rootfs KEY SETUP      the packed root file system for KEY (built once, cached)
#   container_boot NAME TARBALL DIR a fresh copy of TARBALL in DIR, booted as NAME
#   container_run NAME CMD...       CMD inside, on the container's own network
#   container_run_online NAME CMD...  the same on the host's network (apt reaching the archive)
#   container_stop NAME             poweroff, then the host's leftovers removed
#
#   QP_CONTAINER_CACHE   where the packed root file systems are kept (default
#                        /var/cache/quorpelmora-test): outside any checkout, since CI clones
#                        the project afresh for every run on the same machine.

container_cache=${QP_CONTAINER_CACHE:-/var/cache/quorpelmora-test}
container_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# The cgroup hierarchies nspawn must make its groups under: systemd's own v1 one and, on a
# hybrid host, the cgroup2 beside it; or a pure cgroup2 host.
container_hierarchies() {
  if [ "$(stat -fc %T /sys/fs/cgroup 2>/dev/null)" = cgroup2fs ]; then
    echo /sys/fs/cgroup
    return
  fi
  [ -d /sys/fs/cgroup/systemd ] && echo /sys/fs/cgroup/systemd
  [ "$(stat -fc %T /sys/fs/cgroup/unified 2>/dev/null)" = cgroup2fs ] && echo /sys/fs/cgroup/unified
  return 0
}

container_unsupported() {
  local tool
  if [ "$(id -u)" -ne 0 ]; then echo "not root"; return; fi
  for tool in systemd-nspawn debootstrap nsenter zstd; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
  done
  if [ -z "$(container_hierarchies)" ]; then echo "no cgroup hierarchy for systemd under /sys/fs/cgroup"; return; fi
  return 0
}

# The host's own Debian mirror: the first URI of its apt sources that is not the security
# archive's (read, never written into the project).
container_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' |
    grep -v -- '-security' | head -n 1 || true)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  echo "$uri"
}

# A command in a chroot of ROOT, as the cache is built.
container_chroot() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=$container_path HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# container_rootfs KEY SETUP: prints the path of the packed root file system for KEY,
# building it when it is missing: debootstrap, the host's apt sources, then the function
# SETUP ROOT (packages of the caller's). Older packs are removed.
container_rootfs() {
  local key=$1 setup=$2
  local tarball=$container_cache/rootfs-$key.tar.zst
  mkdir -p "$container_cache"
  # One build at a time on a machine; whoever waited finds it made.
  exec {lock}>"$container_cache/.lock"
  flock "$lock"
  if [ -f "$tarball" ]; then
    exec {lock}>&-
    echo "$tarball"
    return
  fi
  local root
  root=$(mktemp -d "$container_cache/build.XXXXXX")
  chmod 755 "$root" # the root of a system: every user passes through it
  local mirror
  mirror=$(container_mirror)
  [ -n "$mirror" ] || { echo "container: no Debian mirror in the host's apt sources" >&2; return 1; }
  {
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,procps,iproute2,ca-certificates,curl \
      bookworm "$root" "$mirror" &&
      rm -f "$root"/etc/apt/sources.list &&
      cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null;
    cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
    # An archive snapshot's Release files may be past their date, as on the host.
    if apt-config dump | grep -q 'Acquire::Check-Valid-Until "false"'; then
      echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99snapshot"
    fi
    ln -sf /dev/null "$root/etc/systemd/system/console-getty.service"
    # Nothing starts while packages are installed in the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod 755 "$root/usr/sbin/policy-rc.d"
    mount --bind /proc "$root/proc"
    container_chroot "$root" apt-get update -qq &&
      "$setup" "$root"
    local ok=$?
    umount "$root/proc"
    rm -f "$root/usr/sbin/policy-rc.d"
    container_chroot "$root" apt-get clean
    [ $ok -eq 0 ] && rm -rf "$root"/var/lib/apt/lists/*_Packages "$root"/var/cache/apt/*.bin &&
      tar -C "$root" --numeric-owner -cf - . | zstd -q -T0 -o "$tarball.tmp"
  } >"$container_cache/build.log" 2>&1 || {
    echo "container: building the root file system failed (details in $container_cache/build.log):" >&2
    tail -n 20 "$container_cache/build.log" >&2
    rm -rf "$root" "$tarball.tmp"
    exec {lock}>&-
    return 1
  }
  rm -rf "$root"
  find "$container_cache" -maxdepth 1 -name 'rootfs-*.tar.zst' ! -name "rootfs-$key.tar.zst" -delete
  mv "$tarball.tmp" "$tarball"
  exec {lock}>&-
  echo "$tarball"
}

# The container's PID 1 as the host sees it: the child of the nspawn process.
container_leader() {
  local name=$1 nspawn
  nspawn=$(cat "/run/quorpelmora-container-$name.pid" 2>/dev/null) || return 1
  pgrep -P "$nspawn" -f '^/lib/systemd/systemd|^/usr/lib/systemd/systemd|^/sbin/init' | head -n 1
}

container_enter() {
  local name=$1 net=$2
  shift 2
  local leader
  leader=$(container_leader "$name") || return 125
  [ -n "$leader" ] || return 125
  local spaces=(--mount --uts --ipc --pid --cgroup --root --wd)
  [ "$net" = own ] && spaces+=(--net)
  nsenter --target "$leader" "${spaces[@]}" -- /usr/bin/env -i PATH=$container_path HOME=/root LANG=C.UTF-8 \
    container=systemd-nspawn DEBIAN_FRONTEND=noninteractive "$@"
}

container_run() {
  local name=$1
  shift
  container_enter "$name" own "$@"
}

container_run_online() {
  local name=$1
  shift
  container_enter "$name" host "$@"
}

# container_boot NAME TARBALL DIR: unpacks TARBALL into DIR (emptied first) and boots it;
# returns once its systemd is up (running or degraded), 1 when it did not come up.
container_boot() {
  local name=$1 tarball=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  zstd -q -d -c "$tarball" | tar -C "$dir" --numeric-owner -xf - || return 1
  local h
  for h in $(container_hierarchies); do
    mkdir -p "$h/$name"
  done
  local unified=()
  [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ] || unified=(SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=0)
  # In a cgroup of its own: without a host systemd nspawn asks for no scope and makes its
  # groups under the one it was started in.
  (
    for h in $(container_hierarchies); do
      echo "$BASHPID" >"$h/$name/cgroup.procs"
    done
    exec env "${unified[@]}" setsid systemd-nspawn -D "$dir" --boot --register=no --keep-unit -M "$name" \
      --console=read-only --link-journal=no --private-network </dev/null >"$dir.console.log" 2>&1
  ) &
  echo $! >"/run/quorpelmora-container-$name.pid"
  local i state=
  for i in $(seq 1 300); do
    state=$(container_run "$name" systemctl is-system-running 2>/dev/null) || true
    case $state in
      running | degraded) return 0 ;;
    esac
    kill -0 "$(cat "/run/quorpelmora-container-$name.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "container: $name did not boot (state: ${state:-none}); console:" >&2
  tail -n 20 "$dir.console.log" >&2
  return 1
}

container_stop() {
  local name=$1 nspawn i h
  nspawn=$(cat "/run/quorpelmora-container-$name.pid" 2>/dev/null) || return 0
  container_run "$name" systemctl poweroff --no-block >/dev/null 2>&1 || true
  for i in $(seq 1 150); do
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$nspawn" 2>/dev/null || true
  wait "$nspawn" 2>/dev/null || true
  for h in $(container_hierarchies); do
    [ -d "$h/$name" ] && find "$h/$name" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  rm -rf "/run/systemd/nspawn/propagate/$name" "/run/quorpelmora-container-$name.pid"
}
