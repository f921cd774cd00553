/*
 * Builds the XML bodies of the driver's PROPFIND and REPORT requests as libxml2 trees, and reads
 * the server's multistatus answers back into CMultistatus. Elements are matched by namespace URI
 * and local name, never by prefix, so ns0:href and an href in the default DAV: namespace read
 * alike. ParseMultistatus walks each response and takes properties only from propstat blocks whose
 * status is 2xx, which ReadProps unpacks. The body builders share CBuilder, which declares the D,
 * C and CS prefixes on the root and serialises the tree as UTF-8.
 */
#include "drivers/caldav/dav_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace caldav_driver {
namespace {

constexpr char kDav[] = "DAV:";
constexpr char kCalDav[] = "urn:ietf:params:xml:ns:caldav";
// The namespace of getctag, a collection property outside WebDAV and CalDAV.
constexpr char kCalServer[] = "http://calendarserver.org/ns/";

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// Null-safe. An element with no namespace never matches, so an answer without xmlns declarations
// is not understood.
bool Is(const xmlNode* node, const char* ns, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// xmlNodeGetContent joins the text of every descendant. A null result becomes the empty string.
std::string Text(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "HTTP/1.1 404 Not Found" -> 404.
int StatusCode(const std::string& line) {
  const size_t space = line.find(' ');
  // A line without a space, or one whose code does not start with a digit, gives 0, which callers
  // treat as no status.
  return space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
}

// Each recognised property overwrites its field, so a later 2xx propstat of the same response wins
// over an earlier one.
void ReadProps(const xmlNode* prop, CDavResponse* out) {
  for (const xmlNode* p = prop->children; p != nullptr; p = p->next) {
    if (Is(p, kDav, "getetag")) {
      out->etag = Trimmed(Text(p));
    } else if (Is(p, kCalDav, "calendar-data")) {
      out->has_data = true;
      // The calendar data is kept untrimmed, byte for byte as the server sent it.
      out->data = Text(p);
    } else if (Is(p, kDav, "sync-token")) {
      out->sync_token = Trimmed(Text(p));
    } else if (Is(p, kCalServer, "getctag")) {
      out->ctag = Trimmed(Text(p));
    } else if (Is(p, kDav, "resourcetype")) {
      for (const xmlNode* t = p->children; t != nullptr; t = t->next) {
        if (Is(t, kDav, "collection")) out->is_collection = true;
        if (Is(t, kCalDav, "calendar")) out->is_calendar = true;
      }
    } else if (Is(p, kCalDav, "supported-calendar-component-set")) {
      bool any = false;
      bool vevent = false;
      for (const xmlNode* t = p->children; t != nullptr; t = t->next) {
        if (!Is(t, kCalDav, "comp")) continue;
        any = true;
        xmlChar* name = xmlGetProp(t, X("name"));
        if (name != nullptr && xmlStrcasecmp(name, X("VEVENT")) == 0) vevent = true;
        xmlFree(name);
      }
      // No comp element at all means no restriction, so the result is true. Comps without VEVENT,
      // such as only VTODO, give false.
      out->supports_vevent = !any || vevent;
    }
  }
}

// unique_ptr never calls its deleter on null, so a failed parse needs no special case.
struct CDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, CDocFree>;

// A new document with a root element in `ns` (prefix) and the DAV: namespace declared.
struct CBuilder {
  DocPtr doc{xmlNewDoc(X("1.0"))};
  xmlNode* root = nullptr;
  xmlNs* dav = nullptr;
  xmlNs* cal = nullptr;
  xmlNs* cs = nullptr;

  // Every root declares all three prefixes, D, C and CS. calendar-query and calendar-multiget put
  // the root in C:, while propfind and sync-collection put it in D:.
  CBuilder(const char* root_name, bool caldav_root) {
    root = xmlNewNode(nullptr, X(root_name));
    xmlDocSetRootElement(doc.get(), root);
    dav = xmlNewNs(root, X(kDav), X("D"));
    cal = xmlNewNs(root, X(kCalDav), X("C"));
    cs = xmlNewNs(root, X(kCalServer), X("CS"));
    xmlSetNs(root, caldav_root ? cal : dav);
  }
  std::string Text() const {
    xmlChar* bytes = nullptr;
    int size = 0;
    // Writes the XML declaration and the tree. size is the byte count, so the string keeps the
    // exact length.
    xmlDocDumpMemoryEnc(doc.get(), &bytes, &size, "UTF-8");
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    xmlFree(bytes);
    return text;
  }
};

// Both REPORTs that carry data ask for the same two properties, the ETag and the calendar-data.
void AddEtagAndData(CBuilder* b) {
  xmlNode* prop = xmlNewChild(b->root, b->dav, X("prop"), nullptr);
  xmlNewChild(prop, b->dav, X("getetag"), nullptr);
  xmlNewChild(prop, b->cal, X("calendar-data"), nullptr);
}

}  // namespace

bool ParseMultistatus(const std::string& body, CMultistatus* out, std::string* error) {
  *out = CMultistatus();
  DocPtr doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "answer.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
  const xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc.get()) : nullptr;
  // A null document, an HTML page, or a root outside DAV: all end here.
  if (!Is(root, kDav, "multistatus")) {
    *error = "the server's answer is not a WebDAV multistatus";
    return false;
  }
  for (const xmlNode* r = root->children; r != nullptr; r = r->next) {
    // The top-level token of a sync-collection answer sits beside the responses, not inside one.
    if (Is(r, kDav, "sync-token")) out->sync_token = Trimmed(Text(r));
    if (!Is(r, kDav, "response")) continue;
    CDavResponse response;
    for (const xmlNode* c = r->children; c != nullptr; c = c->next) {
      if (Is(c, kDav, "href")) {
        response.href = Trimmed(Text(c));
      } else if (Is(c, kDav, "status")) {
        // A status directly in the response, such as 404 for a resource removed since the token,
        // takes precedence over any propstat status.
        response.status = StatusCode(Trimmed(Text(c)));
      } else if (Is(c, kDav, "propstat")) {
        int status = 0;
        const xmlNode* prop = nullptr;
        for (const xmlNode* p = c->children; p != nullptr; p = p->next) {
          if (Is(p, kDav, "status")) status = StatusCode(Trimmed(Text(p)));
          if (Is(p, kDav, "prop")) prop = p;
        }
        // A propstat for properties the server lacks, such as 404, is ignored. A 2xx one supplies
        // the response's status only when the response had none of its own.
        if (status / 100 == 2 && prop != nullptr) {
          ReadProps(prop, &response);
          if (response.status == 0) response.status = status;
        }
      }
    }
    // A response without an href cannot be matched to a resource and is dropped.
    if (response.href.empty()) continue;
    out->responses.push_back(std::move(response));
  }
  return true;
}

std::string CollectionPropfindBody() {
  CBuilder b("propfind", false);
  xmlNode* prop = xmlNewChild(b.root, b.dav, X("prop"), nullptr);
  xmlNewChild(prop, b.dav, X("resourcetype"), nullptr);
  xmlNewChild(prop, b.dav, X("sync-token"), nullptr);
  xmlNewChild(prop, b.cs, X("getctag"), nullptr);
  xmlNewChild(prop, b.cal, X("supported-calendar-component-set"), nullptr);
  return b.Text();
}

std::string CalendarQueryBody(const std::string& start_utc) {
  CBuilder b("calendar-query", true);
  AddEtagAndData(&b);
  xmlNode* filter = xmlNewChild(b.root, b.cal, X("filter"), nullptr);
  xmlNode* vcalendar = xmlNewChild(filter, b.cal, X("comp-filter"), nullptr);
  xmlNewProp(vcalendar, X("name"), X("VCALENDAR"));
  xmlNode* vevent = xmlNewChild(vcalendar, b.cal, X("comp-filter"), nullptr);
  xmlNewProp(vevent, X("name"), X("VEVENT"));
  // An empty start leaves out the time-range, so every VEVENT resource is asked for.
  if (!start_utc.empty()) {
    xmlNode* range = xmlNewChild(vevent, b.cal, X("time-range"), nullptr);
    xmlNewProp(range, X("start"), X(start_utc.c_str()));
  }
  return b.Text();
}

std::string SyncCollectionBody(const std::string& token) {
  CBuilder b("sync-collection", false);
  // xmlNewTextChild escapes the token as text. An empty token asks the server for the whole
  // collection.
  xmlNewTextChild(b.root, b.dav, X("sync-token"), X(token.c_str()));
  // Level 1 covers only the collection's direct members.
  xmlNewChild(b.root, b.dav, X("sync-level"), X("1"));
  xmlNode* prop = xmlNewChild(b.root, b.dav, X("prop"), nullptr);
  xmlNewChild(prop, b.dav, X("getetag"), nullptr);
  return b.Text();
}

std::string MultigetBody(const std::vector<std::string>& hrefs) {
  CBuilder b("calendar-multiget", true);
  AddEtagAndData(&b);
  // Each href goes in as escaped text, one element per resource, in the given order.
  for (const std::string& href : hrefs) xmlNewTextChild(b.root, b.dav, X("href"), X(href.c_str()));
  return b.Text();
}

std::string DecodeHref(const std::string& href) {
  std::string out;
  for (size_t i = 0; i < href.size(); ++i) {
    // Two characters must follow the %. A % near the end or before non-hex characters is copied
    // literally: "a%2" stays "a%2".
    if (href[i] == '%' && i + 2 < href.size() &&
        std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
      // Two hex digits become one byte: "a%20b" gives "a b".
      out += static_cast<char>(std::strtol(href.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += href[i];
    }
  }
  return out;
}

}  // namespace caldav_driver
