#pragma once
// The widths of a line of text in the result box's font, measured once per
// font and summed along the text: the x of a character comes from a table of
// the advances of every pair of characters (kerning included, measured from
// the font's own shaping), with the sum kept at every 256th character.
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vantoril {

// The advances of one font, in 1/64 pixel, for every pair of bytes (a
// byte that is not printable ASCII counts as "?"): Step(a, b) is how far
// the character after `a` starts from `a` when `b` follows it (the advance
// of `a` with the kerning of the pair), LineEnd(a) how far `a` reaches when it
// ends the line.
struct PairAdvances {
  static constexpr int kCharacters = 95;  // " " .. "~"
  QString font_key;
  // [b * 256 + a]: the two bytes of the pair as a little-endian 16-bit number
  std::vector<std::int32_t> steps = std::vector<std::int32_t>(std::size_t{256} * 256);
  std::array<std::int32_t, 256> ends{};

  std::int32_t Step(unsigned char a, unsigned char b) const { return steps[b * 256u + a]; }
  std::int32_t LineEnd(unsigned char a) const { return ends[a]; }

  // The table position of a byte: printable ASCII in order, anything else
  // as "?".
  static int Index(unsigned char c) { return c >= 0x20 && c <= 0x7E ? c - 0x20 : '?' - 0x20; }
  // The character shown for a byte.
  static char Shown(char c) { return static_cast<char>(Index(static_cast<unsigned char>(c)) + 0x20); }
};

// The x of the character boundaries of one text in one font, in 1/64 pixel.
// Only every 256th is kept; the others are summed from there when asked for.
// It can be built while the text grows (Extend after each growth) and then
// handed to the box with the finished text.
class LineWidths {
 public:
  static constexpr std::size_t kBlock = 256;

  LineWidths() = default;
  explicit LineWidths(std::shared_ptr<const PairAdvances> advances) : advances_(std::move(advances)) {}

  // Measures what `text` holds beyond what was measured before; `text`
  // must begin with everything measured before.
  void Extend(std::string_view text);
  // Makes room for the sums of a text of up to `characters`, so that they
  // are not moved while it grows.
  void Reserve(std::size_t characters) { kept_.reserve(characters / kBlock + 1); }
  // Takes the widths of the next whole blocks, measured elsewhere by
  // SumBlocks; what was measured before must end at a block's start.
  void AppendBlocks(const std::int32_t* sums, std::size_t count);
  // The characters whose widths are summed (all but the last one measured).
  std::size_t Measured() const { return measured_; }
  // Whether what was measured ends at a block's start, so that whole blocks
  // can be appended.
  bool AtBlockStart() const { return measured_ % kBlock == 0 && kept_.size() == measured_ / kBlock + 1; }

  // The x where character `i` of `text` begins (i = text.size(): where the
  // text ends). `text` must have been measured by Extend.
  std::int64_t BoundaryX(std::string_view text, std::size_t i) const;
  // The boundary a click at `x` goes to, as a line edit rounds it: the
  // nearer of the two around x, the earlier one when x lies just between.
  std::size_t Hit(std::string_view text, std::int64_t x) const;
  // The character whose cell holds `x` (it begins at or before x and ends
  // after it); text.size() when x lies at or past the text's end, 0 before
  // its start.
  std::size_t Under(std::string_view text, std::int64_t x) const;

  const PairAdvances* Advances() const { return advances_.get(); }

 private:
  std::int64_t CharacterWidth(std::string_view text, std::size_t j) const;  // of character j

  std::shared_ptr<const PairAdvances> advances_;
  std::vector<std::int64_t> kept_;  // x of character k * kBlock
  std::size_t measured_ = 0;        // the widths of characters before this one are summed in x_
  std::int64_t x_ = 0;
};

// The widths of blocks `first` .. `first + count - 1` of `text` (block k
// holds characters k * kBlock .. (k + 1) * kBlock - 1; the character after
// the last block must be there too): each the sum of its characters' steps.
void SumBlocks(const PairAdvances& advances, const char* text, std::size_t first, std::size_t count,
               std::int32_t* sums);

// The pair table of `font`, measured by shaping one line that holds every
// pair once (or pair by pair, should that line not give one glyph a
// character).
std::shared_ptr<const PairAdvances> MeasurePairs(const QFont& font);

// Lays the layout's text out on one line, as a line edit lays out its text.
void LayOutLine(QTextLayout& layout);

// 1/64 pixel to whole pixels, rounded to the nearest as a line edit rounds a
// position.
inline std::int64_t RoundedPixels(std::int64_t fixed) { return fixed >= 0 ? (fixed + 32) / 64 : -((-fixed + 31) / 64); }

}  // namespace vantoril
