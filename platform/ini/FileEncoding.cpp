/*
 * Turns the bytes of a settings file into text and back. Decode tries the byte-order marks first,
 * then the pattern of NUL bytes, and takes whatever is left as code page 1252. Both UTF-16 paths
 * go through one converter, which clears `exact` when a unit or an odd byte cannot come back
 * unchanged. Encode starts from the encoding that Decode reported; nothing is kept between calls,
 * so the caller carries it from one to the other.
 */
#include "platform/ini/FileEncoding.h"

#include <algorithm>
#include <optional>

#include "platform/ini/Utf8.h"

namespace vantoril::ini {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// The length is given because a view made from a plain literal stops at the first NUL: the
// big-endian mark would be empty and match every file.
constexpr std::string_view kUtf32LeMark{"\xFF\xFE\0\0", 4};
constexpr std::string_view kUtf32BeMark{"\0\0\xFE\xFF", 4};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

Decoded DecodeUtf16(std::string_view units, bool little_endian) {
  Decoded d;
  d.encoding = little_endian ? Encoding::kUtf16Le : Encoding::kUtf16Be;
  d.exact = units.size() % 2 == 0;
  d.text.reserve(units.size() / 2 + units.size() / 4);
  const std::size_t count = units.size() / 2;
  const auto unit = [&](std::size_t k) -> char32_t {
    // Through unsigned char, since a signed one would spread its sign bit over the high byte: E9
    // 00, little-endian, must give 0x00E9.
    const auto a = static_cast<unsigned char>(units[2 * k]);
    const auto b = static_cast<unsigned char>(units[2 * k + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  for (std::size_t k = 0; k < count; ++k) {
    const char32_t u = unit(k);
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as lone. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      AppendUtf8(d.text, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(d.text, kReplacementCharacter);  // a lone surrogate
      d.exact = false;
    } else {
      AppendUtf8(d.text, u);
    }
  }
  return d;
}

void AppendUtf16(std::string& out, char32_t u, bool little_endian) {
  const auto hi = static_cast<char>(u >> 8);
  const auto lo = static_cast<char>(u & 0xFF);
  if (little_endian) {
    out += lo;
    out += hi;
  } else {
    out += hi;
    out += lo;
  }
}

std::string EncodeUtf16(std::string_view text, bool little_endian) {
  std::string out(little_endian ? kUtf16LeMark : kUtf16BeMark);
  // Enough for valid text: one to three UTF-8 bytes become one unit of two bytes, and four become
  // two units.
  out.reserve(out.size() + 2 * text.size());
  const auto append = [&](char32_t c) {
    if (c >= 0x10000) {
      AppendUtf16(out, 0xD800 + ((c - 0x10000) >> 10), little_endian);
      AppendUtf16(out, 0xDC00 + ((c - 0x10000) & 0x3FF), little_endian);
    } else {
      AppendUtf16(out, c, little_endian);
    }
  };
  ForEachUtf8(
      text, [&](char32_t c, std::string_view) { append(c); }, [&] { append(kReplacementCharacter); });
  return out;
}

// UTF-16 without a mark, told by its NUL bytes: text in the Latin script
// has a NUL as the high byte of most characters, which code page 1252 text
// never holds. The first character must be such a one, and three in four of
// the first 64 characters. Nothing when the bytes do not look so.
std::optional<bool> UnmarkedUtf16(std::string_view bytes) {
  const std::size_t count = std::min<std::size_t>(bytes.size() / 2, 64);
  if (count < 2) return std::nullopt;
  for (const bool little_endian : {true, false}) {
    const auto high_is_nul = [&](std::size_t k) {
      const char high = bytes[2 * k + (little_endian ? 1 : 0)], low = bytes[2 * k + (little_endian ? 0 : 1)];
      return high == '\0' && low != '\0';
    };
    if (!high_is_nul(0)) continue;
    std::size_t nul_high = 0;
    for (std::size_t k = 0; k < count; ++k) nul_high += high_is_nul(k) ? 1 : 0;
    // In whole numbers, so nothing is rounded: 64 characters need 48 such ones, 5 need 4 (16 >=
    // 15), and 2 need both.
    if (4 * nul_high >= 3 * count) return little_endian;
  }
  return std::nullopt;
}

}  // namespace

Decoded Decode(std::string_view bytes) {
  // Tested before the UTF-16 marks, because FF FE 00 00 also starts with FF FE and would be read
  // as UTF-16 text beginning with a NUL.
  if (StartsWith(bytes, kUtf32LeMark) || StartsWith(bytes, kUtf32BeMark)) {
    return Decoded{Encoding::kUnknown, {}, false};
  }
  if (StartsWith(bytes, kUtf8Mark)) return Decoded{Encoding::kUtf8, std::string(bytes.substr(3)), true};
  if (StartsWith(bytes, kUtf16LeMark)) return DecodeUtf16(bytes.substr(2), true);
  if (StartsWith(bytes, kUtf16BeMark)) return DecodeUtf16(bytes.substr(2), false);
  if (const std::optional<bool> little_endian = UnmarkedUtf16(bytes)) {
    // Read, but never written: a rewrite would add a mark, or lose the
    // encoding.
    Decoded d = DecodeUtf16(bytes, *little_endian);
    d.exact = false;
    return d;
  }
  return Decoded{Encoding::kCp1252, std::string(bytes), true};
}

std::string Encode(Encoding encoding, std::string_view text) {
  switch (encoding) {
    case Encoding::kCp1252:
      return std::string(text);
    case Encoding::kUtf8:
      return std::string(kUtf8Mark).append(text);
    case Encoding::kUtf16Le:
      return EncodeUtf16(text, true);
    case Encoding::kUtf16Be:
      return EncodeUtf16(text, false);
    case Encoding::kUnknown:
      break;
  }
  return {};
}

}  // namespace vantoril::ini
