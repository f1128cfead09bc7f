// The reading and writing rules of INI lines, on a text and on a whole file.
#include "platform/ini/IniText.h"

#include "platform/ini/CodePage1252.h"
#include "platform/ini/Utf8.h"

namespace vantoril::ini {

namespace {

struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte before the line end
  std::size_t next;   // one past the line end
};

class Lines {
 public:
  explicit Lines(std::string_view s) : s_(s) {}
  bool Next(Line& line) {
    if (pos_ >= s_.size()) return false;
    line.begin = pos_;
    std::size_t i = pos_;
    while (i < s_.size() && s_[i] != '\n' && s_[i] != '\r') ++i;
    line.end = i;
    if (i < s_.size()) {
      i += (s_[i] == '\r' && i + 1 < s_.size() && s_[i + 1] == '\n') ? 2 : 1;
    }
    line.next = pos_ = i;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Upper case of the letters of code page 1252, by their Unicode values:
// a-z, à-þ (but not ÷), š, œ, ž and ÿ.
char32_t Fold(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x0161:
      return 0x0160;  // š
    case 0x0153:
      return 0x0152;  // œ
    case 0x017E:
      return 0x017D;  // ž
    case 0x00FF:
      return 0x0178;  // ÿ
    default:
      return c;
  }
}

bool SameName(std::string_view a, std::string_view b, Encoding encoding) {
  if (encoding == Encoding::kCp1252) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const char32_t ca = Cp1252Character(static_cast<unsigned char>(a[i]));
      if (Fold(ca) != Fold(Cp1252Character(static_cast<unsigned char>(b[i])))) return false;
    }
    return true;
  }
  // UTF-8: character by character; a byte that starts no character stands
  // for itself, apart from every character.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = 0, cb = 0;
    std::size_t la = NextUtf8(a, i, ca), lb = NextUtf8(b, j, cb);
    if (la == 0) ca = 0x110000 + static_cast<unsigned char>(a[i]), la = 1;
    if (lb == 0) cb = 0x110000 + static_cast<unsigned char>(b[j]), lb = 1;
    if (Fold(ca) != Fold(cb)) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

enum class Kind { kOther, kSection, kEntry };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section name or key
  std::string_view value;  // raw value after "=" (entries)
};

Parsed Parse(std::string_view text) {
  Parsed p;
  const std::string_view t = Trim(text);
  if (t.empty()) return p;
  if (t.front() == '[') {
    std::string_view name = t.substr(1);
    const std::size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    p.kind = Kind::kSection;
    p.name = Trim(name);
    return p;
  }
  if (t.front() == ';') return p;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::kEntry;
  p.name = Trim(t.substr(0, eq));
  p.value = t.substr(eq + 1);
  return p;
}

// Where a section and a key stand in a content.
struct Location {
  bool section_found = false;
  std::size_t insert_at = 0;  // after the section's last entry (or its header)
  bool insert_line_ended = true;
  bool key_found = false;
  Line key_line{};
  std::string_view raw_value;
};

Location Locate(std::string_view content, std::string_view section, std::string_view key, Encoding encoding) {
  Location at;
  Lines lines(content);
  Line line;
  bool inside = false;
  while (lines.Next(line)) {
    const Parsed p = Parse(content.substr(line.begin, line.end - line.begin));
    if (p.kind == Kind::kSection) {
      if (inside) break;  // only the first section of that name counts
      if (SameName(p.name, section, encoding)) {
        inside = true;
        at.section_found = true;
        at.insert_at = line.next;
        at.insert_line_ended = line.next > line.end;
      }
      continue;
    }
    if (!inside || p.kind != Kind::kEntry) continue;
    if (SameName(p.name, key, encoding)) {
      at.key_found = true;
      at.key_line = line;
      at.raw_value = p.value;
      break;
    }
    at.insert_at = line.next;
    at.insert_line_ended = line.next > line.end;
  }
  return at;
}

std::string_view LineEndOf(std::string_view content) {
  const std::size_t i = content.find_first_of("\r\n");
  if (i == std::string_view::npos) return "\r\n";
  if (content[i] == '\n') return "\n";
  return (i + 1 < content.size() && content[i + 1] == '\n') ? "\r\n" : "\r";
}

std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The first `count` characters of a UTF-8 text (a byte that starts no
// character counts as one).
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t c = 0;
    const std::size_t length = NextUtf8(text, i, c);
    i += length == 0 ? 1 : length;
  }
  return text.substr(0, i);
}

}  // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section, std::string_view key,
                                     Encoding encoding) {
  const Location at = Locate(content, section, key, encoding);
  if (!at.key_found) return std::nullopt;
  std::string_view v = Trim(at.raw_value);
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'')) {
    v = v.substr(1, v.size() - 2);
  }
  if (encoding == Encoding::kCp1252) {
    if (v.size() > kMaxValueLength) v = v.substr(0, kMaxValueLength);
  } else {
    v = FirstCharacters(v, kMaxValueLength);
  }
  return std::string(v);
}

std::string WithEntry(std::string_view content, std::string_view section, std::string_view key, std::string_view value,
                      Encoding encoding) {
  const std::string entry = OneLine(key) + "=" + OneLine(value);
  const std::string_view eol = LineEndOf(content);
  const Location at = Locate(content, section, key, encoding);
  std::string out;
  out.reserve(content.size() + entry.size() + section.size() + 8);
  if (at.key_found) {
    // The line keeps its key as it is written, "=" and the blanks around
    // them: only the value after those blanks changes.
    std::size_t value_at = static_cast<std::size_t>(at.raw_value.data() - content.data());
    while (value_at < at.key_line.end && IsBlank(content[value_at])) ++value_at;
    out.append(content.substr(0, value_at));
    out.append(OneLine(value));
    out.append(content.substr(at.key_line.end));
  } else if (at.section_found) {
    out.append(content.substr(0, at.insert_at));
    if (!at.insert_line_ended) out.append(eol);
    out.append(entry);
    // A lone CR before a line that starts with LF would join the two into one
    // line end, swallowing that (blank) line.
    const bool lf_follows = at.insert_at < content.size() && content[at.insert_at] == '\n';
    out.append(eol == "\r" && lf_follows ? std::string_view("\r\n") : eol);
    out.append(content.substr(at.insert_at));
  } else {
    out.append(content);
    if (!content.empty() && content.back() != '\n' && content.back() != '\r') out.append(eol);
    out.append("[").append(OneLine(section)).append("]").append(eol);
    out.append(entry);
    out.append(eol);
  }
  return out;
}

std::optional<std::string> ReadValue(std::string_view bytes, std::string_view section, std::string_view key) {
  const Decoded file = Decode(bytes);
  switch (file.encoding) {
    case Encoding::kUnknown:
      return std::nullopt;
    case Encoding::kCp1252: {
      const auto value = FindValue(file.text, Utf8ToCp1252(section), Utf8ToCp1252(key), file.encoding);
      if (!value) return std::nullopt;
      return Cp1252ToUtf8(*value);
    }
    default: {
      const auto value = FindValue(file.text, section, key, file.encoding);
      if (!value) return std::nullopt;
      return ValidUtf8(*value);
    }
  }
}

std::optional<std::string> WriteValue(std::string_view bytes, std::string_view section, std::string_view key,
                                      std::string_view value, Length length) {
  const Decoded file = Decode(bytes);
  if (file.encoding == Encoding::kUnknown || !file.exact) return std::nullopt;
  const bool code_page = file.encoding == Encoding::kCp1252;
  const std::string s = code_page ? Utf8ToCp1252(section) : ValidUtf8(section);
  const std::string k = code_page ? Utf8ToCp1252(key) : ValidUtf8(key);
  std::string v = code_page ? Utf8ToCp1252(value) : ValidUtf8(value);
  std::string out = Encode(file.encoding, WithEntry(file.text, s, k, v, file.encoding));
  if (length == Length::kNeverShorter && out.size() < bytes.size()) {
    // Only a replaced line can get shorter; a blank takes one byte, or two
    // in UTF-16.
    const bool utf16 = file.encoding == Encoding::kUtf16Le || file.encoding == Encoding::kUtf16Be;
    v.append((bytes.size() - out.size()) / (utf16 ? 2 : 1), ' ');
    out = Encode(file.encoding, WithEntry(file.text, s, k, v, file.encoding));
  }
  return out;
}

}  // namespace vantoril::ini
