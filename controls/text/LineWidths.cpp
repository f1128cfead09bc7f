#include "controls/text/LineWidths.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <algorithm>
#include <bit>
#include <cstring>

namespace vantoril {

namespace {

constexpr int kCharacters = PairAdvances::kCharacters;

std::int64_t Fixed(qreal pixels) { return qRound64(pixels * 64); }

// The place of the pair (a, b) in a table of `count` characters a side.
constexpr std::size_t PairIndex(int a, int b, int count) {
  return static_cast<std::size_t>(a) * static_cast<std::size_t>(count) + static_cast<std::size_t>(b);
}

// A sequence of the table's characters in which every ordered pair occurs
// exactly once (a de Bruijn sequence of order 2), closed by its own first
// character.
std::vector<int> EveryPairOnce() {
  std::vector<int> sequence;
  std::vector<int> a(3, 0);
  // The Lyndon words of length 1 and 2 in order, concatenated.
  const auto generate = [&](auto& self, int t, int p) -> void {
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) sequence.push_back(a[static_cast<std::size_t>(j)]);
      return;
    }
    a[static_cast<std::size_t>(t)] = a[static_cast<std::size_t>(t - p)];
    self(self, t + 1, p);
    for (int j = a[static_cast<std::size_t>(t - p)] + 1; j < kCharacters; ++j) {
      a[static_cast<std::size_t>(t)] = j;
      self(self, t + 1, t);
    }
  };
  generate(generate, 1, 1);
  sequence.push_back(sequence.front());
  return sequence;
}

QTextOption LineOption() {
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  return option;
}

using CharacterAdvances = std::array<std::int32_t, kCharacters>;

// How far each of the table's characters reaches when it ends a line.
CharacterAdvances LineEndAdvances(const QFontMetricsF& metrics) {
  CharacterAdvances ends{};
  for (int c = 0; c < kCharacters; ++c)
    ends[static_cast<std::size_t>(c)] =
        static_cast<std::int32_t>(Fixed(metrics.horizontalAdvance(QString(QChar(0x20 + c)))));
  return ends;
}

// Where each glyph starts when the characters of `sequence` are shaped as
// one line in `font`, left to right.
std::vector<qreal> GlyphStarts(const QFont& font, const std::vector<int>& sequence) {
  QString line;
  line.reserve(static_cast<qsizetype>(sequence.size()));
  for (const int c : sequence) line += QChar(0x20 + c);
  QTextLayout layout(line, font);
  LayOutLine(layout);
  std::vector<qreal> starts;
  starts.reserve(sequence.size());
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const QPointF& position : run.positions()) starts.push_back(position.x());
  std::sort(starts.begin(), starts.end());
  return starts;
}

// The steps of every pair of the table's characters: read from one shaped
// line holding every pair once, or, should the line not give one glyph a
// character, measured pair by pair.
std::vector<std::int32_t> PairSteps(const QFont& font, const QFontMetricsF& metrics, const CharacterAdvances& ends) {
  std::vector<std::int32_t> steps(PairIndex(kCharacters, 0, kCharacters));
  const std::vector<int> sequence = EveryPairOnce();
  const std::vector<qreal> starts = GlyphStarts(font, sequence);
  if (starts.size() == sequence.size()) {
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i)
      steps[PairIndex(sequence[i], sequence[i + 1], kCharacters)] =
          static_cast<std::int32_t>(Fixed(starts[i + 1] - starts[i]));
    return steps;
  }
  for (int a = 0; a < kCharacters; ++a)
    for (int b = 0; b < kCharacters; ++b)
      steps[PairIndex(a, b, kCharacters)] =
          static_cast<std::int32_t>(Fixed(metrics.horizontalAdvance(QString(QChar(0x20 + a)) + QChar(0x20 + b))) -
                                    ends[static_cast<std::size_t>(b)]);
  return steps;
}

}  // namespace

// The font's shaping decides the advances and the kerning.
std::shared_ptr<const PairAdvances> MeasurePairs(const QFont& font) {
  auto table = std::make_shared<PairAdvances>();
  table->font_key = font.key();
  const QFontMetricsF metrics(font);
  const CharacterAdvances ends = LineEndAdvances(metrics);
  const std::vector<std::int32_t> steps = PairSteps(font, metrics, ends);
  // Spread over every pair of bytes, so that a text is measured byte by
  // byte without looking at what each byte is.
  for (int a = 0; a < 256; ++a) {
    const int shown_a = PairAdvances::Index(static_cast<unsigned char>(a));
    table->ends[static_cast<std::size_t>(a)] = ends[static_cast<std::size_t>(shown_a)];
    for (int b = 0; b < 256; ++b)
      table->steps[PairIndex(b, a, 256)] =
          steps[PairIndex(shown_a, PairAdvances::Index(static_cast<unsigned char>(b)), kCharacters)];
  }
  return table;
}

void LayOutLine(QTextLayout& layout) {
  layout.setTextOption(LineOption());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

namespace {

// The sum of the steps of characters `from` .. `to` - 1 (at most kBlock of
// them: no overflow), each with the character after it. Read eight bytes at
// a time, every two neighbours are a pair's index as they stand in memory.
std::int32_t SumSteps(const std::int32_t* steps, const unsigned char* bytes, std::size_t from, std::size_t to) {
  std::int32_t sum = 0;
  std::size_t j = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 7 <= to; j += 7) {
      std::uint64_t w;
      std::memcpy(&w, bytes + j, sizeof w);
      sum += steps[w & 0xFFFF] + steps[(w >> 8) & 0xFFFF] + steps[(w >> 16) & 0xFFFF] + steps[(w >> 24) & 0xFFFF] +
             steps[(w >> 32) & 0xFFFF] + steps[(w >> 40) & 0xFFFF] + steps[w >> 48];
    }
  }
  for (; j < to; ++j) sum += steps[bytes[j] | bytes[j + 1] << 8];
  return sum;
}

}  // namespace

void SumBlocks(const PairAdvances& advances, const char* text, std::size_t first, std::size_t count,
               std::int32_t* sums) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t k = first; k < first + count; ++k)
    *sums++ = SumSteps(advances.steps.data(), bytes, k * LineWidths::kBlock, (k + 1) * LineWidths::kBlock);
}

void LineWidths::AppendBlocks(const std::int32_t* sums, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    x_ += sums[i];
    measured_ += kBlock;
    kept_.push_back(x_);
  }
}

void LineWidths::Extend(std::string_view text) {
  if (text.empty() || !advances_) return;
  // The width of character j depends on character j + 1: the last character
  // of `text` waits for the next growth (or for a question about it).
  const std::size_t limit = text.size() - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::int32_t* const steps = advances_->steps.data();
  std::size_t j = measured_;
  std::int64_t x = x_;
  for (;;) {
    if (j == kept_.size() * kBlock) kept_.push_back(x);
    if (j >= limit) break;
    const std::size_t end = std::min(limit, kept_.size() * kBlock);
    x += SumSteps(steps, bytes, j, end);
    j = end;
  }
  measured_ = j;
  x_ = x;
}

std::int64_t LineWidths::CharacterWidth(std::string_view text, std::size_t j) const {
  const auto c = static_cast<unsigned char>(text[j]);
  if (j + 1 == text.size()) return advances_->LineEnd(c);
  return advances_->Step(c, static_cast<unsigned char>(text[j + 1]));
}

std::int64_t LineWidths::BoundaryX(std::string_view text, std::size_t i) const {
  if (text.empty() || i == 0 || !advances_) return 0;
  i = std::min(i, text.size());
  const std::size_t k = std::min(i, text.size() - 1) / kBlock;
  std::int64_t x = kept_[k];
  for (std::size_t j = k * kBlock; j < i; ++j) x += CharacterWidth(text, j);
  return x;
}

std::size_t LineWidths::Hit(std::string_view text, std::int64_t x) const {
  if (text.empty() || x <= 0 || !advances_) return 0;
  // The block whose first boundary is the last one at or before x.
  const auto after = std::upper_bound(kept_.begin(), kept_.end(), x);
  const std::size_t k = static_cast<std::size_t>(after - kept_.begin()) - 1;
  std::size_t i = k * kBlock;
  std::int64_t left = kept_[k];
  for (; i < text.size(); ++i) {
    const std::int64_t right = left + CharacterWidth(text, i);
    // The nearer boundary; a click just between the two goes before.
    if (right >= x) return 2 * x > left + right ? i + 1 : i;
    left = right;
  }
  return text.size();
}

std::size_t LineWidths::Under(std::string_view text, std::int64_t x) const {
  if (text.empty() || x < 0 || !advances_) return x < 0 ? 0 : text.size();
  const auto after = std::upper_bound(kept_.begin(), kept_.end(), x);
  std::size_t i = static_cast<std::size_t>(after - kept_.begin() - 1) * kBlock;
  std::int64_t left = kept_[i / kBlock];
  for (; i < text.size(); ++i) {
    const std::int64_t right = left + CharacterWidth(text, i);
    if (x < right) return i;
    left = right;
  }
  return text.size();
}

}  // namespace vantoril
