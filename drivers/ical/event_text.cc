#include "drivers/ical/event_text.h"

#include <stdint.h>

#include <cstdio>
#include <cstdlib>

#include "drivers/ical/calendar_props.h"
#include "drivers/ical/event_instances.h"
#include "drivers/ical/event_writer.h"
#include "drivers/ical/exchange_file.h"
#include "drivers/ical/handheld_charset.h"

namespace ical_driver {
namespace {

constexpr char kFoldMark = ';';
constexpr char kCrLf[] = "\r\n";
constexpr std::string_view kPersonalMark = "PERS:";
constexpr std::string_view kConfidentialMark = "CONF:";
constexpr size_t kDigestLength = 16;

std::string WithoutReturns(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// FNV-1a, 64 bits, as 16 hexadecimal digits: enough to notice that a calendar program changed
// a text, which is all it is used for.
std::string Digest(std::string_view text) {
  uint64_t hash = 1469598103934665603ULL;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char out[kDigestLength + 1];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

bool Escaped(unsigned char c) {
  return c < 0x21 || c > 0x7E || c == '%' || c == ';' || c == ',' || c == '\\';
}

std::string Escape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (Escaped(static_cast<unsigned char>(text[i]))) return false;
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// The kept exact text, when the property is well formed and was kept with these own texts.
bool KeptText(icalcomponent* event, const std::string& own, std::string* text) {
  const std::optional<std::string> value = GetX(event, kTextProp);
  if (!value || value->size() <= kDigestLength || (*value)[kDigestLength] != ' ' ||
      value->compare(0, kDigestLength, Digest(own)) != 0) {
    return false;
  }
  return Unescape(std::string_view(*value).substr(kDigestLength + 1), text) &&
         text->size() <= kMaxFoldedText && text->find_first_of(kCrLf) == std::string::npos;
}

// PUBLIC, and any class other than PRIVATE and CONFIDENTIAL, carries no mark.
icalproperty_class MarkOfClass(icalcomponent* event) {
  icalproperty* p = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY);
  if (p == nullptr) return ICAL_CLASS_NONE;
  const icalproperty_class value = icalproperty_get_class(p);
  return value == ICAL_CLASS_PRIVATE || value == ICAL_CLASS_CONFIDENTIAL ? value : ICAL_CLASS_NONE;
}

// Replaces SUMMARY or DESCRIPTION, or removes it for an empty text; answers whether it changed.
// A text that is the calendar's own converted for the handheld is no change: the calendar keeps
// what the handheld could not hold (a "?" that stands for "日本" leaves "日本" where it is).
bool WriteTextProperty(icalcomponent* event, icalproperty_kind kind, const std::string& text) {
  const std::string handheld = WithoutReturns(text);
  icalproperty* p = icalcomponent_get_first_property(event, kind);
  if (p == nullptr && handheld.empty()) return false;
  if (p != nullptr) {
    const char* current = kind == ICAL_SUMMARY_PROPERTY ? icalproperty_get_summary(p)
                                                        : icalproperty_get_description(p);
    if (current != nullptr && !handheld.empty() && ToHandheld(current) == handheld) return false;
  }
  const std::string value = FromHandheld(handheld);
  if (value.empty()) {
    RemoveProperties(event, kind);
  } else if (kind == ICAL_SUMMARY_PROPERTY) {
    icalcomponent_set_summary(event, value.c_str());
  } else {
    icalcomponent_set_description(event, value.c_str());
  }
  return true;
}

// OwnTextOf the event as it will be read back from the calendar file: libical drops some bytes on
// the way (a blank or a tab at the start of a value), and the kept text must be matched against
// what a later run reads.
std::string OwnTextAsReadBack(icalcomponent* event) {
  char* written = icalcomponent_as_ical_string_r(event);
  icalcomponent* read = written != nullptr ? icalparser_parse_string(written) : nullptr;
  free(written);
  if (read == nullptr) return OwnTextOf(event);
  const std::string own = OwnTextOf(read);
  icalcomponent_free(read);
  return own;
}

}  // namespace

std::string WithCrLf(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

std::string Unfold(std::string_view folded) {
  std::string text;
  size_t column = 0;
  for (char c : folded) {
    if (c != kFoldMark) {
      text += c;
      ++column;
    } else if (column == kFoldWidth) {
      column = 0;
    } else {
      text += kCrLf;
      column = 0;
    }
  }
  return text;
}

CNaturalText NaturalText(std::string_view folded) {
  std::string text = Unfold(folded);
  CNaturalText out;
  const std::string_view head = std::string_view(text).substr(0, kPersonalMark.size());
  if (head == kPersonalMark || head == kConfidentialMark) {
    out.mark = head == kPersonalMark ? ICAL_CLASS_PRIVATE : ICAL_CLASS_CONFIDENTIAL;
    const bool blank = text.compare(kPersonalMark.size(), 1, " ") == 0;
    text.erase(0, kPersonalMark.size() + (blank ? 1 : 0));
  }
  const size_t line_end = text.find(kCrLf);
  out.summary = text.substr(0, line_end);
  if (line_end != std::string::npos) out.note = text.substr(line_end + 2);
  return out;
}

std::string OwnTextOf(icalcomponent* event, size_t* replaced) {
  std::string text = MarkedSummary(event);
  const std::string note = WithCrLf(icalcomponent_get_description(event));
  if (!note.empty()) text += kCrLf + note;
  return FoldText(ToHandheld(text, replaced));
}

std::string ExchangeTextOf(icalcomponent* event, size_t* replaced) {
  size_t own_replaced = 0;
  const std::string own = OwnTextOf(event, &own_replaced);
  std::string kept;
  const bool is_kept = KeptText(event, own, &kept);
  if (replaced != nullptr) *replaced = is_kept ? 0 : own_replaced;
  return is_kept ? kept : own;
}

std::string CutOffTail(icalcomponent* event, const std::string& held) {
  std::string kept;
  std::string whole;
  if (KeptText(event, OwnTextOf(event), &kept)) {
    whole = Unfold(kept);
  } else {
    std::string text = MarkedSummary(event);
    const std::string note = WithCrLf(icalcomponent_get_description(event));
    if (!note.empty()) text += kCrLf + note;
    whole = Unfold(FoldText(ToHandheld(text), std::string::npos));
  }
  const std::string part = Unfold(held);
  if (whole.size() <= part.size() || whole.compare(0, part.size(), part) != 0) return "";
  return whole.substr(part.size());
}

bool WriteExchangeText(icalcomponent* event, const std::string& folded, const std::string& tail) {
  CNaturalText natural = NaturalText(folded);
  natural.note += tail;
  bool changed = false;
  if (MarkOfClass(event) != natural.mark) {
    RemoveProperties(event, ICAL_CLASS_PROPERTY);
    if (natural.mark != ICAL_CLASS_NONE) {
      icalcomponent_add_property(event, icalproperty_new_class(natural.mark));
    }
    changed = true;
  }
  changed |= WriteTextProperty(event, ICAL_SUMMARY_PROPERTY, natural.summary);
  changed |= WriteTextProperty(event, ICAL_DESCRIPTION_PROPERTY, natural.note);
  const std::string own = OwnTextAsReadBack(event);
  // With a tail the event's own texts are the whole text; the exchange text was only a part.
  if (own == folded || !tail.empty()) {
    changed |= RemoveX(event, kTextProp);
  } else {
    changed |= SetX(event, kTextProp, Digest(own) + " " + Escape(folded));
  }
  return changed;
}

}  // namespace ical_driver
