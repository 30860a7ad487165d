#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Counts the attributes of each start tag in XML bytes read a piece at a
// time, before the parser sees them: libxml2 checks an element's attributes
// against each other, so its time grows with the square of their number, and
// one start tag of a few megabytes would keep the run for minutes. No
// document of the service has more than a few attributes on an element.
class AttributeLimit {
 public:
  static constexpr std::size_t kMaxAttributes = 10'000;
  static constexpr const char* kTooMany =
      "An XML element has more than 10000 attributes, which is not accepted";

  // Scans the next piece of the document; throws std::runtime_error with
  // kTooMany at the first start tag over the limit. Comments, CDATA sections,
  // processing instructions and quoted values are passed over.
  void scan(std::string_view bytes);

 private:
  enum class State {
    Text,
    Markup,            // after '<'
    Tag,               // inside a start or end tag
    Quoted,            // inside an attribute's value
    Declaration,       // after "<!", until it says what it opens
    Comment,
    CData,
    Instruction,       // "<?" ... "?>"
    OtherDeclaration,  // "<!" followed by anything else, until '>'
  };

  State state_ = State::Text;
  char quote_ = 0;
  std::size_t attributes_ = 0;
  std::string opening_;  // what followed "<!" so far
  std::size_t endMatched_ = 0;  // how much of the closing sequence was seen
};
