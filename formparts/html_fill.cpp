// The template filler: listed values put into an HTML template's tags and "$name$" tokens.
#include <cstring>
#include <new>
#include <string_view>

#include "core/sjis.h"
#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "formparts/html_internal.h"
#include "platform/ascii.h"

using html_internal::IsWhite;
using platform::StartsWithAsciiNoCase;

namespace {

// Puts listed values into a template one tag or token at a time, with the caller's position moving
// along the page. The tag handlers run through FillTag, which cuts out the tag at the position,
// finds the list entry its NAME refers to, and lets a small function build the replacement. Those
// functions rebuild the tag's text with ReplaceTagAttribute, SetWord or FillRadioChecked, or put
// the value after the tag. FillToken does the same work for "$name$" without FillTag. The page
// itself is not changed, while the list carries the radio button count from one call to the next.
struct Tag {
  std::string text;  // from '<' to '>'
  size_t end = 0;    // position after the '>'
};

// The end found by FindTagEnd, which is given the text after the '<', becomes an offset in page:
// for "<BR>x" at 0 the '>' is at 3, so end is 4 and text is "<BR>".
bool TagAt(const std::string& page, size_t pos, Tag* tag) {
  if (pos >= page.size() || page[pos] != '<') return false;
  const char* gt = FindTagEnd(page.c_str() + pos + 1);
  if (gt == nullptr) return false;
  tag->end = static_cast<size_t>(gt - page.c_str()) + 1;
  tag->text.assign(page, pos, tag->end - pos);
  return true;
}

// Whether the tag is named name ("<INPUT ...").
bool TagNamed(const std::string& tag, std::string_view name) {
  std::string_view t(tag);
  t.remove_prefix(1);
  // The byte after the name must end it, so "<INPUTX>" is not taken for INPUT; the size test comes
  // first because that byte is read by index.
  return StartsWithAsciiNoCase(t, name) && t.size() > name.size() &&
         (IsWhite(t[name.size()]) || t[name.size()] == '>');
}

// Where attr (with its '=') starts in tag: after white space only; npos when absent.
size_t FindAttr(const std::string& tag, std::string_view attr) {
  // The search starts at 1 because the byte before each candidate is read.
  for (size_t at = 1; at + attr.size() <= tag.size(); ++at) {
    if (IsWhite(tag[at - 1]) && StartsWithAsciiNoCase(std::string_view(tag).substr(at), attr)) {
      return at;
    }
  }
  return std::string::npos;
}

// Where a bare word (CHECKED) stands in tag, after white space and before white space, '/' or
// '>'; npos when absent.
size_t FindWord(const std::string& tag, std::string_view word) {
  // Strictly less, unlike FindAttr, because the byte after the word is read too.
  for (size_t at = 1; at + word.size() < tag.size(); ++at) {
    char after = tag[at + word.size()];
    if (IsWhite(tag[at - 1]) && StartsWithAsciiNoCase(std::string_view(tag).substr(at), word) &&
        (IsWhite(after) || after == '>' || after == '/')) {
      return at;
    }
  }
  return std::string::npos;
}

void SetWord(const std::string& tag, std::string_view word, bool on, std::string* out) {
  *out = tag;
  size_t at = FindWord(tag, word);
  if (on && at == std::string::npos) {
    // The word goes before the last byte, which must be the closing '>': "<INPUT>" becomes "<INPUT
    // CHECKED>". The tag must not be empty.
    out->insert(out->size() - 1, std::string(" ").append(word));
  } else if (!on && at != std::string::npos) {
    out->erase(at - 1, word.size() + 1);  // with the white space before it
  }
}

// The listed position of name; -1 when it is not listed.
int Lookup(const FillList& list, const std::string& name) {
  // When a name is listed twice, the first entry wins.
  for (size_t k = 0; k < list.names.size(); ++k) {
    if (platform::SameAsciiNoCase(list.names[k], name)) return static_cast<int>(k);
  }
  return -1;
}

bool IsRaw(const FillList& list, int k) {
  if (list.raw.empty()) return true;
  // Once there is a flag list, an entry beyond its end counts as not raw and is escaped.
  return static_cast<size_t>(k) < list.raw.size() && list.raw[k];
}

// The listed entry the tag's NAME names: kFillReplaced with *k set, kFillNothing, kFillNoValue,
// kFillTooLong.
int ListedTag(const Tag& tag, const FillList& list, int* k) {
  std::string name;
  int rc = FindTagAttribute(tag.text, "NAME=", &name);
  if (rc != kFillReplaced) return rc;
  *k = Lookup(list, name);
  if (*k < 0) return kFillNothing;
  // The index comes from names, so it is checked against values before use. Fill functions rely on
  // this test when they dereference the value.
  if (static_cast<size_t>(*k) >= list.values.size() || !list.values[*k]) return kFillNoValue;
  return kFillReplaced;
}

std::string AttrValue(const FillList& list, int k) {
  if (IsRaw(list, k)) return *list.values[k];
  std::string escaped;
  // The escaping walk stops at the first NUL in the value, whereas a raw value is copied at its
  // full length.
  html_internal::AppendEscaped(list.values[k]->c_str(), &escaped);
  return escaped;
}

// The shared frame of the tag handlers: the tag at *pos, its listed entry, then fill.
template <class Fill>
int FillTag(const std::string& page, size_t* pos, FillList* list, std::string* replacement,
            std::string_view tagName, Fill fill) {
  if (pos == nullptr || list == nullptr || replacement == nullptr) return kFillNothing;
  try {
    Tag tag;
    if (!TagAt(page, *pos, &tag)) {
      // Away from a tag the position moves one byte, so a caller that loops makes progress; at the
      // end of the page it stays.
      if (*pos < page.size()) ++*pos;
      return kFillNothing;
    }
    int k = -1;
    int rc =
        tagName.empty() || TagNamed(tag.text, tagName) ? ListedTag(tag, *list, &k) : kFillNothing;
    // An unlisted tag is passed whole, so a '<' inside one of its quoted values is not tried as a
    // tag. Other results below leave the position alone unless the fill succeeds.
    if (rc == kFillNothing) *pos = tag.end;
    if (rc != kFillReplaced) return rc;
    rc = fill(tag, k, replacement);
    if (rc == kFillReplaced) *pos = tag.end;
    return rc;
  } catch (const std::bad_alloc&) {
    return kFillNoMemory;
  }
}

}  // namespace

int FindTagAttribute(const std::string& tag, const char* attr, std::string* value) {
  size_t at = FindAttr(tag, attr);
  if (at == std::string::npos) return kFillNothing;
  size_t v = at + std::strlen(attr);
  if (v < tag.size() && tag[v] == '"') ++v;
  // A blank ends the value even inside quotes: NAME="a b" reads as a. With no end mark the value
  // runs to the end of the tag.
  size_t end = tag.find_first_of(" \">", v);
  if (end == std::string::npos) end = tag.size();
  // The longest value accepted is kFillWorkArea - 1 bytes, which leaves room for a NUL.
  if (end - v >= kFillWorkArea) return kFillTooLong;
  value->assign(tag, v, end - v);
  return kFillReplaced;
}

int ReplaceTagAttribute(const std::string& tag, const char* attr, const std::string& value,
                        std::string* out) {
  // The new value is written in double quotes whatever the old one had: "<IMG SRC=a.gif>" with
  // b.gif becomes "<IMG SRC="b.gif">".
  std::string setting = std::string(attr).append("\"").append(value).append("\"");
  size_t at = FindAttr(tag, attr);
  if (at != std::string::npos) {
    size_t v = at + std::strlen(attr);
    size_t end;
    if (v < tag.size() && tag[v] == '"') {
      end = tag.find('"', v + 1);
      // A quote never closed gives up everything up to the last byte, so that the closing '>' is
      // kept.
      end = end == std::string::npos ? tag.size() - 1 : end + 1;
    } else {
      end = tag.find_first_of(" >", v);
      if (end == std::string::npos) end = tag.size();
    }
    *out = tag.substr(0, at) + setting + tag.substr(end);
  } else {
    size_t gt = tag.empty() ? 0 : tag.size() - 1;
    // White space already before the '>' serves as the separator, so no second blank is added.
    bool blank = gt > 0 && IsWhite(tag[gt - 1]);
    *out = tag.substr(0, gt) + (blank ? "" : " ") + setting + tag.substr(gt);
  }
  // *out already holds the oversized tag when kFillTooLong is returned, so the caller must go by
  // the code and not by *out.
  return out->size() >= kFillWorkArea ? kFillTooLong : kFillReplaced;
}

// The count lives in the list, so the buttons of a page must come in template order with the same
// list. With value 2, the first button of a group counts 1 and loses CHECKED, the second counts 2
// and gets it. Another name restarts the count, and so does coming back to an earlier group.
int FillRadioChecked(const std::string& tag, const std::string& value, FillList* list,
                     std::string* out) {
  std::string name;
  int rc = FindTagAttribute(tag, "NAME=", &name);
  if (rc == kFillTooLong) return rc;
  if (name != list->radio_group) {
    list->radio_group = name;
    list->radio_number = 0;
  }
  ++list->radio_number;
  SetWord(tag, "CHECKED", list->radio_number == ReadInt(value.c_str()), out);
  return kFillReplaced;
}

int FillFormAction(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  // The empty tag name lets FillTag accept a tag of any kind, so the NAME alone decides.
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    return ReplaceTagAttribute(tag.text, "ACTION=", AttrValue(*list, k), out);
  });
}

int FillInputValue(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "INPUT",
                 [&](const Tag& tag, int k, std::string* out) {
                   std::string type;
                   // A tag without TYPE leaves type empty and falls through to VALUE= below.
                   if (FindTagAttribute(tag.text, "TYPE=", &type) == kFillTooLong) {
                     return kFillTooLong;
                   }
                   // Radio and checkbox read the value as a number, so they take it unescaped;
                   // only the attribute cases go through AttrValue.
                   const std::string& value = *list->values[k];
                   if (platform::SameAsciiNoCase(type, "radio")) {
                     return FillRadioChecked(tag.text, value, list, out);
                   }
                   if (platform::SameAsciiNoCase(type, "checkbox")) {
                     SetWord(tag.text, "CHECKED", ReadInt(value.c_str()) == 1, out);
                     return kFillReplaced;
                   }
                   const char* attr = platform::SameAsciiNoCase(type, "image") ? "SRC=" : "VALUE=";
                   return ReplaceTagAttribute(tag.text, attr, AttrValue(*list, k), out);
                 });
}

int FillTextarea(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  // HTML drops one line feed right after a TEXTAREA start tag, so the added one is lost in place
  // of a line feed that begins the value. Text already in the template's area stays, after the
  // value.
  return FillTag(page, pos, list, replacement, "TEXTAREA",
                 [&](const Tag& tag, int k, std::string* out) {
                   *out = tag.text + "\n" + AttrValue(*list, k);
                   return kFillReplaced;
                 });
}

int FillRawAfterTag(const std::string& page, size_t* pos, FillList* list,
                    std::string* replacement) {
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    // The tag reaches standard output before the handler returns, while the value is only handed
    // back. The "%s" keeps a '%' in the tag from being read as a conversion.
    HtmlPrintf("%s", tag.text.c_str());
    *out = *list->values[k];
    return kFillReplaced;
  });
}

int FillImageSrc(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    return ReplaceTagAttribute(tag.text, "SRC=", AttrValue(*list, k), out);
  });
}

int FillToken(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  if (pos == nullptr || list == nullptr || replacement == nullptr) return kFillNothing;
  if (*pos >= page.size()) return kFillNothing;
  if (page[*pos] != '$') {
    ++*pos;
    return kFillNothing;
  }
  try {
    size_t close = page.find('$', *pos + 1);
    // A '$' without a partner is a failure here, not plain text, and the position stays on it.
    if (close == std::string::npos) return kFillTooLong;
    std::string name = page.substr(*pos + 1, close - *pos - 1);
    if (name.size() >= kFillWorkArea) return kFillTooLong;
    int k = Lookup(*list, name);
    if (k < 0) {
      // The '$' signs pair up: an unknown token is kept whole, so that its closing '$' is never
      // taken for the start of the next one.
      *pos = close + 1;
      return kFillNothing;
    }
    if (static_cast<size_t>(k) >= list->values.size() || !list->values[k]) return kFillNoValue;
    if (IsRaw(*list, k)) {
      *replacement = *list->values[k];
    } else {
      // AppendTextHtml adds to what is there, so an earlier replacement must be cleared first.
      replacement->clear();
      html_internal::AppendTextHtml(list->values[k]->c_str(), true, replacement);
    }
    *pos = close + 1;
    return kFillReplaced;
  } catch (const std::bad_alloc&) {
    // On both paths *pos moves only after the last allocation, so it still stands on the opening
    // '$' here.
    return kFillNoMemory;
  }
}
