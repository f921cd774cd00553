#include "drivers/ical/calendar_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

namespace ical_driver {

// A content line (a property with its folded continuation lines and any blank lines after it) or
// a component's block.
struct CCalendarText::CItem {
  std::string name;   // property name or component kind, upper case
  std::string bytes;  // a property's lines as read
  bool empty_value = false;
  std::unique_ptr<CNode> node;   // a component's block
  const void* paired = nullptr;  // what libical read from it
  // A property's libical text, from its line alone; made when first needed (FingerprintOf).
  mutable bool fingerprinted = false;
  mutable std::string fingerprint;
};

struct CCalendarText::CNode {
  std::string kind;
  std::string begin, end;  // the BEGIN and END lines as read
  // A deque: a calendar's block holds an item per event, and a vector of them would be copied
  // at every growth.
  std::deque<CItem> items;
};

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Owned(char* text) {
  if (text == nullptr) return "";
  std::string owned(text);
  std::free(text);
  return owned;
}

std::string TextOf(icalcomponent* c) {
  return Owned(icalcomponent_as_ical_string_r(c));
}
std::string TextOf(icalproperty* p) {
  return Owned(icalproperty_as_ical_string_r(p));
}
std::string NameOf(const icalproperty* p) {
  return Upper(Owned(icalproperty_get_property_name_r(p)));
}

// The content line in bytes[from, to) unfolded into *line: the continuation lines' ends and
// leading blank removed.
void UnfoldInto(const std::string& bytes, size_t from, size_t to, std::string* line) {
  line->clear();
  for (size_t i = from; i < to; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < to && bytes[i + 1] == '\n') ++i;
      if (i + 1 < to && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) ++i;
      continue;
    }
    *line += c;
  }
}

// A content line unfolded: the continuation lines' ends and leading blank removed.
std::string Unfold(const std::string& bytes) {
  std::string line;
  UnfoldInto(bytes, 0, bytes.size(), &line);
  return line;
}

// Whether a property libical read has the name `upper` (a content line's name, upper case).
bool HasName(icalproperty* p, const std::string& upper) {
  // As icalproperty_get_property_name names it, without the copy that makes.
  const icalproperty_kind kind = icalproperty_isa(p);
  const char* name = kind == ICAL_X_PROPERTY ? icalproperty_get_x_name(p) : nullptr;
  if (name == nullptr) name = icalproperty_kind_to_string(kind);
  if (name == nullptr) return false;
  for (size_t i = 0;; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i == upper.size()) return c == '\0';
    if (c != upper[i]) return false;
  }
}

// The name of a content line and whether nothing follows its ':' (libical leaves such a property
// out). A ':' inside a quoted parameter value does not end the name and parameters.
void ReadLine(const std::string& line, std::string* name, std::string* value) {
  const size_t name_end = line.find_first_of(";:");
  name->assign(line, 0, name_end);
  for (char& c : *name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      value->assign(line, i + 1, std::string::npos);
      return;
    }
  }
  value->clear();
}

bool SameKind(icalcomponent* c, const std::string& raw_kind) {
  const icalcomponent_kind kind = icalcomponent_isa(c);
  const icalcomponent_kind raw = icalcomponent_string_to_kind(raw_kind.c_str());
  if (raw == kind) return true;
  // Components libical does not know (X-... and others) are paired by position alone.
  const bool unknown =
      kind == ICAL_X_COMPONENT || kind == ICAL_XLICINVALID_COMPONENT || kind == ICAL_NO_COMPONENT;
  return unknown && (raw == ICAL_X_COMPONENT || raw == ICAL_NO_COMPONENT);
}

std::vector<icalproperty*> PropertiesOf(icalcomponent* c) {
  std::vector<icalproperty*> all;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
    if (icalproperty_isa(p) != ICAL_XLICERROR_PROPERTY) all.push_back(p);
  }
  return all;
}

std::vector<icalcomponent*> ComponentsOf(icalcomponent* c) {
  std::vector<icalcomponent*> all;
  for (icalcomponent* s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
       s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
    all.push_back(s);
  }
  return all;
}

void DropComplaints(icalcomponent* c) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
       p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
  for (icalcomponent* s : ComponentsOf(c)) DropComplaints(s);
}

// The content lines of a text, unfolded, each ended by one '\n'. A blank line stays an empty
// line, so that only text whose lines are the same compares equal.
std::string UnfoldedLines(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      lines += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      ++i;  // a folded line goes on
      continue;
    }
    lines += '\n';
  }
  return lines;
}

// libical's text of c with its properties and, recursively, its components sorted; components
// of c in left_out are not part of it.
std::string Canonical(icalcomponent* c, const std::set<const icalcomponent*>& left_out = {}) {
  std::vector<std::string> parts;
  for (icalproperty* p : PropertiesOf(c)) parts.push_back(TextOf(p));
  std::sort(parts.begin(), parts.end());
  std::vector<std::string> children;
  for (icalcomponent* s : ComponentsOf(c)) {
    if (left_out.count(s) == 0) children.push_back(Canonical(s));
  }
  std::sort(children.begin(), children.end());
  std::string text = KindName(c) + "{";
  for (const std::string& part : parts) text += part;
  for (const std::string& child : children) text += child;
  return text + "}";
}

}  // namespace

CCalendarText::CCalendarText() = default;
CCalendarText::~CCalendarText() = default;

void CCalendarText::Read(const std::string& text, icalcomponent* calendar) {
  original_ = text;
  prefix_.clear();
  suffix_.clear();
  root_.reset();
  paired_.clear();
  lf_only_ = text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos;

  // Physical lines into content lines, as [start, end) of the text.
  std::vector<std::pair<size_t, size_t>> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const bool continuation = text[at] == ' ' || text[at] == '\t';
    bool blank = true;
    for (size_t i = at; i < end && blank; ++i) blank = text[i] == '\r' || text[i] == '\n';
    if ((continuation || blank) && !lines.empty()) {
      lines.back().second = end;
    } else {
      lines.emplace_back(at, end);
    }
    at = end;
  }

  std::unique_ptr<CNode> root;
  std::vector<CNode*> open;
  bool done = false;
  std::string unfolded, name, value;
  for (const auto& span : lines) {
    std::string bytes = text.substr(span.first, span.second - span.first);
    UnfoldInto(text, span.first, span.second, &unfolded);
    ReadLine(unfolded, &name, &value);
    if (open.empty()) {
      if (name == "BEGIN" && !done && root == nullptr) {
        root.reset(new CNode);
        root->kind = Upper(value);
        root->begin = bytes;
        open.push_back(root.get());
      } else if (name == "BEGIN" || (!done && root != nullptr)) {
        return;  // a second top-level block: not paired
      } else {
        (done ? suffix_ : prefix_) += bytes;
      }
      continue;
    }
    CNode* node = open.back();
    if (name == "BEGIN") {
      CItem item;
      item.name = Upper(value);
      item.node.reset(new CNode);
      item.node->kind = item.name;
      item.node->begin = bytes;
      node->items.push_back(std::move(item));
      open.push_back(node->items.back().node.get());
    } else if (name == "END") {
      if (Upper(value) != node->kind) return;  // blocks that do not nest: not paired
      node->end = bytes;
      open.pop_back();
      done = open.empty();
    } else {
      CItem item;
      item.name = name;
      item.bytes = std::move(bytes);
      item.empty_value = value.find_first_not_of(" \t\r\n") == std::string::npos;
      node->items.push_back(std::move(item));
    }
  }
  if (!done || root == nullptr || root->kind != "VCALENDAR" ||
      icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
    return;
  }
  root_ = std::move(root);
  Pair(calendar, root_.get());
}

void CCalendarText::Pair(icalcomponent* c, const CNode* node) {
  // Fingerprints are made from the lines when a write needs them, so that a run that writes
  // nothing pays no more than the pairing. The calendar itself is always written through its
  // lines.
  paired_[c] = CPaired{nullptr, nullptr, node == root_.get(), ""};
  // Properties in order; a line libical left out (no value) stays unpaired.
  const std::vector<icalproperty*> properties = PropertiesOf(c);
  size_t next = 0;
  for (const CItem& item : node->items) {
    if (item.node != nullptr || item.empty_value || next == properties.size()) continue;
    if (!HasName(properties[next], item.name)) continue;
    CItem& line = const_cast<CItem&>(item);
    line.paired = properties[next];
    ++next;
  }
  // Components in order, by kind.
  size_t from = 0;
  for (icalcomponent* s : ComponentsOf(c)) {
    for (size_t i = from; i < node->items.size(); ++i) {
      const CItem& item = node->items[i];
      if (item.node == nullptr || !SameKind(s, item.name)) continue;
      const_cast<CItem&>(item).paired = s;
      Pair(s, item.node.get());
      paired_[s].node = node;
      paired_[s].item = &item;
      from = i + 1;
      break;
    }
  }
}

bool CCalendarText::HasUnreadName(icalcomponent* c, const CNode* node) {
  for (icalproperty* p : PropertiesOf(c)) {
    bool named = false;
    for (const CItem& item : node->items) {
      if (item.node == nullptr && HasName(p, item.name)) {
        named = true;
        break;
      }
    }
    if (!named) return true;
  }
  return false;
}

const std::string& CCalendarText::FingerprintOf(const CNode* node, const CPaired& paired) {
  if (!paired.fingerprinted) {
    paired.fingerprinted = true;
    // The block read alone, without libical's complaints (the calendar's were dealt with when it
    // was read): a block that reads differently alone is written through its lines.
    std::string text;
    AppendOriginal(node, &text);
    icalcomponent* alone = icalparser_parse_string(text.c_str());
    if (alone != nullptr) {
      DropComplaints(alone);
      paired.fingerprint = TextOf(alone);
      icalcomponent_free(alone);
    }
  }
  return paired.fingerprint;
}

const std::string& CCalendarText::FingerprintOf(const CItem& item) {
  if (!item.fingerprinted) {
    item.fingerprinted = true;
    // A property libical reads differently alone never matches and is written anew.
    icalproperty* p = icalproperty_new_from_string(Unfold(item.bytes).c_str());
    item.fingerprint = p != nullptr ? TextOf(p) : "";
    if (p != nullptr) icalproperty_free(p);
  }
  return item.fingerprint;
}

void CCalendarText::Adopt(CCalendarText* other) {
  if (other->root_ == nullptr) return;
  for (auto& kv : other->paired_) {
    if (kv.second.item != nullptr) paired_[kv.first] = kv.second;
  }
  adopted_.push_back(std::move(other->root_));
  other->paired_.clear();
}

void CCalendarText::KeepUntilExit() {
  struct CKept {
    std::vector<std::unique_ptr<CNode>> nodes;
    std::vector<std::map<const icalcomponent*, CPaired>> pairs;
  };
  static auto* kept = new CKept;
  if (root_ != nullptr) kept->nodes.push_back(std::move(root_));
  for (auto& node : adopted_) kept->nodes.push_back(std::move(node));
  adopted_.clear();
  kept->pairs.emplace_back().swap(paired_);
  original_.clear();
}

std::string CCalendarText::Lines(const std::string& libical_text) const {
  if (!lf_only_) return libical_text;
  std::string text;
  for (size_t i = 0; i < libical_text.size(); ++i) {
    if (libical_text[i] == '\r' && i + 1 < libical_text.size() && libical_text[i + 1] == '\n') {
      continue;
    }
    text += libical_text[i];
  }
  return text;
}

std::string CCalendarText::WritePlain(icalcomponent* calendar) const {
  return Lines(TextOf(calendar));
}

std::string CCalendarText::Write(icalcomponent* calendar) const {
  return WriteChecked(calendar).text;
}

CCalendarText::CWritten CCalendarText::WriteChecked(icalcomponent* calendar) const {
  CWritten written;
  if (root_ == nullptr) {
    written.text = WritePlain(calendar);
    written.checked = written.text;
    return written;
  }
  written.text = prefix_;
  WriteComponent(calendar, root_.get(), &written.text, &written);
  written.text += suffix_;
  written.checked += suffix_;
  return written;
}

bool CCalendarText::WriteComponent(icalcomponent* c, const CNode* node, std::string* out,
                                   CWritten* result) const {
  if (node == nullptr) {
    *out += Lines(TextOf(c));
    return false;
  }
  auto same = paired_.find(c);
  // The calendar itself is always written through its lines (its text is the whole file).
  if (same != paired_.end() && node != root_.get()) {
    const std::string now = TextOf(c);
    std::string block;
    AppendOriginal(node, &block);
    // Lines that are libical's own text of c need no parse to show that they still mean c.
    if (UnfoldedLines(block) == UnfoldedLines(now)) {
      *out += block;
      return true;
    }
    if (!HasUnreadName(c, node) && FingerprintOf(node, same->second) == now) {
      *out += block;
      return false;
    }
  }
  // Each property read from a line is found again by its libical text, not by its address: the
  // driver replaces properties, and a new one may take the memory of one it freed.
  const std::vector<icalproperty*> properties = PropertiesOf(c);
  std::vector<std::string> texts;
  std::set<std::string> names;
  for (icalproperty* p : properties) {
    texts.push_back(TextOf(p));
    names.insert(NameOf(p));
  }
  std::vector<const CItem*> line_of(properties.size(), nullptr);
  std::set<const CItem*> found;
  // First the lines that are libical's text but for folding, which need no parsing; then the
  // others by the text libical makes of them.
  std::vector<std::string> unfolded;
  for (const std::string& text : texts) unfolded.push_back(Unfold(text));
  for (int pass = 0; pass < 2; ++pass) {
    for (const CItem& item : node->items) {
      if (item.node != nullptr || !item.paired || found.count(&item) != 0) continue;
      const std::string line = pass == 0 ? Unfold(item.bytes) : "";
      for (size_t i = 0; i < properties.size(); ++i) {
        if (line_of[i] != nullptr) continue;
        if (pass == 0 ? unfolded[i] == line : texts[i] == FingerprintOf(item)) {
          line_of[i] = &item;
          found.insert(&item);
          break;
        }
      }
    }
  }
  std::vector<bool> written(properties.size(), false);
  auto write_new = [&](size_t i) {
    written[i] = true;
    *out += Lines(texts[i]);
  };
  bool flushed = false;
  auto flush = [&]() {
    if (flushed) return;
    flushed = true;
    for (size_t i = 0; i < properties.size(); ++i) {
      if (!written[i] && line_of[i] == nullptr) write_new(i);
    }
  };

  const std::vector<icalcomponent*> children = ComponentsOf(c);
  std::set<icalcomponent*> children_written;
  // The blocks written as libical's text, as spans of *out, left out of written->checked.
  std::vector<std::pair<size_t, size_t>> exact;
  auto write_child = [&](icalcomponent* s, const CNode* child_node) {
    const size_t from = out->size();
    if (WriteComponent(s, child_node, out) && result != nullptr) {
      exact.emplace_back(from, out->size());
      result->exact.insert(s);
    }
  };
  *out += node->begin;
  for (const CItem& item : node->items) {
    if (item.node != nullptr) {
      flush();
      auto it = std::find(children.begin(), children.end(), item.paired);
      auto pair = it == children.end() ? paired_.end() : paired_.find(*it);
      if (pair == paired_.end() || pair->second.item != &item || children_written.count(*it)) {
        continue;  // removed
      }
      children_written.insert(*it);
      write_child(*it, item.node.get());
      continue;
    }
    if (!item.paired && names.count(item.name) == 0) {
      *out += item.bytes;  // a line libical left out stays while nothing of its name replaces it
      continue;
    }
    if (found.count(&item) != 0) {
      *out += item.bytes;
      for (size_t i = 0; i < properties.size(); ++i) {
        if (line_of[i] == &item) written[i] = true;
      }
      continue;
    }
    // The property was removed or changed (or a line libical left out is now given a value): the
    // new ones of its name take its place.
    for (size_t i = 0; i < properties.size(); ++i) {
      if (!written[i] && line_of[i] == nullptr && NameOf(properties[i]) == item.name) write_new(i);
    }
  }
  flush();
  for (icalcomponent* s : children) {
    if (children_written.count(s) != 0) continue;
    // A component moved here from another text (Adopt) keeps the lines it was read with.
    auto moved = paired_.find(s);
    const bool adopted =
        moved != paired_.end() && moved->second.item != nullptr && moved->second.node != node;
    write_child(s, adopted ? moved->second.item->node.get() : nullptr);
  }
  *out += node->end;
  if (result != nullptr) {
    size_t from = 0;
    for (const auto& span : exact) {
      result->checked.append(*out, from, span.first - from);
      from = span.second;
    }
    result->checked.append(*out, from, std::string::npos);
  }
  return false;
}

void CCalendarText::AppendOriginal(const CNode* node, std::string* out) {
  *out += node->begin;
  for (const CItem& item : node->items) {
    if (item.node != nullptr) {
      AppendOriginal(item.node.get(), out);
    } else {
      *out += item.bytes;
    }
  }
  *out += node->end;
}

std::string KindName(icalcomponent* c) {
  const char* name = icalcomponent_kind_to_string(icalcomponent_isa(c));
  return name != nullptr ? name : "unknown component";
}

std::string QuotedText(const char* text, size_t limit) {
  if (text == nullptr) return "";
  const std::string whole = text;
  if (whole.size() <= limit) return whole;
  size_t cut = limit;
  // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
  return whole.substr(0, cut) + "... (" + std::to_string(whole.size()) + " bytes)";
}

std::string EscapedBytes(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

bool SameCalendar(icalcomponent* a, icalcomponent* b,
                  const std::set<const icalcomponent*>& left_out) {
  return Canonical(a) == Canonical(b, left_out);
}

}  // namespace ical_driver
