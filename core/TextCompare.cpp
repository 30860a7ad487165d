#include "core/TextCompare.h"

#include <glib.h>

#include <memory>
#include <string>

#include "core/TextHelpers.h"

namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// The case-folded, composed form of a text without zero bytes; the bytes
// themselves when they are not valid UTF-8 (glib refuses those).
std::string FoldedPiece(std::string_view text) {
  // ASCII folds to its lower case and composes to itself.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return AsciiLower(text);
  std::string copy(text);
  GString composed(g_utf8_normalize(copy.c_str(), static_cast<gssize>(copy.size()),
                                    G_NORMALIZE_DEFAULT_COMPOSE));
  if (!composed) return copy;
  GString folded(g_utf8_casefold(composed.get(), -1));
  return folded ? std::string(folded.get()) : copy;
}

}  // namespace

// glib stops at a zero byte whatever length it is given, so the pieces
// between zero bytes are folded one by one and the zero bytes kept.
std::string CaseFolded(std::string_view text) {
  std::string folded;
  for (;;) {
    std::size_t zero = text.find('\0');
    folded += FoldedPiece(text.substr(0, zero));
    if (zero == std::string_view::npos) return folded;
    folded += '\0';
    text.remove_prefix(zero + 1);
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return CaseFolded(a) == CaseFolded(b);
}
