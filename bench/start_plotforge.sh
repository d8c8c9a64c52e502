# Sourced by the benchmark scripts that drive a running service.
#
# start_plotforge EXE LOG [CERT KEY]: starts plotforge on a free loopback
# port with its output in LOG (plain HTTP, or HTTPS with the PEM certificate
# and key given), waits (up to ten seconds) until it answers, and sets `pid`
# (for the caller's clean-up) and `url`. The caller's environment passes on.
start_plotforge() {
  local exe=$1 log=$2 cert=${3:-} key=${4:-} port scheme=http
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if [ -n "$cert" ]; then scheme=https; fi
  ORVANE_GRAPHICS_HOST=127.0.0.1 ORVANE_GRAPHICS_PORT=$port ORVANE_GRAPHICS_PROTOCOL=$scheme \
    ORVANE_GRAPHICS_TLS_CERT=$cert ORVANE_GRAPHICS_TLS_KEY=$key "$exe" > "$log" 2>&1 &
  pid=$!
  url=$scheme://127.0.0.1:$port
  for _ in $(seq 100); do
    if curl -sk -o /dev/null "$url/graph?"; then break; fi
    sleep 0.1
  done
}
