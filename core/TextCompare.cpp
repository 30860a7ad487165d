#include "core/TextCompare.h"

#include <glib.h>

#include <memory>
#include <string>

namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// The case-folded, composed form; the bytes themselves when they are not
// valid UTF-8 (glib refuses those).
std::string Folded(std::string_view text) {
  std::string copy(text);
  GString composed(g_utf8_normalize(copy.c_str(), static_cast<gssize>(copy.size()),
                                    G_NORMALIZE_DEFAULT_COMPOSE));
  if (!composed) return copy;
  GString folded(g_utf8_casefold(composed.get(), -1));
  return folded ? std::string(folded.get()) : copy;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }
