/*
 * Keeps moved text contents in a spill file. take appends a node's whole content and frees it in
 * memory; extend adds later bytes through a single pending buffer, owned by one record at a time,
 * until 64 KiB or another node's bytes force a flush. Each record lists the file ranges of its
 * text; eachPiece reads those ranges in order and then any bytes still pending, so reads also see
 * unflushed data. restore copies every piece back into fresh libxml2 memory and forgets the
 * record, whether the read succeeded or not.
 */
#include "xml/SpilledTexts.h"

#include <libxml/xmlmemory.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Bytes held back before they are written: a text arrives in pieces of a
// few hundred bytes where it is not plain ASCII, a write each would cost
// more than the parse.
constexpr std::size_t kHeldBack = 64 * 1024;

struct XmlFree {
  void operator()(xmlChar* bytes) const { xmlFree(bytes); }
};

// Merges a range that starts where the last one ends, so a text written in many consecutive
// flushes stays one range: {0,100} followed by {100,50} becomes {0,150}.
void AddRange(std::vector<SpillFile::Range>& ranges, SpillFile::Range range) {
  if (!ranges.empty() && ranges.back().offset + ranges.back().length == range.offset) {
    ranges.back().length += range.length;
  } else {
    ranges.push_back(range);
  }
}

}  // namespace

bool SpilledTexts::holds(const xmlNode* node) {
  return node != nullptr && node->_private != nullptr && node->doc != nullptr &&
         node->doc->_private != nullptr &&
         (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

std::string SpilledTexts::text(const xmlNode* node) {
  const auto* texts = static_cast<const SpilledTexts*>(node->doc->_private);
  const Text& record = recordOf(node);
  std::string text;
  text.reserve(static_cast<std::size_t>(record.length));
  texts->eachPiece(record, [&](std::string_view piece) { text.append(piece); });
  return text;
}

void SpilledTexts::eachPiece(const Text& record,
                             const std::function<void(std::string_view)>& piece) const {
  for (SpillFile::Range range : record.ranges) file_.read(range, piece);
  if (pendingOwner_ == &record) piece(pending_);
}

void SpilledTexts::take(xmlNode* node) {
  std::string_view content(reinterpret_cast<const char*>(node->content));
  SpillFile::Range range = file_.append(content);
  Text& record = texts_.emplace_back(Text{node, {range}, range.length});
  xmlFree(node->content);
  node->content = nullptr;
  node->_private = &record;
}

void SpilledTexts::extend(xmlNode* node, std::string_view bytes) {
  Text& record = recordOf(node);
  // Another node's bytes, or going past 64 KiB, first write out what is held, so pending_ only
  // ever belongs to one record.
  if (pendingOwner_ != &record || pending_.size() + bytes.size() > kHeldBack) flush();
  pendingOwner_ = &record;
  pending_.append(bytes);
  record.length += bytes.size();
}

void SpilledTexts::flush() {
  if (pending_.empty()) return;
  AddRange(pendingOwner_->ranges, file_.append(pending_));
  pending_.clear();
}

std::size_t SpilledTexts::restore(xmlNode* node) {
  const Text& record = recordOf(node);
  std::unique_ptr<xmlChar, XmlFree> content(
      static_cast<xmlChar*>(xmlMalloc(static_cast<std::size_t>(record.length) + 1)));
  std::size_t at = 0;
  try {
    if (!content) throw std::runtime_error("Out of memory while parsing XML");
    eachPiece(record, [&](std::string_view piece) {
      std::memcpy(content.get() + at, piece.data(), piece.size());
      at += piece.size();
    });
  } catch (...) {
    forget(record);
    throw;
  }
  forget(record);
  content.get()[at] = '\0';
  node->content = content.release();
  return at;
}

void SpilledTexts::forget(const Text& record) {
  if (pendingOwner_ == &record) {
    pending_.clear();
    pendingOwner_ = nullptr;
  }
  record.node->_private = nullptr;
  // The record is found by address; erasing it frees it, which is why the node's _private was
  // cleared just before.
  texts_.remove_if([&](const Text& text) { return &text == &record; });
}
