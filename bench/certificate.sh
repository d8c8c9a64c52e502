# Sourced by the benchmark scripts that serve TLS.
#
# make_certificate DIR: writes a throw-away self-signed certificate for
# 127.0.0.1 and its key, DIR/cert.pem and DIR/key.pem, valid for a day.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$1/key.pem" -out "$1/cert.pem" 2>/dev/null
}
