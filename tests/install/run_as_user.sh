# Runs the installed program the way a user without any rights on the prefix
# would. Sourced by the install tests.
#
# As root that user is "bwtest", an unprivileged system account made here
# when missing; anybody else runs as themselves, and prepare_user takes the
# write permission off the prefix instead.

# prepare_user WORK: makes WORK/home, the user's own home folder.
prepare_user() {
  local work=$1
  mkdir -p "$work/home"
  if [ "$(id -u)" = 0 ]; then
    # Two test runs at once must not both try to make the account.
    (
      flock -w 60 9
      id bwtest >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent \
          --shell /usr/sbin/nologin bwtest
    ) 9>/tmp/bytewell-bwtest.lock
    chown bwtest:bwtest "$work/home"
  else
    chmod -R a-w "$work/prefix"
  fi
}

# as_user HOME: sets the array AS_USER to the command prefix that runs a
# command as that user with a clean environment whose HOME is the given
# folder, so no XDG variable or display of the caller leaks in.
as_user() {
  AS_USER=(env -i HOME="$1" PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 LANG=C.UTF-8)
  if [ "$(id -u)" = 0 ]; then
    AS_USER=(setpriv --reuid=bwtest --regid=bwtest --init-groups "${AS_USER[@]}")
  fi
}

# run_as_user HOME COMMAND...: runs the command that way and waits for it.
run_as_user() {
  as_user "$1"
  shift
  (cd / && exec "${AS_USER[@]}" "$@")
}
