#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "xml/AttributeLimit.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

// Reads `text` in pieces of `piece` bytes, as a file is read.
XmlDocument ParsePruned(const std::string& text, const XmlDocument::PruneRule& rule,
                        std::size_t piece = 7) {
  std::size_t at = 0;
  return XmlDocument::parsePruned(
      [&](char* buffer, std::size_t size) {
        std::size_t n = std::min({size, piece, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      rule);
}

std::string StartTag(std::size_t attributes) {
  std::string tag = "<a";
  for (std::size_t i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
  return tag + "/>";
}

TEST(AttributeLimit, CountsTheAttributesOfEachStartTagOnly) {
  struct Case {
    const char* name;
    std::string document;
    bool refused;
  };
  const std::string many = StartTag(AttributeLimit::kMaxAttributes);
  const std::string tooMany = StartTag(AttributeLimit::kMaxAttributes + 1);
  const std::string equalsSigns(AttributeLimit::kMaxAttributes + 1, '=');
  const Case cases[] = {
      {"the limit itself", "<r>" + many + "</r>", false},
      {"one over the limit", "<r>" + tooMany + "</r>", true},
      {"the count starts again at each tag", "<r>" + many + many + "</r>", false},
      {"signs inside a quoted value", "<r a=\"" + equalsSigns + ">\"/>", false},
      {"signs in text", "<r>" + equalsSigns + "</r>", false},
      {"signs in a comment", "<r><!-- <a " + equalsSigns + " --></r>", false},
      {"signs in a CDATA section", "<r><![CDATA[<a " + equalsSigns + "]]></r>", false},
      {"signs in an instruction", "<r><?pi " + equalsSigns + " ?></r>", false},
      {"a comment closed by three dashes", "<r><!-- x --->" + tooMany + "</r>", true},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(5), c.document.size()}) {
      AttributeLimit limit;
      auto scan = [&] {
        for (std::size_t at = 0; at < c.document.size(); at += piece) {
          limit.scan(std::string_view(c.document).substr(at, piece));
        }
      };
      if (c.refused) {
        EXPECT_THROW(scan(), std::runtime_error) << c.name << ", pieces of " << piece;
      } else {
        EXPECT_NO_THROW(scan()) << c.name << ", pieces of " << piece;
      }
    }
  }
}

const XmlDocument::PruneRule kRule{{"funccode", "message"}, {"entry"}};

TEST(PrunedParse, KeepsTheTextOfTheNamedElementsAndTheStructure) {
  XmlDocument document = ParsePruned(
      "<ns2:Answer xmlns:ns2=\"urn:a\"><ns2:result><ns2:FuncCode>OK</ns2:FuncCode>"
      "<message>two words</message></ns2:result>"
      "<original>" + std::string(100000, 'Q') + "</original>"
      "<list><entry/><other/><entry>x</entry></list></ns2:Answer>",
      kRule);
  xmlNode* root = document.documentElement();
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "ns2:funcCode")), "OK");
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "message")), "two words");
  EXPECT_EQ(RecursiveFindNode(root, "original"), nullptr)
      << "an element left empty once its text is dropped is dropped";
  xmlNode* list = RecursiveFindNode(root, "list");
  ASSERT_NE(list, nullptr);
  int entries = 0;
  for (xmlNode* child = list->children; child; child = child->next) {
    EXPECT_EQ(NodeName(child), "entry") << "the empty element of no kept name is dropped";
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(PrunedParse, AKeptValueStaysAsStrictAsInTheWholeDocument) {
  XmlDocument document =
      ParsePruned("<r><funcCode>OK<x/></funcCode><message><!--c-->m</message></r>", kRule);
  xmlNode* root = document.documentElement();
  EXPECT_THROW(ElementText(RecursiveFindNode(root, "funcCode")), std::runtime_error);
  EXPECT_THROW(ElementText(RecursiveFindNode(root, "message")), std::runtime_error);
}

TEST(PrunedParse, RefusesWhatTheWholeParseRefuses) {
  struct Case {
    const char* name;
    std::string document;
    const char* message;
  };
  const Case cases[] = {
      {"not well-formed", "<r>\n<a></b></r>", "line 2"},
      {"a DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "DOCTYPE"},
      {"an unbound prefix", "<p:r/>", "p"},
      {"too many attributes", "<r>" + StartTag(300000) + "</r>", "10000 attributes"},
      {"no document element", "", ""},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    try {
      ParsePruned(c.document, kRule, 65536);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
          << c.name << ": " << failure.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
  }
}

TEST(PrunedParse, ARequestWithTooManyAttributesOnOneElementIsRefusedToo) {
  EXPECT_THROW(XmlDocument::parseUtf8("<r>" + StartTag(10001) + "</r>"), std::runtime_error);
  EXPECT_NO_THROW(XmlDocument::parseUtf8("<r>" + StartTag(10000) + "</r>"));
}

}  // namespace
