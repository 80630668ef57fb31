// What the HTML helpers' files share (html.h is their interface): printing, white space, the
// escaping table and walk, and the text conversion that the template filler also runs.
#pragma once

#include <string>
#include <string_view>

namespace html_internal {

// Writes text to standard output as it is.
void Print(std::string_view text);

inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What each byte becomes in HtmlEscape: null for itself, "" to drop it. The NUL is marked too,
// as the end of the walk.
const char* const* EscapeTable();
// Appends source escaped as HtmlEscape does.
void AppendEscaped(const char* source, std::string* out);
// Appends text converted as TextToHtml does.
void AppendTextHtml(const char* text, bool lineBreaks, std::string* out);

}  // namespace html_internal
