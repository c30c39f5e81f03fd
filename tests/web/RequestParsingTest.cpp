#include "web/RequestParsing.h"

#include <gtest/gtest.h>

TEST(RequestParsing, CanonicalPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Test", "/Test/"},          {"/Test/", "/Test/"},      {"/Test/logo-a.png", "/Test/logo-a.png"},
      {"/", "/"},                   {"", "/"},                 {"/a/b", "/a/b/"},
      {"/a.b/c", "/a.b/c/"},        {"/favicon.ico", "/favicon.ico"},
  };
  for (const auto& [path, canonical] : cases) EXPECT_EQ(CanonicalPath(path), canonical) << path;
}

TEST(RequestParsing, SplitPathKeepsEmptyItemsAndEscapes) {
  using Items = std::vector<std::string>;
  EXPECT_EQ(SplitPath("/"), Items{});
  EXPECT_EQ(SplitPath("/Test/"), (Items{"Test", ""}));
  EXPECT_EQ(SplitPath("/Test/a/b/"), (Items{"Test", "a", "b", ""}));
  EXPECT_EQ(SplitPath("/Test/a%20b/x.png"), (Items{"Test", "a%20b", "x.png"}));
  EXPECT_EQ(SplitPath("//x"), (Items{"", "x"}));
  EXPECT_EQ(RequestPath("/a/b?x=1?y"), "/a/b");
}

TEST(RequestParsing, UrlEncodedParamsInOrder) {
  std::vector<std::string> params;
  AppendUrlEncodedParams("b=2&a=1&&c&d=x%3Dy+z&e=%zz&%5B=%", params);
  EXPECT_EQ(params, (std::vector<std::string>{"b=2", "a=1", "c", "d=x=y z", "e=%zz", "[=%"}));
}

TEST(RequestParsing, BracketRewrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"cmd[F3]=", "cmd=F3"}, {"btn[OK]=", "btn=OK"}, {"a[b]=c", "a[b]=c"}, {"x[]=", "x[]="},
      {"xy[]=", "xy="},       {"plain=", "plain="},   {"a]b[c=", "a]b="},     {"system[3]=", "system=3"},
      {"n[a[b]c]=", "n=a[b"},
  };
  for (const auto& [entry, rewritten] : cases) EXPECT_EQ(RewriteBracketParam(entry), rewritten) << entry;
}

TEST(RequestParsing, PercentEncode) {
  EXPECT_EQ(PercentEncode("{AB-12}"), "%7BAB-12%7D");
  EXPECT_EQ(PercentEncode("a b\r\nc"), "a%20b%0D%0Ac");
}

TEST(RequestParsing, PercentEncodePathSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"WE", "WE"},
      {"K+N", "K+N"},
      {"A B", "A%20B"},
      {"\xC3\x9C" "1", "%C3%9C1"},
      {"a&b=c;d,e:f@g$h!i'j(k)l*m~n.o_p-q", "a&b=c;d,e:f@g$h!i'j(k)l*m~n.o_p-q"},
      {"\"#%<>?`{}|\\^/", "%22%23%25%3C%3E%3F%60%7B%7D%7C%5C%5E%2F"},
      {"\t\x7F", "%09%7F"},
  };
  for (const auto& [code, encoded] : cases) EXPECT_EQ(PercentEncodePathSegment(code), encoded) << code;
}

TEST(RequestParsing, OriginFormTarget) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/?b", "/a/?b"},        {"http://h:1/a/?b", "/a/?b"}, {"HTTPS://h/x", "/x"},
      {"http://h", "/"},         {"http://h?q=1", "/?q=1"},    {"*", "*"},
      {"/r/http://x/", "/r/http://x/"},
  };
  for (const auto& [target, origin] : cases) EXPECT_EQ(OriginFormTarget(target), origin) << target;
}

TEST(RequestParsing, EncodeControlCharacters) {
  EXPECT_EQ(EncodeControlCharacters("http://h/a\r\nSet-Cookie: x/"), "http://h/a%0D%0ASet-Cookie:%20x/");
  EXPECT_EQ(EncodeControlCharacters(std::string("/\x01\x7F\t\xC3\xA4/", 7)), "/%01%7F%09\xC3\xA4/");
}
