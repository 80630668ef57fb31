// CGI helpers: the script name and the "cid" cookie from the environment, URL decoding and
// encoding, token splitting, and the trimming of text values read from the database.
//
// Every copy of an outside value (environment, cookie) goes into a std::string, so no value is
// cut or refused for its length. The cookie values are owned by the vector they are returned
// in; nothing needs freeing by hand.
#pragma once

#include <string>
#include <vector>

// Result of the cookie readers when memory runs out.
constexpr int kCgiNoMemory = -1;

// *out = the environment variable "SCRIPT_NAME", or "" when it is unset. A null out is ignored.
void GetScriptName(std::string* out);

// Removes trailing blanks, CR and LF. When what remains is nothing but full-width blanks
// (Shift_JIS 0x81 0x40), the text becomes empty; a full-width blank after other text stays.
// A null text is ignored.
void TrimTrailingBlanks(std::string* text);

// Moves the text before the first delimiter into *out and leaves the text after it in *text;
// true. Without a delimiter the whole text moves to *out, *text becomes "" and the result is
// false. Null arguments give false and change nothing.
bool SplitToken(std::string* out, std::string* text, char delimiter);

// Decodes in place: '+' becomes a blank, '%' and two hexadecimal digits (either case) become
// that byte; any other byte, including a '%' not followed by two hexadecimal digits, stays as it
// is. A null text is ignored.
void UrlDecode(std::string* text);

// *out = text with ASCII letters and digits kept, a blank as '+' and every other byte as '%' and
// two upper-case hexadecimal digits. False (and *out empty) when out is null or memory runs out.
bool UrlEncode(const std::string& text, std::string* out);

// The values of the cookies named "cid" in header order, taken as they stand (not URL-decoded):
// their number, 0 when there is none or no "HTTP_COOKIE", kCgiNoMemory when memory runs out.
// Only " cid" after the header's start or a "; " matches, as browsers separate cookies. A null
// values gives 0.
int GetCookieValues(std::vector<std::string>* values);

// *out = the value of the first "cid" cookie; 1 when it is not empty, else 0. 0 without such a
// cookie (out untouched), kCgiNoMemory when memory runs out. A null out gives 0.
int GetCookieCid(std::string* out);
