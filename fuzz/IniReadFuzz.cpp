// Any file content: reading never crashes or hangs, every value read is
// valid UTF-8, a file that names its encoding converts back unchanged, and
// an entry written into it always reads back, the rest of it kept in its
// encoding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/CodePage1252.h"
#include "platform/ini/IniText.h"
#include "platform/ini/Utf8.h"

using namespace vantoril;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // The first byte picks the names, so that sections and keys met in the
  // input are asked for too (but a file with a mark begins with it, so the
  // last byte picks them then).
  static const char* const kNames[] = {"TForm1", "Flags", "A", "", "tform1", "S", "[", "="};
  const std::uint8_t pick = size == 0 ? 0 : (data[0] >= 0xEF ? data[size - 1] : data[0]);
  const std::string_view section = kNames[pick % 8];
  const std::string_view key = kNames[(pick >> 3) % 8];

  for (const std::string_view k : {key, std::string_view("FormVersion"), std::string_view("x")}) {
    const auto value = ini::FindValue(content, section, k);
    if (value && value->size() > ini::kMaxValueLength) std::abort();
    const auto read = ini::ReadValue(content, section, k);
    if (read && ini::ValidUtf8(*read) != *read) std::abort();
  }
  if (ini::Utf8ToCp1252(ini::Cp1252ToUtf8(content)) != content) std::abort();
  (void)ini::Utf8ToCp1252(content);

  const ini::Decoded decoded = ini::Decode(content);
  if (decoded.exact && ini::Encode(decoded.encoding, decoded.text) != content) std::abort();

  // A put reads back, unless the names cannot stand in a file.
  if (!section.empty() && section.find_first_of("[]=") == std::string_view::npos &&
      key.find_first_of("[]=") == std::string_view::npos && !key.empty()) {
    const std::string updated = ini::WithEntry(content, section, key, "v a l");
    const auto back = ini::FindValue(updated, section, key);
    if (!back || *back != "v a l") std::abort();

    // Through the file's own encoding; in place, never shorter.
    const bool code_page = decoded.encoding == ini::Encoding::kCp1252;
    const std::string value = code_page ? "v é" : "v é ✓ 😀";
    for (const ini::Length length : {ini::Length::kAsWritten, ini::Length::kNeverShorter}) {
      const auto written = ini::WriteValue(content, section, key, value, length);
      if (written.has_value() != (decoded.exact && decoded.encoding != ini::Encoding::kUnknown)) std::abort();
      if (!written) continue;
      if (ini::ReadValue(*written, section, key) != value) std::abort();
      if (ini::Decode(*written).encoding != decoded.encoding) std::abort();
      if (length == ini::Length::kNeverShorter && written->size() < content.size()) std::abort();
    }
  }
  return 0;
}
