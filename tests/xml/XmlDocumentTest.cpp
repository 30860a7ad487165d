#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "xml/XmlNodeSearch.h"

TEST(XmlDocument, RefusesWhatANamespaceAwareReaderRefuses) {
  struct Case {
    const char* what;
    std::string text;
    std::string messagePart;
  };
  const Case cases[] = {
      {"not well-formed", "<a><b></a>", "line 1"},
      {"a DOCTYPE", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "DOCTYPE"},
      {"an undeclared prefix", "<ns2:TokenExchangeResponse/>", "ns2"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    try {
      XmlDocument::parseUtf8(c.text);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.messagePart), std::string::npos)
          << c.what << ": " << failure.what();
    }
  }
}

TEST(XmlDocument, ReadsTextAsUtf8WhateverTheDeclarationSays) {
  XmlDocument doc = XmlDocument::parseUtf8(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a xmlns:p=\"urn:p\"><p:b>ő</p:b></a>");
  xmlNode* b = RecursiveFindNode(doc.documentElement(), "p:b");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(b->children->content), "ő");
}

TEST(XmlDocument, KeepsLibxml2sOwnMessagesOffStandardError) {
  // Bytes that the declared encoding cannot decode: libxml2 reports the
  // conversion outside the parser.
  TempFolder folder;
  const std::string path =
      folder.write("request.xml", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xFF\xFE\xFD</a>");
  testing::internal::CaptureStderr();
  std::string failure;
  try {
    XmlDocument::loadFile(path);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(failure.find("input conversion failed"), std::string::npos) << failure;
}
