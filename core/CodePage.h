#pragma once

#include <functional>
#include <string>
#include <string_view>

// A character set that the program's UTF-8 text is converted to and from at
// its borders (the log file, the settings file, the host link, the token).
// Conversion never fails: a character the target set lacks becomes '?', and
// bytes the source set cannot decode become U+FFFD.
class CodePage {
 public:
  explicit CodePage(std::string name);

  // The character set of the process locale; the plain C/POSIX locale
  // (ASCII) counts as UTF-8.
  static CodePage system();

  const std::string& name() const { return name_; }
  bool isUtf8() const;

  std::string fromUtf8(std::string_view utf8) const;
  // fromUtf8 in pieces of about a megabyte, cut between characters, each
  // handed to `take`: a text of many megabytes is never held twice whole.
  void fromUtf8InPieces(std::string_view utf8,
                        const std::function<void(std::string_view)>& take) const;
  std::string toUtf8(std::string_view bytes) const;

  // fromUtf8InPieces for a text that itself arrives in pieces (read back
  // from a file, say): `take` gets exactly what fromUtf8InPieces gives for
  // the pieces joined, a character cut between two pieces included.
  class PieceConverter {
   public:
    PieceConverter(const CodePage& codePage, std::function<void(std::string_view)> take);
    void feed(std::string_view utf8);
    // Converts what is left; the converter can then start a new text.
    void finish();

   private:
    void convertWhileMoreThanAPiece();
    const CodePage& codePage_;
    std::function<void(std::string_view)> take_;
    std::string pending_;
  };

  // How many bytes the last `count` characters of `bytes`, text in this
  // code page, take (all of them when it has fewer); a byte this code page
  // cannot decode is one character.
  std::size_t tailBytes(std::string_view bytes, std::size_t count) const;

 private:
  std::string name_;
};

// Replaces every sequence that is not valid UTF-8 by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
