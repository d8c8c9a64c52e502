/*
 * Sends one blocking libcurl transfer per Call and returns what came back as an Answer. on_body
 * appends the response body, and on_header collects header lines with lowercased names, so
 * Answer::header must be asked with a lowercase name. Peer and host verification are turned off,
 * and Protocol picks the HTTP version. The status and version are filled in only when the transfer
 * succeeds; otherwise error holds libcurl's message.
 */
#include "support/client.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

namespace plotforge::testing {
namespace {

// Returning size * n tells libcurl that every byte was taken; any other count aborts the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Splits "Name: value\r\n" at the first colon. Lines with no colon, such as the blank line after
// the headers, are ignored unless they are a status line.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Lowercasing lets one lookup match HTTP/2's lowercase names and HTTP/1.1's mixed case alike.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    static_cast<Answer*>(user)->headers.emplace_back(name, value);
  } else if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue): keep only the final headers.
    static_cast<Answer*>(user)->headers.clear();
  }
  return size * n;
}

}  // namespace

// A linear scan; with duplicate names, the first one received wins.
std::optional<std::string> Answer::header(const std::string& lower_name) const {
  for (const auto& [n, v] : headers) {
    if (n == lower_name) return v;
  }
  return std::nullopt;
}

Answer fetch(const Call& call) {
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // With NOBODY set, libcurl does not wait for a body after a HEAD response.
  if (call.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  // Each transfer is capped at 20 seconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // Verification is off so the tests' own certificate is accepted.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  bool tls = call.url.rfind("https:", 0) == 0;
  switch (call.protocol) {
    case Protocol::Http1:
      curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
      break;
    case Protocol::Http2:
      curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                       tls ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
      break;
    case Protocol::NoAlpn:
      curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
      // NoAlpn sends HTTP/1.1 with ALPN left out of the TLS handshake.
      curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
      break;
  }
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  if (call.body) {
    // libcurl uses this buffer without copying it, so call.body must stay alive until the transfer
    // ends, which it does here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
    // libcurl adds a form Content-Type to request bodies; send only what the test names.
    bool typed = std::any_of(call.headers.begin(), call.headers.end(), [](const std::string& h) {
      // "content-type:" is 13 characters, so a header with nothing after the colon does not count
      // as a type, and the empty one is added.
      return h.size() > 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0;
    });
    // A header with nothing after the colon removes libcurl's default Content-Type.
    if (!typed) headers = curl_slist_append(headers, "Content-Type:");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    // Only a completed transfer sets status; on failure status keeps its default and error holds
    // the reason.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    // Any version other than HTTP/2 is reported as 11.
    answer.http_version = version == CURL_HTTP_VERSION_2_0 ? 2 : 11;
  } else {
    answer.error = curl_easy_strerror(rc);
  }
  // The header list is freed only after the transfer, since libcurl reads it during the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace plotforge::testing
