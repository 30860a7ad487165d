/*
 * Tests RecursiveFindNode, which searches a node and its descendants for the first element or
 * comment whose qualified name matches case-insensitively in ASCII. Attributes and nodes outside
 * the start node's subtree are never returned, and a null start gives null.
 */
#include "xml/XmlNodeSearch.h"

#include <gtest/gtest.h>

#include "xml/XmlDocument.h"

TEST(RecursiveFindNode, FindsTheFirstMatchInDocumentOrderIgnoringAsciiCase) {
  XmlDocument doc = XmlDocument::parseUtf8(
      "<root xmlns:common='urn:c'>"
      "<a><b><deep id='first'/></b></a>"
      "<deep id='shallow-but-later'/>"
      "<common:requestVersion>3.0</common:requestVersion>"
      "<requestVersion>2.0</requestVersion>"
      "<!-- note --></root>");
  xmlNode* root = doc.documentElement();

  // The deep element inside a/b comes before the later shallow sibling in document order, so the
  // search goes depth-first.
  xmlNode* deep = RecursiveFindNode(root, "deep");
  ASSERT_NE(deep, nullptr);
  xmlChar* id = xmlGetProp(deep, BAD_CAST "id");
  EXPECT_STREQ(reinterpret_cast<const char*>(id), "first");
  xmlFree(id);

  // The prefix is part of the name that is compared.
  xmlNode* plain = RecursiveFindNode(root, "REQUESTVERSION");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(NodeName(plain), "requestVersion");
  EXPECT_EQ(NodeName(RecursiveFindNode(root, "common:requestversion")), "common:requestVersion");

  // The start node itself is compared first.
  EXPECT_EQ(RecursiveFindNode(root, "ROOT"), root);
  // Comment nodes are matched by the name "#comment".
  EXPECT_EQ(NodeName(RecursiveFindNode(root, "#comment")), "#comment");
  EXPECT_EQ(RecursiveFindNode(root, "id"), nullptr);  // attributes are not visited
  EXPECT_EQ(RecursiveFindNode(root, "missing"), nullptr);
  // A null start node yields nullptr instead of a crash.
  EXPECT_EQ(RecursiveFindNode(nullptr, "root"), nullptr);
}

TEST(RecursiveFindNode, StaysWithinTheSubtreeItStartsAt) {
  XmlDocument doc = XmlDocument::parseUtf8("<r><a><x/></a><b><y/></b></r>");
  xmlNode* a = RecursiveFindNode(doc.documentElement(), "a");
  // y lies under a's sibling b, outside the subtree searched.
  EXPECT_EQ(RecursiveFindNode(a, "y"), nullptr);
  EXPECT_NE(RecursiveFindNode(a, "x"), nullptr);
}
