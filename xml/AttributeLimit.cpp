#include "xml/AttributeLimit.h"

#include <stdexcept>

namespace {

constexpr std::string_view kCommentOpening = "--";
constexpr std::string_view kCDataOpening = "[CDATA[";

// Advances `matched` along `closing` with the byte `c`; true when the whole
// closing sequence has been seen. The sequences here ("-->", "]]>", "?>")
// may restart on their own first character.
bool Closes(std::string_view closing, std::size_t& matched, char c) {
  if (c == closing[matched]) {
    if (++matched == closing.size()) {
      matched = 0;
      return true;
    }
    return false;
  }
  // "--->" and "]]]>" still close: a repeated first character keeps the match.
  if (matched > 0 && c == closing[0] && closing[matched - 1] == closing[0]) return false;
  matched = c == closing[0] ? 1 : 0;
  return false;
}

}  // namespace

void AttributeLimit::scan(std::string_view bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::Text:
        if (c == '<') state_ = State::Markup;
        break;
      case State::Markup:
        if (c == '!') {
          opening_.clear();
          state_ = State::Declaration;
        } else if (c == '?') {
          endMatched_ = 0;
          state_ = State::Instruction;
        } else {
          attributes_ = 0;
          state_ = c == '>' ? State::Text : State::Tag;
        }
        break;
      case State::Tag:
        if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::Quoted;
        } else if (c == '=') {
          if (++attributes_ > kMaxAttributes) throw std::runtime_error(kTooMany);
        } else if (c == '>') {
          state_ = State::Text;
        }
        break;
      case State::Quoted:
        if (c == quote_) state_ = State::Tag;
        break;
      case State::Declaration:
        // "<!--" opens a comment and "<![CDATA[" a CDATA section; anything
        // else (a DOCTYPE, which the parser refuses) ends at its '>'.
        if (c == '>' && opening_.empty()) {
          state_ = State::Text;
          break;
        }
        opening_ += c;
        if (opening_ == kCommentOpening) {
          state_ = State::Comment;
        } else if (opening_ == kCDataOpening) {
          state_ = State::CData;
        } else if (kCommentOpening.substr(0, opening_.size()) != opening_ &&
                   kCDataOpening.substr(0, opening_.size()) != opening_) {
          state_ = c == '>' ? State::Text : State::OtherDeclaration;
        }
        endMatched_ = 0;
        break;
      case State::Comment:
        if (Closes("-->", endMatched_, c)) state_ = State::Text;
        break;
      case State::CData:
        if (Closes("]]>", endMatched_, c)) state_ = State::Text;
        break;
      case State::Instruction:
        if (Closes("?>", endMatched_, c)) state_ = State::Text;
        break;
      case State::OtherDeclaration:
        if (c == '>') state_ = State::Text;
        break;
    }
  }
}
