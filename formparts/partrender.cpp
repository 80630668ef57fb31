/*
 * Helpers for writing escaped HTML, reading a control tag's attributes into a part, and comparing
 * paths. The attribute readers return GetAttrValue's nonzero code before they change anything.
 * Both path tests go through Resolved first, so spelling differences such as ".." don't count.
 */
#include "formparts/partrender.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/cq8string.h"
#include "core/object/cq8data.h"
#include "formparts/cqyhioformparts.h"
#include "formparts/html.h"
#include "platform/platform.h"

namespace partrender {

std::string Escaped(const char* text) {
  std::string out;
  HtmlEscape(text, &out);
  return out;
}

void AppendSmallText(std::string_view text, std::string* html) {
  *html += "<FONT size=\"2\">";
  *html += text;
  *html += "</FONT>";
}

int TakeAttr(const char* attrs, const char* attr, CQ8String* member, bool emptyWhenAbsent) {
  std::optional<std::string> value;
  if (int rc = GetAttrValue(attrs, attr, &value)) return rc;
  // A value that is present but empty still goes through Set; emptyWhenAbsent matters only without
  // one.
  if (value) return member->Set(value->c_str());
  if (emptyWhenAbsent) member->Clear();
  return 0;
}

int TakeNameAndReadOnly(CQYHioFormParts* part, const char* attrs) {
  std::optional<std::string> name;
  if (int rc = GetAttrValue(attrs, "name", &name)) return rc;
  part->set_named(name && !name->empty());
  // With the word present, the part keeps the read-only setting it already had.
  if (!std::strstr(attrs, "readonly")) part->set_read_only(false);
  return 0;
}

namespace {

std::filesystem::path Resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(platform::NativePath(path), ec);
  // If resolving fails, the path is only tidied as text, without following symbolic links.
  if (ec) resolved = std::filesystem::path(platform::NativePath(path)).lexically_normal();
  // "a/b/" and "a/b" are one place.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) { return Resolved(a) == Resolved(b); }

bool IsInside(const std::string& path, const std::string& dir) {
  const std::filesystem::path p = Resolved(path);
  const std::filesystem::path d = Resolved(dir);
  // Compares whole components: with dir "/a/b", "/a/b/c" leaves "c" over and is inside, while
  // "/a/bc" differs at "b".
  auto mismatch = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
  return mismatch.first == d.end() && mismatch.second != p.end();
}

}  // namespace partrender
