// Graph and image store routes and the image get route through the real
// binary, over HTTP/1.1 and HTTP/2.
#include "support/client.hpp"
#include "support/service.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

namespace plotforge::testing {
namespace {

namespace fs = std::filesystem;

// One plain-HTTP service and one per-process temporary directory serve the whole suite. Image
// files written there are stored by path, then fetched through the hrefs.
class StoredParts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Port 0: the hrefs must name the port the service really listens on.
    service_ = new Service(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    dir_ = new fs::path(fs::temp_directory_path() / ("stored_parts_" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete service_;
  }

  // word is the single path segment; the body is always sent as JSON under the given protocol.
  static Answer put(const std::string& word, const std::string& body, Protocol protocol) {
    return fetch(
        Call{"PUT", service_->url("/" + word), {"Content-Type: application/json"}, body, protocol});
  }
  static Answer get(const std::string& url, Protocol protocol) {
    // A nullopt body means fetch sends no request body.
    return fetch(Call{"GET", url, {}, std::nullopt, protocol});
  }
  // The bytes are written in binary mode, so NULs and \r\n stay as written. The temporary stream
  // closes at the end of the statement, before the path is used.
  static std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = *dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The text value of "name" inside the object member `member` of a reply.
  static std::string member(const std::string& body, const std::string& object,
                            const std::string& name) {
    // If the object key is absent, find gives npos, and substr(npos) throws std::out_of_range. The
    // regex takes the first match anywhere after the key, which can be in a later object.
    const std::size_t at = body.find("\"" + object + "\":{");
    const std::regex pattern("\"" + name + "\":\"([^\"]*)\"");
    std::smatch m;
    const std::string rest = body.substr(at);
    return std::regex_search(rest, m, pattern) ? m[1].str() : "";
  }

  static Service* service_;
  static fs::path* dir_;
};
Service* StoredParts::service_ = nullptr;
fs::path* StoredParts::dir_ = nullptr;

const Protocol kProtocols[] = {Protocol::Http1, Protocol::Http2};

TEST_F(StoredParts, GraphStoreAnswersIdsAndHref) {
  for (Protocol protocol : kProtocols) {
    const std::string body =
        R"({"xAxis":{"transform":{"transformType":"Linear","vector":[0,1,2]}},)"
        R"("histograms":[{"histogram":[1,2,3,4],"res":2,"compressed":false},[[4,1],2]],"gates":[]})";
    const Answer a = put("graph", body, protocol);
    ASSERT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(a.header("content-type"), "application/json");
    const std::regex shape(
        R"re(\{"ids":\["[A-Za-z0-9_=-]{44}","[A-Za-z0-9_=-]{44}"\],"href":"(.*)"\})re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(a.body, m, shape)) << a.body;
    EXPECT_EQ(m[1].str(), service_->url("/graph"));
    // Storing the same request again must give the same body, ids included.
    EXPECT_EQ(put("graph", body, protocol).body, a.body);  // same request, same ids

    const Answer bad_axis = put(
        "graph",
        R"({"xAxis":{"transform":{"transformType":"logarithmic","vector":[]}},"histograms":[]})",
        protocol);
    // An unsupported transform type is a 400 with an exact message.
    EXPECT_EQ(bad_axis.status, 400);
    EXPECT_EQ(
        bad_axis.body,
        R"({"message":"BAD_REQUEST: Request Error: Transform type: logarithmic is not supported",)"
        R"("status":"400 Bad Request"})");
    const Answer bad_length = put(
        "graph", R"({"histograms":[{"inner":[1,2,3,4],"res":3,"compressed":false}]})", protocol);
    // Four values with res 3 are accepted as JSON but fail in the core, giving 500, not 400.
    EXPECT_EQ(bad_length.status, 500);
    EXPECT_EQ(
        bad_length.body,
        R"({"message":"INTERNAL_SERVER_ERROR: Core Error: Histogram Error: Invalid Histogram Length: 4",)"
        R"("status":"500 Internal Server Error"})");
  }
}

TEST_F(StoredParts, ImagesAreStoredAndServed) {
  // The length 14 is given explicitly so the embedded NUL and the bytes after it are kept.
  const std::string bytes("\x89PNG\r\n\x1a\n\0pixels", 14);
  const std::string png = file("plot.png", bytes);
  const std::string gone = file("gone.jpg", "j");
  const std::string upper = file("shout.PNG", "p");
  for (Protocol protocol : kProtocols) {
    // "d" is not a string and "e" has no extension; the reply must leave both out. "c" is stored
    // but refused when fetched.
    const std::string body = R"({"uris":{"b":")" + png + R"(","a":")" + gone + R"(","c":")" +
                             upper + R"(","d":7,"e":"/x/noext"}})";
    const Answer stored = put("images", body, protocol);
    ASSERT_EQ(stored.status, 200) << stored.error;
    ASSERT_EQ(stored.body.find("\"d\""), std::string::npos) << stored.body;
    ASSERT_EQ(stored.body.find("\"e\""), std::string::npos);
    // The reply lists "a" before "b", even though "b" was sent first.
    EXPECT_LT(stored.body.find("\"a\""), stored.body.find("\"b\""));
    const std::string href_b = member(stored.body, "hrefs", "b");
    EXPECT_EQ(href_b, service_->url("/images?id=" + member(stored.body, "ids", "b")));

    const Answer served = get(href_b, protocol);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.body, bytes);
    EXPECT_EQ(served.header("content-type"), "image/png");
    // Served images are marked cacheable for 604800 seconds (seven days) and immutable.
    EXPECT_EQ(served.header("cache-control"), "max-age=604800, immutable");

    const Answer shouting = get(member(stored.body, "hrefs", "c"), protocol);
    EXPECT_EQ(shouting.status, 400);
    // Only the path is stored, so deleting the file makes the later GET fail with an IO error. On
    // the second protocol pass the PUT must still answer 200 for the missing file.
    fs::remove(gone);
    const Answer missing = get(member(stored.body, "hrefs", "a"), protocol);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body.rfind(R"({"message":"INTERNAL_SERVER_ERROR: IO Error: )", 0), 0u)
        << missing.body;
    // An id that was never stored answers 404 with a cache error.
    const Answer unknown = get(service_->url("/images?id=AAAAAAAAAAA="), protocol);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(
        unknown.body,
        R"({"message":"NOT_FOUND: Cache Error: image Not found in Cache","status":"404 Not Found"})");
  }
}

// When every entry is dropped, the reply still has both objects, empty.
TEST_F(StoredParts, EmptyImageStore) {
  const Answer a = put("images", R"({"uris":{"a":"/x/noext","b":7}})", Protocol::Http1);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"ids":{},"hrefs":{}})");
}

}  // namespace
}  // namespace plotforge::testing
