# Sourced by the bench scripts: a temporary work folder removed on exit,
# and a local HTTP/1.1 server on 127.0.0.1 over one folder, so that every
# client can keep its connection.
#
#   . "$ROOT/bench/serve.sh"; serve_folder DIR    sets WORK and PORT

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

serve_folder() {
  python3 - "$1" >"$WORK/port" 2>/dev/null <<'PYTHON' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes; without this every answer
    # would wait for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
PYTHON
  SERVER_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$WORK/port" ] && break
    sleep 0.05
  done
  PORT="$(cat "$WORK/port")"
  [ -n "$PORT" ] || { echo "error: the local server did not start" >&2; exit 1; }
}
