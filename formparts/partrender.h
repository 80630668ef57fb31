// Small pieces that several kinds share when they write and read their HTML: escaping into a
// new string, a size-2 text, and the attributes every control tag carries. A stored tag's name is
// tested with platform::StartsWithAsciiNoCase.
#pragma once

#include <string>
#include <string_view>

class CQ8Data;
class CQ8String;
class CQYHioFormParts;

namespace partrender {

// HtmlEscape into a new string.
std::string Escaped(const char* text);
// "<FONT size=\"2\">" text "</FONT>".
void AppendSmallText(std::string_view text, std::string* html);
// Sets member from the attribute when the tag's attribute text carries it; otherwise empties it
// (emptyWhenAbsent) or leaves it. The member's code, or kHtmlNoMemory.
int TakeAttr(const char* attrs, const char* attr, CQ8String* member, bool emptyWhenAbsent);
// The settings every control tag carries: a non-empty "name" makes the part named (an empty or
// missing one unnamed), and without the word "readonly" (exact lower case) the part is editable.
// 0, or kHtmlNoMemory.
int TakeNameAndReadOnly(CQYHioFormParts* part, const char* attrs);

// Whether two paths ('\' or '/' separated) name the same place, by what they resolve to.
bool SamePath(const std::string& a, const std::string& b);
// Whether path lies inside dir (dir itself not counted), by what they resolve to.
bool IsInside(const std::string& path, const std::string& dir);

}  // namespace partrender
