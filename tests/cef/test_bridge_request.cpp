// What the bridge reads from a page's transport requests: query numbers and the hello and call bodies.

#include <gtest/gtest.h>

#include "platform/cef/bridge_request.h"

namespace {

using namespace cef_internal;

TEST(BridgeRequest, QueryNumbersAreZeroWhenMissingOrNotNumbers) {
  const BridgeParams params("c=12&q=-3&r=abc&p=&s=2147483648&n=1&n=2");
  EXPECT_EQ(params.number("c"), 12);
  EXPECT_EQ(params.number("q"), -3);
  EXPECT_EQ(params.number("r"), 0);
  EXPECT_EQ(params.number("p"), 0);
  EXPECT_EQ(params.number("s"), 0);  // beyond the int range
  EXPECT_EQ(params.number("n"), 1);  // the first of a repeated key
  EXPECT_EQ(params.number("x"), 0);
}

TEST(BridgeRequest, HelloKeepsItsBounds) {
  BridgeHello hello;
  ASSERT_TRUE(parseBridgeHello(R"({"u":"http://a/","p":"0/1","m":true})", &hello));
  EXPECT_TRUE(hello.isMain);
  EXPECT_EQ(hello.url, "http://a/");
  EXPECT_EQ(hello.framePath, "");  // a main frame has no path

  const QByteArray longUrl(kMaxBridgeUrlLength + 10, 'u'), longPath(kMaxBridgeFramePathLength + 10, 'p');
  ASSERT_TRUE(parseBridgeHello("{\"u\":\"" + longUrl + "\",\"p\":\"" + longPath + "\"}", &hello));
  EXPECT_FALSE(hello.isMain);
  EXPECT_EQ(hello.url.size(), kMaxBridgeUrlLength);
  EXPECT_EQ(hello.framePath.size(), kMaxBridgeFramePathLength);

  for (const char* bad : {"", "[]", "{\"u\":", "null", "\"text\""}) EXPECT_FALSE(parseBridgeHello(bad, &hello)) << bad;
}

TEST(BridgeRequest, CallNamesItsFunctionOnlyInAnObject) {
  BridgeCall call = parseBridgeCall(R"({"n":4,"a":[{"s":"x"},{"i":2}]})");
  EXPECT_TRUE(call.isObject);
  EXPECT_EQ(call.function, 4);
  EXPECT_EQ(call.arguments.size(), 2);

  call = parseBridgeCall(R"({"n":"4","a":{}})");
  EXPECT_TRUE(call.isObject);
  EXPECT_EQ(call.function, 0);
  EXPECT_TRUE(call.arguments.isEmpty());

  call = parseBridgeCall(R"([{"n":4}])");
  EXPECT_FALSE(call.isObject);
  EXPECT_EQ(call.function, 0);
}

}  // namespace
