#include "nav/answer/AnswerLookup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "xml/XmlNodeSearch.h"

namespace {

const std::string kNs = " xmlns=\"urn:api\" xmlns:ns2=\"urn:common\" xmlns:ns3=\"urn:other\"";

}  // namespace

TEST(FindAnswerRoot, MatchesTheLocalNameExactlyWhateverThePrefix) {
  struct Case {
    std::string xml, kind;
    bool found;
  };
  const std::vector<Case> cases = {
      {"<TokenExchangeResponse/>", "TokenExchangeResponse", true},
      {"<ns2:TokenExchangeResponse xmlns:ns2=\"urn:api\"/>", "TokenExchangeResponse", true},
      {"<!-- előtte --><TokenExchangeResponse/>", "TokenExchangeResponse", true},
      {"<tokenExchangeResponse/>", "TokenExchangeResponse", false},
      {"<TokenExchangeResponse/>", "ManageInvoiceResponse", false},
      {"<Wrapper><TokenExchangeResponse/></Wrapper>", "TokenExchangeResponse", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml + " as " + c.kind);
    XmlDocument answer = XmlDocument::parseUtf8(c.xml);
    xmlNode* root = FindAnswerRoot(answer, c.kind);
    EXPECT_EQ(root != nullptr, c.found) << c.xml;
    if (root) {
      EXPECT_EQ(root, answer.documentElement());
    }
  }
  EXPECT_EQ(FindAnswerRoot(XmlDocument(), "TokenExchangeResponse"), nullptr);
}

TEST(FindNodeWithPrefixes, TriesPlainThenNs2ThenNs3AndKeepsTheLastNameTried) {
  struct Case {
    std::string body;
    std::string foundAs;  // qualified name of the node found, empty for none
    std::string variable;
  };
  const std::vector<Case> cases = {
      {"<result/>", "result", "result"},
      {"<RESULT/>", "RESULT", "result"},
      {"<ns2:result/>", "ns2:result", "ns2:result"},
      {"<ns3:result/>", "ns3:result", "ns3:result"},
      {"<common:result xmlns:common=\"urn:common\"/>", "", "ns3:result"},
      {"", "", "ns3:result"},
      // The plain name wins over an earlier prefixed one, "ns2:" over "ns3:".
      {"<ns2:result/><a><result/></a>", "result", "result"},
      {"<ns3:result/><ns2:result/>", "ns2:result", "ns2:result"},
  };
  for (const Case& c : cases) {
    XmlDocument answer = XmlDocument::parseUtf8("<Root" + kNs + ">" + c.body + "</Root>");
    std::string variable = "result";
    xmlNode* found = FindNodeWithPrefixes(answer.documentElement(), "result", variable);
    EXPECT_EQ(found ? NodeName(found) : "", c.foundAs) << c.body;
    EXPECT_EQ(variable, c.variable) << c.body;
  }
}

TEST(FindNodeWithPrefixes, TakesTheFirstInDocumentOrderEvenWhenDeeper) {
  XmlDocument answer = XmlDocument::parseUtf8(
      "<Root><a><b><message>deep</message></b></a><message>shallow</message></Root>");
  std::string variable;
  xmlNode* found = FindNodeWithPrefixes(answer.documentElement(), "message", variable);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(found->parent->name), "b");
}

TEST(ChildNodeValue, ReadsADirectChildByQualifiedOrLocalNameInTheParentsNamespace) {
  struct Case {
    std::string name, parent, child;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"qualified name", "<ns2:result>", "ns2:funcCode", "OK"},
      {"local name", "<ns2:result>", "funcCode", "OK"},
      {"letter case differs", "<ns2:result>", "FuncCode", std::nullopt},
      {"another prefix, same namespace", "<ns2:result xmlns:c=\"urn:common\">", "c:funcCode",
       std::nullopt},
  };
  for (const Case& c : cases) {
    XmlDocument answer = XmlDocument::parseUtf8(
        "<Root" + kNs + ">" + c.parent + "<ns2:funcCode>OK</ns2:funcCode></ns2:result></Root>");
    xmlNode* parent = xmlFirstElementChild(answer.documentElement());
    EXPECT_EQ(ChildNodeValue(parent, c.child), c.value) << c.name;
  }

  struct Body {
    std::string name, xml;
    std::optional<std::string> value;
  };
  const std::vector<Body> bodies = {
      {"child in another namespace", "<ns2:result><funcCode>OK</funcCode></ns2:result>",
       std::nullopt},
      {"namespaces differ in letter case only",
       "<ns2:result><x:funcCode xmlns:x=\"urn:COMMON\">OK</x:funcCode></ns2:result>", "OK"},
      {"parent without namespace reads any",
       "<result xmlns=\"\"><ns2:funcCode>OK</ns2:funcCode></result>", "OK"},
      {"grandchild only", "<ns2:result><ns2:x><ns2:funcCode>OK</ns2:funcCode></ns2:x></ns2:result>",
       std::nullopt},
      {"empty element", "<ns2:result><ns2:funcCode></ns2:funcCode></ns2:result>", std::nullopt},
      {"self-closed element", "<ns2:result><ns2:funcCode/></ns2:result>", std::nullopt},
      {"blanks are a value", "<ns2:result><ns2:funcCode>  </ns2:funcCode></ns2:result>", "  "},
      {"CDATA", "<ns2:result><ns2:funcCode><![CDATA[a < b]]></ns2:funcCode></ns2:result>", "a < b"},
      {"first matching child",
       "<ns2:result><funcCode>api</funcCode><ns2:funcCode>1</ns2:funcCode>"
       "<ns2:funcCode>2</ns2:funcCode></ns2:result>",
       "1"},
  };
  for (const Body& b : bodies) {
    XmlDocument answer = XmlDocument::parseUtf8("<Root" + kNs + ">" + b.xml + "</Root>");
    xmlNode* parent = xmlFirstElementChild(answer.documentElement());
    EXPECT_EQ(ChildNodeValue(parent, "funcCode"), b.value) << b.name;
  }
}

TEST(ChildNodeValue, RefusesAnElementThatIsNotASingleTextNode) {
  for (const std::string content :
       {"<ns2:code>OK</ns2:code>", "OK<!-- megjegyzés -->", "OK<![CDATA[x]]>", "<!---->"}) {
    XmlDocument answer = XmlDocument::parseUtf8("<Root" + kNs + "><ns2:result><ns2:funcCode>" +
                                                content + "</ns2:funcCode></ns2:result></Root>");
    xmlNode* parent = xmlFirstElementChild(answer.documentElement());
    try {
      ChildNodeValue(parent, "funcCode");
      ADD_FAILURE() << "no failure for " << content;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Element \"ns2:funcCode\" does not contain a single text node");
    }
  }
}
