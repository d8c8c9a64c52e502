# Sourced by the benchmark scripts that drive a running service.
#
# start_plotforge EXE LOG: starts plotforge on plain HTTP on a free loopback
# port with its output in LOG, waits (up to ten seconds) until it answers, and
# sets `pid` (for the caller's clean-up) and `url`.
start_plotforge() {
  local exe=$1 log=$2 port
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  ORVANE_GRAPHICS_HOST=127.0.0.1 ORVANE_GRAPHICS_PORT=$port ORVANE_GRAPHICS_PROTOCOL=http \
    "$exe" > "$log" 2>&1 &
  pid=$!
  url=http://127.0.0.1:$port
  for _ in $(seq 100); do
    if curl -s -o /dev/null "$url/graph?"; then break; fi
    sleep 0.1
  done
}
