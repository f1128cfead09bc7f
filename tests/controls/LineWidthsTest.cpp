// The measure of long texts in the result box's font, against Qt's layout of
// the whole line.
#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/edit/Edit.h"
#include "controls/text/LineWidths.h"
#include "controls/text/WidthsWorker.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

TEST(LineWidthsTest, MatchesTheLayoutOfTheWholeLine) {
  TEdit box;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  font.setBold(true);
  box.setFont(font);
  // Every printable character, spaces included, in a line of 3,000 (many
  // blocks of 256).
  std::string text;
  std::uint32_t state = 17;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>(0x20 + (state >> 16) % 95);
  }
  QTextLayout layout(QString::fromStdString(text), font);
  QTextOption option;
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();

  LineWidths whole = box.NewWidths();
  whole.Extend(text);
  // Measured as it grows, in uneven steps, it comes out the same.
  LineWidths grown = box.NewWidths();
  for (std::size_t size = 1; size < text.size(); size += 1 + size % 397)
    grown.Extend(std::string_view(text).substr(0, size));
  grown.Extend(text);

  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i <= text.size(); i += 37) positions.push_back(i);
  for (const std::size_t edge : {255u, 256u, 257u, 511u, 512u, 2815u, 2816u, 2999u, 3000u}) positions.push_back(edge);
  for (const std::size_t i : positions) {
    const std::int64_t expected = qRound64(line.cursorToX(static_cast<int>(i)) * 64);
    EXPECT_EQ(whole.BoundaryX(text, i), expected) << i;
    EXPECT_EQ(grown.BoundaryX(text, i), expected) << i;
  }
  // Points just between two boundaries, and just either side of that.
  for (std::size_t i = 0; i < 600; ++i) {
    const std::int64_t left = whole.BoundaryX(text, i), right = whole.BoundaryX(text, i + 1);
    if ((left + right) % 2 != 0) continue;
    for (const std::int64_t x : {(left + right) / 2 - 1, (left + right) / 2, (left + right) / 2 + 1})
      EXPECT_EQ(whole.Hit(text, x), static_cast<std::size_t>(line.xToCursor(static_cast<qreal>(x) / 64)))
          << i << " " << x;
  }
  for (std::int64_t x = -64; x < whole.BoundaryX(text, text.size()) + 640; x += 64 * 53 + 17) {
    const int pixels = static_cast<int>(x / 64);
    EXPECT_EQ(whole.Hit(text, static_cast<std::int64_t>(pixels) * 64), static_cast<std::size_t>(line.xToCursor(pixels)))
        << pixels;
  }
}

// Measured on a thread while the text is built, in steps that end anywhere in
// a block, and finished in place, a long text comes out as measured at once.
TEST(LineWidthsTest, MeasuredOnAThreadWhileItGrowsComesOutTheSame) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  const std::shared_ptr<const PairAdvances> advances = MeasurePairs(font);
  constexpr std::size_t kLength = 1'000'003;
  auto text = std::make_shared<std::string>();
  text->reserve(kLength);
  std::uint32_t state = 5;
  const auto grow = [&](std::size_t count) {
    for (std::size_t i = 0; i < count && text->size() < kLength; ++i) {
      state = state * 1103515245u + 12345u;
      text->push_back(static_cast<char>(0x21 + (state >> 16) % 94));
    }
  };
  for (const std::size_t first_block : {0u, 3u}) {
    text->clear();
    grow(first_block * LineWidths::kBlock + 1);
    LineWidths grown(advances);
    grown.Extend(*text);
    ASSERT_TRUE(grown.AtBlockStart());
    {
      WidthsWorker worker(text, advances, first_block);
      for (std::size_t step = 1; text->size() < kLength; step = step * 3 % 70'001 + 1) {
        grow(step);
        worker.Offer(text->size());
        worker.TakeInto(grown, false);
      }
      worker.TakeInto(grown, true);
    }
    grown.Extend(*text);
    LineWidths whole(advances);
    whole.Extend(*text);
    for (std::size_t i = 0; i <= kLength; i += 9'973)
      EXPECT_EQ(grown.BoundaryX(*text, i), whole.BoundaryX(*text, i)) << i;
    for (const std::size_t edge : {255u, 256u, 257u, 999'935u, 999'936u, 1'000'002u, 1'000'003u})
      EXPECT_EQ(grown.BoundaryX(*text, edge), whole.BoundaryX(*text, edge)) << edge;
  }
}

}  // namespace
}  // namespace vantoril
