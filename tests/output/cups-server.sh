#!/bin/sh
# The CUPS scheduler for the print tests, run without systemd.
#   start  starts /usr/sbin/cupsd in the background (unless a scheduler already runs), waits until it
#          answers and adds the test queues; running it again changes nothing.
#   stop   removes the test queues and stops the scheduler if "start" started it.
# Without root rights or without cupsd, "start" explains why and exits 0; the print tests then skip.
set -u

pidfile=/tmp/kestrel-test-cupsd.pid
logfile=/tmp/kestrel-test-cupsd.log
# Queues: one through the cups-pdf driver (output in the submitting user's ~/PDF), one that discards.
pdf_queue=kestrel-test-pdf
null_queue=kestrel-test-null

running() { lpstat -r 2>/dev/null | grep -q 'is running'; }

start() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "cups-server: not root, the CUPS test server cannot be started; print tests will be skipped"
    exit 0
  fi
  if [ ! -x /usr/sbin/cupsd ] || ! command -v lpadmin >/dev/null; then
    echo "cups-server: cupsd or lpadmin missing (scripts/install-deps); print tests will be skipped"
    exit 0
  fi
  if ! running; then
    # Raw queues on file: devices need this switch.
    grep -q '^FileDevice Yes' /etc/cups/cups-files.conf || echo 'FileDevice Yes' >> /etc/cups/cups-files.conf
    # No inherited descriptors: ctest waits for every holder of the test's output pipe.
    /usr/sbin/cupsd -f </dev/null >>"$logfile" 2>&1 &
    echo $! > "$pidfile"
    i=0
    until running; do
      i=$((i + 1))
      if [ $i -ge 100 ]; then
        echo "cups-server: cupsd did not start within 10 s (see $logfile and /var/log/cups/error_log)"
        exit 1
      fi
      sleep 0.1
    done
  fi
  lpadmin -p "$pdf_queue" -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd || exit 1
  lpadmin -p "$null_queue" -E -v file:///dev/null || exit 1
  # A default printer must exist so that the tests can show an empty name never falls back to it.
  if lpstat -d 2>/dev/null | grep -q 'no system default'; then
    lpadmin -d "$null_queue" || exit 1
  fi
  echo "cups-server: running with queues $pdf_queue and $null_queue"
}

stop() {
  if running; then
    lpadmin -x "$pdf_queue" 2>/dev/null
    lpadmin -x "$null_queue" 2>/dev/null
  fi
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    # Only the scheduler itself: the number may belong to another program by now.
    if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = cupsd ] && kill "$pid"; then
      i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
    fi
    echo "cups-server: stopped"
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
