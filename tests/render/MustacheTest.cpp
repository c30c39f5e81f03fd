// The engine wrapper must render as the published rules of the Mustache language say, above all where
// lines are removed or kept: the page frame depends on it byte for byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "render/Mustache.h"

namespace {

namespace m = kainjow::mustache;

struct TCase {
  const char* Name;
  std::string Template;
  TMustache::TPartials Partials;
  std::string Expected;
};

m::data Values() {
  m::data data;
  data.set("yes", true);
  data.set("no", false);
  data.set("text", std::string("Hey!"));
  data.set("value", std::string("yes"));
  data.set("content", std::string("<\n->"));
  data.set("raw", std::string("& \" < > '"));
  m::data list{m::data::type::list};
  for (const char* item : {"1", "2"}) list.push_back(m::data("item", std::string(item)));
  data.set("list", list);
  return data;
}

TEST(Mustache, RendersByTheLanguageRules) {
  const TCase cases[] = {
      {"standalone section, true", "| This Is\n{{#yes}}\n|\n{{/yes}}\n| A Line\n", {}, "| This Is\n|\n| A Line\n"},
      {"standalone section, false", "| This Is\n{{#no}}\n|\n{{/no}}\n| A Line\n", {}, "| This Is\n| A Line\n"},
      {"standalone inverted", "| This Is\n{{^no}}\n|\n{{/no}}\n| A Line\n", {}, "| This Is\n|\n| A Line\n"},
      {"indented standalone", "| This Is\n  {{#yes}}\n|\n  {{/yes}}\n| A Line\n", {}, "| This Is\n|\n| A Line\n"},
      {"CRLF standalone", "|\r\n{{#yes}}\r\n{{/yes}}\r\n|", {}, "|\r\n|"},
      {"standalone without previous line", "  {{#yes}}\n#{{/yes}}\n/", {}, "#\n/"},
      {"standalone without newline", "#{{#yes}}\n/\n  {{/yes}}", {}, "#\n/\n"},
      {"closing tag after text keeps the line end", "{{#no}}\n<b>{{/no}}\nZ\n", {}, "\nZ\n"},
      {"empty line after a rendered section stays", "{{^no}}\nX\n{{/no}}\n{{#no}}\nY{{/no}}\nZ\n", {}, "X\n\nZ\n"},
      {"whitespace-only output stays", "{{#yes}} {{/yes}}", {}, " "},
      {"list lines", "{{#list}}\n- {{item}}\n{{/list}}\n", {}, "- 1\n- 2\n"},
      {"escaping", "{{raw}}|{{{raw}}}|{{&raw}}", {}, "&amp; &quot; &lt; &gt; '|& \" < > '|& \" < > '"},
      {"missing names render nothing", "[{{nothing}}{{#nothing}}x{{/nothing}}]", {}, "[]"},
      {"standalone partial", "a\n{{> p}}\nc\n", {{"p", "P\n"}}, "a\nP\nc\n"},
      {"inline partial", "X{{> p}}Y", {{"p", "[{{text}}]"}}, "X[Hey!]Y"},
      {"missing partial", "a{{> nope}}b", {}, "ab"},
      {"partial indentation", "\\\n {{>partial}}\n/\n", {{"partial", "|\n{{{content}}}\n|\n"}}, "\\\n |\n <\n->\n |\n/\n"},
      {"partial with standalone lines", "<\n  {{>p}}\n>\n", {{"p", "{{#yes}}\nin\n{{/yes}}\n"}}, "<\n  in\n>\n"},
      {"nested partials", "{{>a}}", {{"a", "a{{>b}}"}, {"b", "b"}}, "ab"},
      {"inline comment", "12345{{! Comment Block! }}67890", {}, "1234567890"},
      {"standalone comment", "Begin.\n{{! Comment Block! }}\nEnd.\n", {}, "Begin.\nEnd.\n"},
      {"multiline standalone comment", "Begin.\n{{!\nSomething's going on here...\n}}\nEnd.\n", {}, "Begin.\nEnd.\n"},
      {"set delimiters", "{{=<% %>=}}(<%text%>)", {}, "(Hey!)"},
      {"standalone set delimiters", "Begin.\n{{=| |=}}\nEnd.\n", {}, "Begin.\nEnd.\n"},
      {"delimiters do not reach a partial", "[ {{>include}} ]\n{{= | | =}}\n[ |>include| ]\n",
       {{"include", ".{{value}}."}}, "[ .yes. ]\n[ .yes. ]\n"},
      {"delimiters of a partial stay inside", "[ {{>include}} ]\n[ .{{value}}.  .|value|. ]\n",
       {{"include", ".{{value}}. {{= | | =}} .|value|."}}, "[ .yes.  .yes. ]\n[ .yes.  .|value|. ]\n"},
      {"line ends inside values", "{{content}}\n", {}, "&lt;\n-&gt;\n"},
  };
  const m::data data = Values();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TMustache(c.Template, c.Partials).Render(data), c.Expected);
  }
}

TEST(Mustache, InvalidTemplateRaisesTheEngineError) {
  for (const char* text : {"{{#a}}open", "{{/a}}", "{{#a}}{{/b}}", "{{name", "{{=<%>=}}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TMustache{text}, std::runtime_error);
  }
  try {
    TMustache{"x {{#a}}open"};
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unclosed section \"a\" at 2");
  }
}

TEST(Mustache, RecursivePartialIsRefused) {
  EXPECT_THROW(TMustache("{{>a}}", {{"a", "x{{>a}}"}}), std::runtime_error);
}

TEST(Mustache, EscapeLeavesTheApostrophe) {
  EXPECT_EQ(TMustache::Escape("a&b<c>d\"e'f{{g}}"), "a&amp;b&lt;c&gt;d&quot;e'f{{g}}");
}

}  // namespace
