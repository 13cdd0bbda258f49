#include "text/xml_escape.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// An entity already in the text is escaped again: the text is text, not XML.
TEST(XmlEscape, QuotesOnlyWhereAsked) {
  const std::string in = "a&b<c>\"d'&lt;";
  EXPECT_EQ(xml_escape(in), "a&amp;b&lt;c&gt;\"d'&amp;lt;");
  EXPECT_EQ(xml_escape_attribute(in), "a&amp;b&lt;c&gt;&quot;d'&amp;lt;");
  EXPECT_EQ(xml_escape(in, XmlQuotes::Both), "a&amp;b&lt;c&gt;&quot;d&apos;&amp;lt;");
  EXPECT_EQ(xml_escape("张三", XmlQuotes::Both), "张三");
}

}  // namespace
}  // namespace ostrel
