// Result codes of the form parts: the calculation, bound and year checks of the number, date and
// calculated kinds, and the HTML helpers. The value codes (-200 to -206) are named in
// core/cq8string.h, the store codes and kQ8UnknownKey (-300, a key, parameter or tag a part does
// not know) in core/object/result_codes.h.
#pragma once

// Checks of the kinds.
constexpr int kFpDivideByZero = -5000001;    // a divisor of 0: a constant, or an operand's value
constexpr int kFpBoundsReversed = -5000002;  // the upper bound lies below the lower bound
constexpr int kFpOutOfBounds = -5000003;     // the value lies outside a set bound
constexpr int kFpOperandMissing = -5000005;  // an empty constant or a part id that reads 0
constexpr int kFpEmptySum = -5000006;        // a sum without parts
constexpr int kFpSelfReference = -5000007;   // an operand reaches the calculated part itself
constexpr int kFpYear4Length = -5000008;     // a four-digit year that is not 4 bytes
constexpr int kFpYear2Length = -5000009;     // a two-digit year that is not 2 bytes

// The HTML helpers.
constexpr int kHtmlOk = 0;
constexpr int kHtmlNoMemory = -10;      // GetAttrValue: memory ran out
constexpr int kHtmlNullArgument = -99;  // MakeNumberSelect: no name or no output

// The template filler's handlers.
constexpr int kFillNothing = 0;    // nothing to do here; the position moved past the tag
constexpr int kFillReplaced = 1;   // a replacement was made; the position moved past the stretch
constexpr int kFillNoValue = -99;  // a listed name has no value
constexpr int kFillNoMemory = -3;  // memory ran out
constexpr int kFillTooLong = -10;  // a value or attribute too long for the work area, or a token
                                   // without its closing '$'
