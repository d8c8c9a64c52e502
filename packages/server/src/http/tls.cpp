#include "http/tls.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace plotforge::server::http {
namespace {

core::Expected<std::string, std::string> read_file(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return core::fail(std::string("cannot read the ") + what + " file " + path + ": " +
                      std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string openssl_reason() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Server preference: HTTP/2 when the client offers it, then HTTP/1.1; a
// client that offers neither goes on without ALPN and speaks HTTP/1.1.
int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void*) {
  for (std::string_view want : {std::string_view("h2"), std::string_view("http/1.1")}) {
    for (unsigned i = 0; i < inlen;) {
      unsigned len = in[i];
      if (i + 1 + len > inlen) break;
      if (std::string_view(reinterpret_cast<const char*>(in + i + 1), len) == want) {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(len);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + len;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
}

// Stands in for OpenSSL's default pass-phrase callback, which would prompt on
// the terminal or read standard input and leave start-up waiting there.
int refuse_pass_phrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

}  // namespace

core::Expected<std::shared_ptr<boost::asio::ssl::context>, std::string> make_tls_context(
    const std::string& cert_path, const std::string& key_path) {
  namespace ssl = boost::asio::ssl;
  auto cert_pem = read_file(cert_path, "certificate");
  if (!cert_pem) return core::fail(cert_pem.error());
  auto key_pem = read_file(key_path, "key");
  if (!key_pem) return core::fail(key_pem.error());

  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(
      native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_cipher_list(native,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                          "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
  // A connection's record buffers are freed while it has nothing in them, so
  // idle and half-finished connections hold only their session.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_alpn_select_cb(native, select_alpn, nullptr);

  // Certificate chain: the first certificate is the service's, the rest its chain.
  {
    BIO* bio = BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size()));
    bool encrypted = false;  // a certificate never is; still, nothing prompts
    X509* leaf = PEM_read_bio_X509(bio, nullptr, refuse_pass_phrase, &encrypted);
    if (!leaf || SSL_CTX_use_certificate(native, leaf) != 1) {
      X509_free(leaf);
      BIO_free(bio);
      ERR_clear_error();
      return core::fail(std::string("certificate parse error"));
    }
    X509_free(leaf);
    SSL_CTX_clear_chain_certs(native);
    while (X509* extra = PEM_read_bio_X509(bio, nullptr, refuse_pass_phrase, &encrypted)) {
      SSL_CTX_add0_chain_cert(native, extra);
    }
    ERR_clear_error();
    BIO_free(bio);
  }

  if (key_pem->find("PRIVATE KEY-----") == std::string::npos) {
    return core::fail(std::string("key contains no private key"));
  }
  {
    BIO* bio = BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size()));
    bool encrypted = false;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, refuse_pass_phrase, &encrypted);
    BIO_free(bio);
    if (!key && encrypted) {
      ERR_clear_error();
      return core::fail(std::string(
          "key contains an invalid key, the key is encrypted and pass phrases are not asked "
          "for: give the key unencrypted"));
    }
    if (!key) return core::fail("key contains an invalid key, " + openssl_reason());
    int ok = SSL_CTX_use_PrivateKey(native, key);
    EVP_PKEY_free(key);
    if (ok != 1 || SSL_CTX_check_private_key(native) != 1) {
      return core::fail("key contains an invalid key, " + openssl_reason());
    }
  }
  return ctx;
}

}  // namespace plotforge::server::http
