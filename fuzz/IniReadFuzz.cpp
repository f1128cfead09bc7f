// Any file content: reading never crashes or hangs, and an entry written
// into it always reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/IniProfile.h"

using namespace vantoril;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // The first byte picks the names, so that sections and keys met in the
  // input are asked for too.
  static const char* const kNames[] = {"TForm1", "Flags", "A", "", "tform1", "S", "[", "="};
  const std::string_view section = kNames[size > 0 ? data[0] % 8 : 0];
  const std::string_view key = kNames[size > 0 ? (data[0] >> 3) % 8 : 1];

  for (const std::string_view k : {key, std::string_view("FormVersion"), std::string_view("x")}) {
    const auto value = ini::FindValue(content, section, k);
    if (value && value->size() > ini::kMaxValueLength) std::abort();
  }
  if (Utf8ToCp1252(Cp1252ToUtf8(content)) != content) std::abort();
  (void)Utf8ToCp1252(content);

  // A put reads back, unless the names cannot stand in a file.
  if (!section.empty() && section.find_first_of("[]=") == std::string_view::npos &&
      key.find_first_of("[]=") == std::string_view::npos && !key.empty()) {
    const std::string updated = ini::WithEntry(content, section, key, "v a l");
    const auto back = ini::FindValue(updated, section, key);
    if (!back || *back != "v a l") std::abort();
  }
  return 0;
}
