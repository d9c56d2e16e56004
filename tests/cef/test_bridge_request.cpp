// What the bridge reads from a page's transport requests: query numbers and the hello, call and frame
// error bodies.

#include <gtest/gtest.h>

#include "platform/cef/bridge_request.h"

namespace {

using namespace cef_internal;

// Checks the parsers the bridge applies to a page's transport requests, feeding literal text and
// reading back the parsed result. Query numbers come from a parameter string; hellos and frame
// errors are accepted or refused with a boolean and fill an out struct; a call is returned as a
// value whose isObject flag says whether the body was a JSON object. Over-long URLs and frame
// paths are cut to kMaxBridgeUrlLength and kMaxBridgeFramePathLength rather than refused, while an
// over-long error name refuses the whole frame error.
TEST(BridgeRequest, QueryNumbersAreZeroWhenMissingOrNotNumbers) {
  // One string covers each rule: an empty value (p=), a non-number (r=abc), one past the largest
  // int (2147483648) and a repeated key, so each key below shows a different case.
  const BridgeParams params("c=12&q=-3&r=abc&p=&s=2147483648&n=1&n=2");
  EXPECT_EQ(params.number("c"), 12);
  EXPECT_EQ(params.number("q"), -3);
  EXPECT_EQ(params.number("r"), 0);
  EXPECT_EQ(params.number("p"), 0);
  EXPECT_EQ(params.number("s"), 0);  // beyond the int range
  EXPECT_EQ(params.number("n"), 1);  // the first of a repeated key
  // A key that is not there also reads as 0, so a caller cannot tell a missing number from an
  // explicit zero.
  EXPECT_EQ(params.number("x"), 0);
}

TEST(BridgeRequest, HelloKeepsItsBounds) {
  BridgeHello hello;
  // The body carries a p value, yet the parsed main-frame hello keeps only the main flag and the
  // URL.
  ASSERT_TRUE(parseBridgeHello(R"({"u":"http://a/","p":"0/1","m":true})", &hello));
  EXPECT_TRUE(hello.isMain);
  EXPECT_EQ(hello.url, "http://a/");
  EXPECT_EQ(hello.framePath, "");  // a main frame has no path

  // Each string is 10 bytes past its limit; the parse still succeeds and the sizes come back equal
  // to the limits.
  const QByteArray longUrl(kMaxBridgeUrlLength + 10, 'u'), longPath(kMaxBridgeFramePathLength + 10, 'p');
  ASSERT_TRUE(parseBridgeHello("{\"u\":\"" + longUrl + "\",\"p\":\"" + longPath + "\"}", &hello));
  // With no m key the hello is not the main frame's; the same hello object is reused, so this also
  // shows isMain is reset by a new parse.
  EXPECT_FALSE(hello.isMain);
  EXPECT_EQ(hello.url.size(), kMaxBridgeUrlLength);
  EXPECT_EQ(hello.framePath.size(), kMaxBridgeFramePathLength);

  // Empty text, non-object JSON values and truncated JSON are all refused; the streamed text names
  // the failing input.
  for (const char* bad : {"", "[]", "{\"u\":", "null", "\"text\""}) EXPECT_FALSE(parseBridgeHello(bad, &hello)) << bad;
}

TEST(BridgeRequest, CallNamesItsFunctionOnlyInAnObject) {
  // A numeric n becomes function, and the elements of the a array become arguments whatever they
  // hold.
  BridgeCall call = parseBridgeCall(R"({"n":4,"a":[{"s":"x"},{"i":2}]})");
  EXPECT_TRUE(call.isObject);
  EXPECT_EQ(call.function, 4);
  EXPECT_EQ(call.arguments.size(), 2);

  // A string n and an object a are ignored rather than refused: the result is still an object,
  // with function 0 and no arguments.
  call = parseBridgeCall(R"({"n":"4","a":{}})");
  EXPECT_TRUE(call.isObject);
  EXPECT_EQ(call.function, 0);
  EXPECT_TRUE(call.arguments.isEmpty());

  // A top-level array is not an object, so its element's n:4 is never read.
  call = parseBridgeCall(R"([{"n":4}])");
  EXPECT_FALSE(call.isObject);
  EXPECT_EQ(call.function, 0);
}

TEST(BridgeRequest, FrameErrorsNameANetworkErrorOrAreRefused) {
  struct Case {
    const char* body;
    bool taken;
    int code;
    const char* text;
  };
  // Taken names are prefixed with net:: and given a code; the SSL and empty-response names both
  // get -2 here, and the u key may be left out, as the timeout row shows.
  const Case cases[] = {
      {R"({"u":"http://127.0.0.1:9/","e":"ERR_CONNECTION_REFUSED"})", true, -102, "net::ERR_CONNECTION_REFUSED"},
      {R"({"u":"https://a/","e":"ERR_SSL_PROTOCOL_ERROR"})", true, -2, "net::ERR_SSL_PROTOCOL_ERROR"},
      {R"({"u":"http://a/","e":"ERR_EMPTY_RESPONSE"})", true, -2, "net::ERR_EMPTY_RESPONSE"},
      {R"({"u":"http://a/","e":"ERR_NAME_NOT_RESOLVED"})", true, -105, "net::ERR_NAME_NOT_RESOLVED"},
      {R"({"u":"http://a/","e":"ERR_ABORTED"})", true, -3, "net::ERR_ABORTED"},
      {R"({"e":"ERR_TIMED_OUT"})", true, -7, "net::ERR_TIMED_OUT"},
      // HTTP statuses are told by the proxy; names that are not an error's are not taken.
      {R"({"u":"http://a/","e":"ERR_HTTP_RESPONSE_CODE_FAILURE"})", false, 0, ""},
      {R"({"u":"http://a/","e":"HTTP ERROR 404"})", false, 0, ""},
      {R"({"u":"http://a/","e":"ERR_"})", false, 0, ""},
      {R"({"u":"http://a/","e":"ERR_<b>"})", false, 0, ""},
      {R"({"u":"http://a/","e":"err_failed"})", false, 0, ""},
      {R"({"u":"http://a/","e":""})", false, 0, ""},
      {R"({"u":"http://a/"})", false, 0, ""},
      {R"(["ERR_FAILED"])", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    BridgeFrameError error;
    EXPECT_EQ(parseBridgeFrameError(c.body, &error), c.taken) << c.body;
    // Code and text are only filled for accepted bodies, so refused rows stop here.
    if (!c.taken) continue;
    EXPECT_EQ(error.code, c.code) << c.body;
    EXPECT_EQ(error.text, c.text) << c.body;
  }
  BridgeFrameError error;
  // The name is ERR_ plus 61 characters, 65 in all; the URL is 10 bytes past its limit.
  const QByteArray longUrl(kMaxBridgeUrlLength + 10, 'u'), longName = "ERR_" + QByteArray(61, 'X');
  ASSERT_TRUE(parseBridgeFrameError("{\"u\":\"" + longUrl + "\",\"e\":\"ERR_FAILED\"}", &error));
  EXPECT_EQ(error.url.size(), kMaxBridgeUrlLength);
  // A too-long error name refuses the whole body, unlike the URL, which is cut.
  EXPECT_FALSE(parseBridgeFrameError("{\"e\":\"" + longName + "\"}", &error));
}

}  // namespace
