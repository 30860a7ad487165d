#include "xml/XmlSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/TempFolder.h"
#include "xml/XmlDocument.h"

namespace {

using Files = std::map<std::string, std::string_view, std::less<>>;

// A schema split like the service's: the types in a namespace of their own,
// imported by the local name of their file.
constexpr std::string_view kTypes = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:types"
    elementFormDefault="qualified">
  <xs:simpleType name="Code">
    <xs:restriction base="xs:string"><xs:pattern value="[A-Z]{3}"/></xs:restriction>
  </xs:simpleType>
</xs:schema>)";

constexpr std::string_view kMain = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:types"
    targetNamespace="urn:main" elementFormDefault="qualified">
  <xs:import namespace="urn:types" schemaLocation="types.xsd"/>
  <xs:element name="order">
    <xs:complexType><xs:sequence>
      <xs:element name="code" type="t:Code"/>
      <xs:element name="note" type="xs:string"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";

TEST(XmlSchema, ValidatesWithImportsServedFromMemory) {
  XmlSchema schema = XmlSchema::parse(kMain, Files{{"types.xsd", kTypes}});
  XmlDocument valid =
      XmlDocument::parseUtf8("<m:order xmlns:m='urn:main'><m:code>HUF</m:code><m:note/></m:order>");
  EXPECT_TRUE(schema.validate(valid.get()).empty());

  // Each violation with its line and the element's path as the document
  // names it; the namespace names are left out of the message.
  XmlDocument invalid =
      XmlDocument::parseUtf8("<m:order xmlns:m='urn:main'>\n<m:code>huf</m:code>\n</m:order>");
  std::vector<SchemaViolation> violations = schema.validate(invalid.get());
  // The pattern's failure once, not again as a bad value of its type.
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0].line, 2);
  EXPECT_EQ(violations[0].path, "/m:order/m:code");
  EXPECT_NE(violations[0].message.find("'huf'"), std::string::npos) << violations[0].message;
  EXPECT_NE(violations[0].message.find("pattern"), std::string::npos) << violations[0].message;
  EXPECT_EQ(violations[1].path, "/m:order");
  EXPECT_NE(violations[1].message.find("Element 'order': Missing child element(s)"),
            std::string::npos)
      << violations[1].message;
  EXPECT_EQ(violations[1].message.find("urn:main"), std::string::npos);
}

// Nothing but the given texts is read: a file of the imported name in the
// current folder, or a network location, is not.
TEST(XmlSchema, ReadsNoFileAndNoNetwork) {
  TempFolder folder;
  folder.write("types.xsd", std::string(kTypes));
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_THROW(
      {
        try {
          XmlSchema::parse(kMain, Files{});
        } catch (const std::runtime_error& failure) {
          EXPECT_STREQ(failure.what(),
                       "The XML schema imports \"types.xsd\", which the program does not carry");
          throw;
        }
      },
      std::runtime_error);
  std::filesystem::current_path(previous);

  std::string remote(kMain);
  remote.replace(remote.find("types.xsd"), 9, "http://127.0.0.1:9/types.xsd");
  EXPECT_THROW(XmlSchema::parse(remote, Files{{"types.xsd", kTypes}}), std::runtime_error);
}

}  // namespace
