#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SpillFile.h"

// The texts of a parsed document that were moved out of memory into a spill
// file, owned by the document. The document's `_private` points here, and
// each moved text node's `_private` at its record; such a node's content is
// null. Only the pruned parse moves texts; other documents have none.
class SpilledTexts {
 public:
  explicit SpilledTexts(xmlDoc* doc) { doc->_private = this; }
  SpilledTexts(const SpilledTexts&) = delete;
  SpilledTexts& operator=(const SpilledTexts&) = delete;

  // Whether `node` is a text or CDATA node whose text lies in a spill file.
  static bool holds(const xmlNode* node);
  // The whole text of such a node, read back into one string of its size.
  // Throws std::runtime_error when the file cannot be read.
  static std::string text(const xmlNode* node);

  // Moves the content of `node` into the file, leaving the node none.
  // Throws as SpillFile::append; the node then keeps its content.
  void take(xmlNode* node);
  // Adds `bytes` to the end of the moved text of `node`. They may be held
  // back in memory a while, so that a text arriving in pieces of a few
  // hundred bytes is written in larger ones. Throws as SpillFile::append
  // before taking the bytes.
  void extend(xmlNode* node, std::string_view bytes);
  // Writes the bytes held back. Throws as SpillFile::append; they stay held.
  void flush();
  // The node whose bytes are held back, if any.
  xmlNode* holdingBack() const { return pending_.empty() ? nullptr : pendingOwner_->node; }
  // Gives a moved text back to its node, as content of exactly its length;
  // returns that length. Throws std::runtime_error when the file cannot be
  // read or there is no memory for it; the node then has no text.
  std::size_t restore(xmlNode* node);

 private:
  struct Text {
    xmlNode* node;
    std::vector<SpillFile::Range> ranges;
    std::uint64_t length = 0;
  };
  static const Text& recordOf(const xmlNode* node) {
    return *static_cast<const Text*>(node->_private);
  }
  static Text& recordOf(xmlNode* node) { return *static_cast<Text*>(node->_private); }
  void eachPiece(const Text& record, const std::function<void(std::string_view)>& piece) const;
  void forget(const Text& record);

  SpillFile file_;
  std::list<Text> texts_;  // the nodes point at their records: no moves
  std::string pending_;
  Text* pendingOwner_ = nullptr;
};
