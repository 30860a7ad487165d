/*
 * Writes a Jet 4 database file holding tables of text and Yes/No columns. WriteDatabase checks the
 * password and table count, then turns each Table into a PreparedTable with checked names, column
 * types and encoded rows grouped into pages. It builds the MSysObjects catalog rows and assigns
 * page numbers, then writes the header page, the usage-map page, the catalog's definition and
 * rows, and each table's definition and data pages in page order. Everything goes to a temporary
 * file beside the target, which is synced and renamed over it only after every page was written;
 * any exception removes it instead.
 */
#include "jetdb/JetWriter.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

// The layout follows Access's own files where that costs nothing, and is
// otherwise the smallest one that libmdb and the other common readers
// accept:
//
//   page 0        database header (password, creation date)
//   page 1        usage maps of every table (one 69-byte row per map)
//   page 2        TDEF of MSysObjects (readers look for the catalog there)
//   pages 3..     catalog rows
//   then, per user table, its TDEF page followed by its data pages.
//
// There are no indexes, no long values and no other system tables.

namespace jetdb {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kDataPageHeaderSize = 14;
// This leaves 4082 bytes per data page, shared by the row bytes and their 2-byte offset slots.
constexpr std::size_t kDataPageCapacity = kPageSize - kDataPageHeaderSize;
constexpr std::size_t kMaxRowsPerPage = 255;
constexpr std::size_t kMaxRowSize = 4060;
constexpr std::size_t kMaxTextCharacters = 255;
constexpr std::size_t kMaxNameCharacters = 64;
constexpr std::size_t kMaxPasswordUnits = 20;
constexpr std::size_t kUsageMapBitmapSize = 64;
// A usage map takes one map-type byte, a four-byte first page and a 64-byte bitmap, 69 bytes in
// all, so one map covers at most 512 consecutive pages.
constexpr std::size_t kUsageMapSize = 1 + 4 + kUsageMapBitmapSize;
constexpr std::size_t kMaxPagesPerTable = kUsageMapBitmapSize * 8;

constexpr std::uint8_t kPageTypeData = 0x01;
constexpr std::uint8_t kPageTypeTdef = 0x02;
constexpr std::uint8_t kColumnTypeBool = 0x01;
constexpr std::uint8_t kColumnTypeInt = 0x03;
constexpr std::uint8_t kColumnTypeLong = 0x04;
constexpr std::uint8_t kColumnTypeDateTime = 0x08;
constexpr std::uint8_t kColumnTypeText = 0x0A;
constexpr std::uint8_t kColumnTypeOle = 0x0B;
constexpr std::uint8_t kColumnFlagFixed = 0x01;
constexpr std::uint8_t kColumnFlagNullable = 0x02;
constexpr std::uint8_t kColumnExtCompressedUnicode = 0x01;
// Written by Access in every TDEF and column descriptor; nobody knows why.
constexpr std::uint32_t kMagicTableNumber = 1625;

constexpr std::uint32_t kMSysObjectsTdefPage = 2;
constexpr std::uint32_t kUsageMapPage = 1;
constexpr std::uint32_t kFirstCatalogPage = 3;
constexpr std::uint32_t kTablesContainerId = 0x0F000001;
constexpr std::uint32_t kSystemObjectFlags = 0x80000000;
constexpr std::uint16_t kObjectTypeTable = 1;
constexpr std::uint16_t kObjectTypeContainer = 3;

// The RC4 keystream of the fixed key C7 DA 39 6B, with which Jet 4 hides
// header bytes 0x18..0x97. Kept as a table: it is a constant of the format.
constexpr std::array<std::uint8_t, 128> kHeaderMask = {
    0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55, 0xeb, 0xa9, 0x67, 0x72, 0x43, 0x3f, 0x00, 0x9c,
    0x7a, 0x9f, 0x90, 0xff, 0x80, 0x9a, 0x31, 0xc5, 0x79, 0xba, 0xed, 0x30, 0xbc, 0xdf, 0xcc, 0x9d,
    0x63, 0xd9, 0xe4, 0xc3, 0x7b, 0x42, 0xfb, 0x8a, 0xbc, 0x4e, 0x86, 0xfb, 0xec, 0x37, 0x5d, 0x44,
    0x9c, 0xfa, 0xc6, 0x5e, 0x28, 0xe6, 0x13, 0xb6, 0x8a, 0x60, 0x54, 0x94, 0x7b, 0x36, 0xf5, 0x72,
    0xdf, 0xb1, 0x77, 0xf4, 0x13, 0x43, 0xcf, 0xaf, 0xb1, 0x33, 0x34, 0x61, 0x79, 0x5b, 0x92, 0xb5,
    0x7c, 0x2a, 0x05, 0xf1, 0x7c, 0x99, 0x01, 0x1b, 0x98, 0xfd, 0x12, 0x4f, 0x4a, 0x94, 0x6c, 0x3e,
    0x60, 0x26, 0x5f, 0x95, 0xf8, 0xd0, 0x89, 0x24, 0x85, 0x67, 0xc6, 0x1f, 0x27, 0x44, 0xd2, 0xee,
    0xcf, 0x65, 0xed, 0xff, 0x07, 0xc7, 0x46, 0xa1, 0x78, 0x16, 0x0c, 0xed, 0xe9, 0x2d, 0x62, 0xd4};
// The mask is XORed over header bytes 0x18..0x97 as the last step of HeaderPage, after every field
// in that range has been filled in.
constexpr std::size_t kHeaderMaskStart = 0x18;

// Every multi-byte value in the file is little-endian; the Put helpers write into an existing
// buffer, while the Append helpers grow it.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Append16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The double's bit pattern is copied out unchanged and stored little-endian.
void AppendDouble(Bytes& b, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Decodes UTF-8 strictly into UTF-16. Truncated sequences, stray continuation bytes, overlong
// forms, surrogates and values above U+10FFFF all throw, naming `what`. Code points above U+FFFF
// become surrogate pairs: U+1F600 gives D83D DE00.
std::u16string ToUtf16(std::string_view utf8, const std::string& what) {
  auto fail = [&] { return std::invalid_argument(what + " is not valid UTF-8"); };
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    char32_t cp;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
    } else {
      throw fail();
    }
    if (i + length > utf8.size()) throw fail();
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) throw fail();
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The smallest code point each sequence length may carry. C0 80 decodes to 0 but uses two
    // bytes for a value below 0x80, so it is refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw fail();
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

Bytes Utf16le(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) Append16(out, c);
  return out;
}

// A text value as Access stores it: "compressed unicode" (FF FE, then one
// byte per character) when every character fits in a byte and that saves
// space, plain UTF-16LE otherwise. A 0x00 byte would switch the readers
// between the two modes, so characters U+0000 never go into the short form.
Bytes EncodeText(const std::u16string& text) {
  if (!text.empty() && text.front() == 0xFEFF) {
    // Its bytes FF FE would read as the marker of the short form.
    throw std::invalid_argument("a text value cannot start with U+FEFF");
  }
  // Texts of one or two characters are never compressed, because the two marker bytes would leave
  // them no shorter; "abc" becomes FF FE 61 62 63, five bytes against six.
  bool compressible = text.size() > 2;
  for (char16_t c : text) {
    if (c == 0 || c > 0xFF) compressible = false;
  }
  if (!compressible) return Utf16le(text);
  Bytes out = {0xFF, 0xFE};
  for (char16_t c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Jet 4 row: column count, fixed area, variable data, end-of-data offset,
// variable offsets in reverse order, variable count, null mask (1 = value
// present), in that order from the row's first byte.
Bytes EncodeRow(std::size_t columnCount, const Bytes& fixedArea,
                const std::vector<std::optional<Bytes>>& variable,
                const std::vector<bool>& present) {
  // Offsets count from the row's first byte, and a NULL variable value gets an offset but no
  // bytes, so its length (next offset minus its own) is zero. An empty fixed area with values "ab"
  // (4 bytes) and NULL gives offsets 2 and 6 and an end-of-data offset of 6.
  Bytes row;
  Append16(row, static_cast<std::uint16_t>(columnCount));
  row.insert(row.end(), fixedArea.begin(), fixedArea.end());
  std::vector<std::uint16_t> offsets;
  for (const auto& value : variable) {
    offsets.push_back(static_cast<std::uint16_t>(row.size()));
    if (value) row.insert(row.end(), value->begin(), value->end());
  }
  Append16(row, static_cast<std::uint16_t>(row.size()));
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) Append16(row, *it);
  Append16(row, static_cast<std::uint16_t>(variable.size()));
  // The mask holds one bit per column, rounded up to whole bytes, so 9 columns take 2 bytes.
  Bytes mask((columnCount + 7) / 8, 0);
  for (std::size_t column = 0; column < columnCount; ++column) {
    if (present[column]) mask[column / 8] |= static_cast<std::uint8_t>(1u << (column % 8));
  }
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

// Rows grouped into data pages, in order.
std::vector<std::vector<Bytes>> Paginate(const std::vector<Bytes>& rows) {
  std::vector<std::vector<Bytes>> pages;
  // Starting used at full capacity makes the first row open a page. Each row costs its size plus a
  // 2-byte offset slot, and a page is also closed at 255 rows; an empty row list gives no pages.
  std::size_t used = kDataPageCapacity;
  for (const Bytes& row : rows) {
    if (pages.empty() || used + row.size() + 2 > kDataPageCapacity ||
        pages.back().size() == kMaxRowsPerPage) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(row);
    used += row.size() + 2;
  }
  return pages;
}

// A data page whose rows are packed downwards from the page's end.
Bytes DataPage(std::uint32_t owner, const std::vector<Bytes>& rows) {
  // Row i lies directly below row i-1, and its start offset goes into slot i after the 14-byte
  // header. The free-space field at byte 2 is the capacity minus the rows and slots, the same sum
  // Paginate keeps.
  Bytes page(kPageSize, 0);
  page[0] = kPageTypeData;
  page[1] = 0x01;
  Put32(page, 4, owner);
  Put16(page, 12, static_cast<std::uint16_t>(rows.size()));
  std::size_t end = kPageSize;
  std::size_t used = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::size_t start = end - rows[i].size();
    std::memcpy(page.data() + start, rows[i].data(), rows[i].size());
    Put16(page, kDataPageHeaderSize + 2 * i, static_cast<std::uint16_t>(start));
    end = start;
    used += rows[i].size() + 2;
  }
  Put16(page, 2, static_cast<std::uint16_t>(kDataPageCapacity - used));
  return page;
}

// An inline usage map: the pages first .. first + count - 1.
Bytes UsageMap(std::uint32_t first, std::size_t count) {
  // The leading byte stays 0 for this inline form; bit k marks page first + k, so first 5 with
  // count 3 sets bits 0..2 of byte 5.
  Bytes map(kUsageMapSize, 0);
  Put32(map, 1, first);
  for (std::size_t k = 0; k < count; ++k)
    map[5 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
  return map;
}

struct ColumnDef {
  std::u16string name;
  std::uint8_t type;
  std::uint16_t length;
};

// Text and OLE columns live in the variable area and every other type in the fixed area.
bool IsFixed(std::uint8_t type) { return type != kColumnTypeText && type != kColumnTypeOle; }

// Builds a table definition page: a 63-byte head with the row and column counts and two usage-map
// pointers, a 25-byte descriptor per column, each name as a length-prefixed UTF-16LE string, then
// FF FF. usageMapRow picks a row on page 1, and the row after it is the second map, which is why
// two maps are written per table.
Bytes TdefPage(bool system, const std::vector<ColumnDef>& columns, std::uint32_t rowCount,
               std::uint8_t usageMapRow) {
  Bytes t(63, 0);
  t[0] = kPageTypeTdef;
  t[1] = 0x01;
  Put32(t, 12, kMagicTableNumber);
  Put32(t, 16, rowCount);
  t[24] = 0x01;  // Access sets it on every table it creates.
  t[40] = system ? 0x53 : 0x4E;
  std::uint16_t variableCount = 0;
  for (const auto& column : columns) {
    if (!IsFixed(column.type)) ++variableCount;
  }
  Put16(t, 41, static_cast<std::uint16_t>(columns.size()));
  Put16(t, 43, variableCount);
  Put16(t, 45, static_cast<std::uint16_t>(columns.size()));
  // A usage-map pointer packs the row number into the low byte and the page number above it.
  Put32(t, 55, (kUsageMapPage << 8) | usageMapRow);
  Put32(t, 59, (kUsageMapPage << 8) | (usageMapRow + 1u));

  std::uint16_t variableSeen = 0;
  std::uint16_t fixedOffset = 0;
  for (std::size_t number = 0; number < columns.size(); ++number) {
    const ColumnDef& column = columns[number];
    bool fixed = IsFixed(column.type);
    t.push_back(column.type);
    Append32(t, kMagicTableNumber);
    Append16(t, static_cast<std::uint16_t>(number));
    Append16(t, variableSeen);
    Append16(t, static_cast<std::uint16_t>(number));
    if (column.type == kColumnTypeText) {
      Append32(t, 0x00000409);  // sort order: General, as Access's default
    } else {
      Append32(t, 0);
    }
    t.push_back(fixed ? kColumnFlagFixed | kColumnFlagNullable : kColumnFlagNullable);
    t.push_back(column.type == kColumnTypeText && !system ? kColumnExtCompressedUnicode : 0);
    Append32(t, 0);
    // Fixed columns get running offsets in the fixed area: in the catalog, Id, ParentId, Type,
    // DateCreate, DateUpdate and Flags land at 0, 4, 8, 10, 18 and 26, the order CatalogRow writes
    // them in.
    Append16(t, fixed ? fixedOffset : 0);
    Append16(t, column.length);
    if (fixed) {
      fixedOffset = static_cast<std::uint16_t>(fixedOffset + column.length);
    } else {
      ++variableSeen;
    }
  }
  for (const auto& column : columns) {
    Bytes name = Utf16le(column.name);
    Append16(t, static_cast<std::uint16_t>(name.size()));
    t.insert(t.end(), name.begin(), name.end());
  }
  t.push_back(0xFF);
  t.push_back(0xFF);
  // Each definition is kept on one page, so a longer one is refused.
  if (t.size() > kPageSize) throw std::invalid_argument("too many columns for one table page");
  Put32(t, 8, static_cast<std::uint32_t>(t.size()));
  // Byte 8 holds the definition's length and byte 2 the page's remaining free space, both taken
  // before padding to the page size.
  Put16(t, 2, static_cast<std::uint16_t>(kPageSize - t.size() - 8));
  t.resize(kPageSize, 0);
  return t;
}

const std::vector<ColumnDef>& CatalogColumns() {
  static const std::vector<ColumnDef> columns = {
      {u"Id", kColumnTypeLong, 4},
      {u"ParentId", kColumnTypeLong, 4},
      {u"Name", kColumnTypeText, 510},
      {u"Type", kColumnTypeInt, 2},
      {u"DateCreate", kColumnTypeDateTime, 8},
      {u"DateUpdate", kColumnTypeDateTime, 8},
      {u"Flags", kColumnTypeLong, 4},
      {u"LvProp", kColumnTypeOle, 0},
  };
  return columns;
}

struct CatalogEntry {
  std::u16string name;
  std::uint32_t id;
  std::uint32_t parentId;
  std::uint16_t type;
  std::uint32_t flags;
};

// Both dates carry the creation time; the fixed bytes follow CatalogColumns' order, and of the two
// variable columns only Name has a value.
Bytes CatalogRow(const CatalogEntry& entry, double created) {
  Bytes fixed;
  Append32(fixed, entry.id);
  Append32(fixed, entry.parentId);
  Append16(fixed, entry.type);
  AppendDouble(fixed, created);
  AppendDouble(fixed, created);
  Append32(fixed, entry.flags);
  // LvProp stays NULL: libmdb parses a non-NULL one as a property list.
  return EncodeRow(8, fixed, {Utf16le(entry.name), std::nullopt},
                   {true, true, true, true, true, true, true, false});
}

// Fields are first written in plain form; bytes 0x18..0x97 are then masked all at once, so every
// write in that range must come before the XOR loop.
Bytes HeaderPage(const std::u16string& password, double created) {
  Bytes h(kPageSize, 0);
  h[1] = 0x01;
  std::memcpy(h.data() + 4, "Standard Jet DB", 15);
  h[0x14] = 0x01;  // Jet 4
  const std::uint32_t unknownStart[] = {0x100, 0x101, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) Put32(h, 0x18 + 4 * i, unknownStart[i]);
  Put16(h, 0x3C, 1252);
  Put32(h, 0x3E, 0);  // no page encryption

  // The password is masked with the integer part of the creation date,
  // also when there is none, as Access does.
  auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
  for (std::size_t i = 0; i < 40; ++i) {
    std::uint8_t plain = 0;
    if (i / 2 < password.size())
      plain = static_cast<std::uint8_t>(password[i / 2] >> (8 * (i % 2)));
    h[0x42 + i] = plain ^ static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
  }
  Put32(h, 0x6A, 0x11A6);
  Put32(h, 0x6E, 0x00000409);
  Bytes date;
  AppendDouble(date, created);
  std::memcpy(h.data() + 0x72, date.data(), date.size());
  for (std::size_t i = 0; i < kHeaderMask.size(); ++i) h[kHeaderMaskStart + i] ^= kHeaderMask[i];

  const std::uint8_t trailer[] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
  std::memcpy(h.data() + 0x98, trailer, sizeof trailer);
  return h;
}

// Days since 1899-12-30, the way OLE stores dates.
double oleDateNow() { return static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0; }

// A name must be valid UTF-8, non-empty and at most 64 UTF-16 units long; a character above U+FFFF
// counts twice.
std::u16string CheckedName(const std::string& name, const std::string& what) {
  std::u16string text = ToUtf16(name, what + " \"" + name + "\"");
  if (text.empty()) throw std::invalid_argument(what + " is empty");
  if (text.size() > kMaxNameCharacters) {
    throw std::invalid_argument(what + " \"" + name + "\" is longer than 64 characters");
  }
  return text;
}

// Readers look names up without regard to ASCII case.
std::u16string AsciiLower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

struct PreparedTable {
  std::u16string name;
  std::vector<ColumnDef> columns;
  std::vector<std::vector<Bytes>> pages;
  std::uint32_t rowCount = 0;
  std::uint32_t tdefPage = 0;
};

// Every column is Text of up to 255 characters unless it is listed in yesNoColumns. Duplicate
// column names are caught without regard to ASCII case, and each row must give exactly one value
// per column.
PreparedTable Prepare(const Table& table) {
  PreparedTable prepared;
  prepared.name = CheckedName(table.name, "table name");
  if (table.columns.empty()) {
    throw std::invalid_argument("table \"" + table.name + "\" has no columns");
  }
  if (table.columns.size() > 255) {
    throw std::invalid_argument("table \"" + table.name + "\" has more than 255 columns");
  }
  std::vector<std::u16string> seen;
  for (const std::string& column : table.columns) {
    std::u16string name = CheckedName(column, "column name");
    for (const auto& other : seen) {
      if (other == AsciiLower(name)) {
        throw std::invalid_argument("column \"" + column + "\" appears twice in table \"" +
                                    table.name + "\"");
      }
    }
    seen.push_back(AsciiLower(name));
    bool yesNo = std::find(table.yesNoColumns.begin(), table.yesNoColumns.end(), column) !=
                 table.yesNoColumns.end();
    if (yesNo) {
      prepared.columns.push_back({name, kColumnTypeBool, 1});
    } else {
      prepared.columns.push_back({name, kColumnTypeText, 2 * kMaxTextCharacters});
    }
  }
  for (const std::string& column : table.yesNoColumns) {
    if (std::find(table.columns.begin(), table.columns.end(), column) == table.columns.end()) {
      throw std::invalid_argument("Yes/No column \"" + column + "\" is not a column of table \"" +
                                  table.name + "\"");
    }
  }

  std::vector<Bytes> rows;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& values = table.rows[r];
    std::string where = "row " + std::to_string(r + 1) + " of table \"" + table.name + "\"";
    if (values.size() != table.columns.size()) {
      throw std::invalid_argument(where + " has " + std::to_string(values.size()) + " values for " +
                                  std::to_string(table.columns.size()) + " columns");
    }
    std::vector<std::optional<Bytes>> variable;
    std::vector<bool> present;
    Bytes fixedArea;
    for (std::size_t c = 0; c < values.size(); ++c) {
      const auto& value = values[c];
      if (prepared.columns[c].type == kColumnTypeBool) {
        // A Yes/No value must be present and exactly "0" or "1"; a missing value throws rather
        // than being stored as No.
        if (!value || (*value != "0" && *value != "1")) {
          throw std::invalid_argument("a Yes/No value in " + where + " is neither \"0\" nor \"1\"");
        }
        // The value is the null bit; the column's byte is not used.
        present.push_back(*value == "1");
        fixedArea.push_back(0);
        continue;
      }
      present.push_back(value.has_value());
      if (!value) {
        variable.emplace_back();
        continue;
      }
      std::u16string text = ToUtf16(*value, "a value in " + where);
      // The limit counts UTF-16 units after decoding, so 255 characters of ő pass although their
      // UTF-8 takes 510 bytes.
      if (text.size() > kMaxTextCharacters) {
        throw std::invalid_argument("a value in " + where + " is longer than 255 characters");
      }
      variable.emplace_back(EncodeText(text));
    }
    rows.push_back(EncodeRow(values.size(), fixedArea, variable, present));
    // Keeps every row, with its offset slot, well within one data page's 4082 bytes.
    if (rows.back().size() > kMaxRowSize) throw std::invalid_argument(where + " is too long");
  }
  prepared.rowCount = static_cast<std::uint32_t>(rows.size());
  prepared.pages = Paginate(rows);
  // A single inline usage map covers 512 pages, so a table needing more is refused.
  if (prepared.pages.size() > kMaxPagesPerTable) {
    throw std::invalid_argument("table \"" + table.name + "\" needs more than " +
                                std::to_string(kMaxPagesPerTable) + " pages");
  }
  return prepared;
}

class TemporaryFile {
 public:
  // mkstemp fills in the XXXXXX and creates the file exclusively. The temporary file therefore
  // sits in the target's directory, and the later rename stays on one file system.
  explicit TemporaryFile(const std::string& target) : path_(target + ".XXXXXX") {
    int fd = ::mkstemp(path_.data());
    if (fd < 0) throw error("Cannot create a file beside", target);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      ::close(fd);
      ::unlink(path_.c_str());
      throw error("Cannot create a file beside", target);
    }
  }
  // Destruction without commit closes and deletes the temporary file, so an exception anywhere in
  // WriteDatabase leaves the target as it was.
  ~TemporaryFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write(const Bytes& bytes, const std::string& target) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      throw error("Cannot write", target);
    }
  }

  // Flush, fsync and close must all succeed before the rename. file_ is cleared first so the
  // destructor never closes it again, and committed_ is set last so a failed rename still removes
  // the temporary file.
  void commit(const std::string& target) {
    std::FILE* file = std::exchange(file_, nullptr);
    bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    if (std::fclose(file) != 0 || !flushed) throw error("Cannot write", target);
    ::chmod(path_.c_str(), 0644);
    if (::rename(path_.c_str(), target.c_str()) != 0) throw error("Cannot replace", target);
    committed_ = true;
  }

 private:
  // Reads errno at once, so it must be called right after the call that failed.
  static std::runtime_error error(const std::string& what, const std::string& target) {
    return std::runtime_error(what + " \"" + target + "\": " + std::strerror(errno));
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace

void WriteDatabase(const std::string& path, const std::string& password,
                   const std::vector<Table>& tables) {
  // The header holds 40 bytes for the password, so it is limited to 20 UTF-16 units, and it may
  // not contain NUL because zero bytes serve as its padding.
  std::u16string passwordText = ToUtf16(password, "the password");
  if (passwordText.size() > kMaxPasswordUnits) {
    throw std::invalid_argument("the password is longer than 20 characters");
  }
  if (passwordText.find(u'\0') != std::u16string::npos) {
    throw std::invalid_argument("the password contains a NUL character");
  }
  // Page 1 holds the global map and two maps per table.
  constexpr std::size_t kMapsPerPage = kDataPageCapacity / (kUsageMapSize + 2);
  if (3 + 2 * tables.size() > kMapsPerPage) {
    throw std::invalid_argument("too many tables: at most " +
                                std::to_string((kMapsPerPage - 3) / 2));
  }

  std::vector<PreparedTable> prepared;
  for (const Table& table : tables) {
    prepared.push_back(Prepare(table));
    std::u16string key = AsciiLower(prepared.back().name);
    // A table name clashes, without regard to ASCII case, with the catalog's own names and with
    // any earlier table.
    bool reserved = key == u"msysobjects" || key == u"tables";
    for (std::size_t i = 0; i + 1 < prepared.size(); ++i) {
      if (AsciiLower(prepared[i].name) == key) reserved = true;
    }
    if (reserved) throw std::invalid_argument("table name \"" + table.name + "\" is taken");
  }

  // The creation time is rounded down to whole seconds, in OLE day units.
  const double created = std::floor(oleDateNow() * 86400.0) / 86400.0;
  std::vector<CatalogEntry> entries = {
      {u"Tables", kTablesContainerId, 0x0F000000, kObjectTypeContainer, kSystemObjectFlags},
      {u"MSysObjects", kMSysObjectsTdefPage, kTablesContainerId, kObjectTypeTable,
       kSystemObjectFlags},
  };
  std::vector<Bytes> catalogRows;
  for (const auto& entry : entries) catalogRows.push_back(CatalogRow(entry, created));
  // A user table's catalog Id is its TDEF page, which is only known once the
  // catalog's own size is; the row's size does not depend on the Id.
  for (const auto& table : prepared) {
    catalogRows.push_back(
        CatalogRow({table.name, 0, kTablesContainerId, kObjectTypeTable, 0}, created));
  }
  const std::size_t catalogPageCount = Paginate(catalogRows).size();
  // Pages after the catalog go to each table in turn: its definition first, then its data pages.
  // One catalog page and tables with 2 and 0 data pages put the definitions at pages 4 and 7, with
  // the first table owning pages 5 and 6.
  std::uint32_t nextPage = kFirstCatalogPage + static_cast<std::uint32_t>(catalogPageCount);
  for (auto& table : prepared) {
    table.tdefPage = nextPage;
    nextPage += 1 + static_cast<std::uint32_t>(table.pages.size());
    entries.push_back({table.name, table.tdefPage, kTablesContainerId, kObjectTypeTable, 0});
  }
  catalogRows.clear();
  for (const auto& entry : entries) catalogRows.push_back(CatalogRow(entry, created));
  const auto catalogPages = Paginate(catalogRows);

  // Map rows on page 1: row 0 is an empty global map, and rows 1 and 2 cover the catalog pages
  // (TdefPage is passed 1 for MSysObjects). Table t uses rows 3+2t and 4+2t, matching the
  // usageMapRow written into its definition.
  std::vector<Bytes> maps = {UsageMap(0, 0)};
  maps.push_back(UsageMap(kFirstCatalogPage, catalogPages.size()));
  maps.push_back(UsageMap(kFirstCatalogPage, catalogPages.size()));
  for (const auto& table : prepared) {
    maps.push_back(UsageMap(table.tdefPage + 1, table.pages.size()));
    maps.push_back(UsageMap(table.tdefPage + 1, table.pages.size()));
  }

  // Pages are written in number order, so each page's file offset is its number times 4096; the
  // write order must match the page numbers assigned above.
  TemporaryFile file(path);
  file.write(HeaderPage(passwordText, created), path);
  file.write(DataPage(0, maps), path);
  // The row count of MSysObjects covers every catalog entry, the two system rows included.
  file.write(TdefPage(true, CatalogColumns(), static_cast<std::uint32_t>(entries.size()), 1), path);
  for (const auto& rows : catalogPages) file.write(DataPage(kMSysObjectsTdefPage, rows), path);
  for (std::size_t t = 0; t < prepared.size(); ++t) {
    const PreparedTable& table = prepared[t];
    file.write(TdefPage(false, table.columns, table.rowCount, static_cast<std::uint8_t>(3 + 2 * t)),
               path);
    for (const auto& rows : table.pages) file.write(DataPage(table.tdefPage, rows), path);
  }
  file.commit(path);
}

}  // namespace jetdb
