#!/bin/sh
# Runs the README's test command on a fresh Debian 12 machine, twice: as
# root, and as a desktop user who may use sudo. The machine is a minimal root
# made by mmdebstrap from this machine's own Debian mirror and apt settings,
# with only what a person who clones a repository has (git, sudo, make); the
# current commit is cloned into it. Each run starts from its own copy of that
# root, so the desktop user's run installs the packages through sudo itself.
# Needs root (mmdebstrap, chroot, mounts) and about 6 GiB under FRESH_DIR.
# Usage: sudo scripts/fresh-machine.sh     (FRESH_DIR, default /var/tmp/tresoria-fresh;
#        JOBS, default the machine's processors)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${FRESH_DIR:-/var/tmp/tresoria-fresh}
commit=$(git -C "$repo" rev-parse HEAD)
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: needs root (mmdebstrap, chroot and mounts)" >&2
  exit 1
fi
if ! command -v mmdebstrap >/dev/null 2>&1; then
  echo "fresh-machine: installing mmdebstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

# The mirror and the apt options this machine already uses, nothing else.
mkdir -p "$work"
sources="$work/debian.list"
: >"$sources"
cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -E '^deb ' >"$sources" || true
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas of binary packages only, as one-line entries.
  awk '/^Types:/ { t = $0 } /^URIs:/ { u = $2 } /^Suites:/ { $1 = ""; s = $0 }
       /^Components:/ { $1 = ""; c = $0 }
       /^$/ { if (t ~ /deb( |$)/ && t !~ /deb-src/ && u != "") for (i = split(s, x, " "); i > 0; i--) print "deb " u " " x[i] c; t = u = s = c = "" }
       END { if (t ~ /deb( |$)/ && t !~ /deb-src/ && u != "") for (i = split(s, x, " "); i > 0; i--) print "deb " u " " x[i] c }' "$f" >>"$sources"
done
aptopts=""
for f in /etc/apt/apt.conf.d/*; do
  grep -qE '^Acquire::(http|https)::Proxy|^Acquire::Check-Valid-Until' "$f" 2>/dev/null && aptopts="$aptopts --aptopt=$f"
done

base="$work/base"
if [ ! -f "$base/etc/debian_version" ]; then
  echo "fresh-machine: making a minimal $suite root in $base"
  rm -rf "$base"
  # The essential packages and apt, nothing of priority "required" (no time
  # zones, no mount); passwd only to make the desktop user.
  # shellcheck disable=SC2086
  mmdebstrap --quiet --variant=apt --include=git,sudo,make,passwd $aptopts "$suite" "$base" "$sources"
fi
rm -f "$sources"

# Mounts what a booted machine has; undone on the way out, however it ends.
mounted=""
enter() {
  root=$1
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mounted="$root $mounted"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
leave() {
  for r in $mounted; do
    for m in tmp dev sys proc; do umount -R "$r/$m" 2>/dev/null || umount -lR "$r/$m" 2>/dev/null || true; done
  done
  mounted=""
}
trap leave EXIT INT TERM

# One run: a fresh copy of the base root, the commit cloned into the user's
# home, the README's test command; prints its last lines and its time.
run() {
  who=$1
  root="$work/$who"
  rm -rf "$root"
  cp -a "$base" "$root"
  chroot "$root" useradd -m -s /bin/sh desk 2>/dev/null || true
  echo "desk ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/desk"
  chmod 0440 "$root/etc/sudoers.d/desk"
  home=/root
  [ "$who" = user ] && home=/home/desk
  git clone -q --no-hardlinks "$repo" "$root$home/tresoria"
  git -C "$root$home/tresoria" checkout -q "$commit"
  [ "$who" = user ] && chroot "$root" chown -R desk:desk "$home/tresoria"
  enter "$root"
  log="$work/$who.log"
  echo "fresh-machine: $who: make test (log: $log)"
  start=$(date +%s)
  # JOBS, when set, caps the build's and the tests' parallel jobs on a shared machine.
  cmd="cd $home/tresoria && make test ${JOBS:+JOBS=$JOBS} </dev/null"
  status=0
  if [ "$who" = user ]; then
    chroot "$root" /usr/sbin/runuser -u desk -- env -i HOME=$home USER=desk LOGNAME=desk \
      PATH=/usr/local/bin:/usr/bin:/bin sh -c "$cmd" >"$log" 2>&1 || status=$?
  else
    chroot "$root" env -i HOME=$home PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      sh -c "$cmd" >"$log" 2>&1 || status=$?
  fi
  end=$(date +%s)
  leave
  grep -E '^  skipped: |^tests: [0-9]+ run|tests passed|tests failed' "$log" || tail -20 "$log"
  echo "fresh-machine: $who: exit $status, $((end - start)) s"
  return "$status"
}

rc=0
run root || rc=1
run user || rc=1
echo "fresh-machine: commit $commit: $([ $rc -eq 0 ] && echo both runs passed || echo a run failed)"
exit $rc
