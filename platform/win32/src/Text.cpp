/*
 * Converts between UTF-8 and wchar_t strings, treating each wide element as one code point.
 * WideToUtf8 encodes element by element through AppendUtf8. Utf8ToWide decodes lead and
 * continuation bytes by hand. Both directions put U+FFFD in place of anything that is not a
 * Unicode scalar value, so malformed input still yields output.
 */
#include "Text.h"

#include <cwchar>

namespace vsk::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A scalar value is at most 0x10FFFF and not a surrogate, so a lone 0xD800 from a wide string
// becomes U+FFFD.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The byte count follows the code point's range. For example, U+00E9 falls under 0x800 and gives
// 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string WideToUtf8(const wchar_t* text, size_t length) {
    std::string out;
    // This is only a lower bound, since every element yields at least one byte.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) AppendUtf8(out, static_cast<char32_t>(text[i]));
    return out;
}

std::string WideToUtf8(const wchar_t* text) { return WideToUtf8(text, std::wcslen(text)); }

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte sets the number of continuation bytes. A stray continuation byte (0x80 to
        // 0xBF) gets extra 0 and is rejected on the next line.
        size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask keeps only the payload bits of the lead byte: 0x1F for extra 1, 0x0F for 2 and
        // 0x07 for 3.
        char32_t c = extra == 0 ? lead : (lead & (0x3F >> extra));
        bool valid = lead < 0x80 || (extra > 0 && lead < 0xF8);
        size_t used = 1;
        for (size_t k = 0; valid && k < extra; ++k, ++used) {
            // A sequence cut off by the end of the text is invalid. The bytes read so far are
            // consumed and decoding resumes after them.
            if (i + used >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + used]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // A malformed sequence gives one U+FFFD. Only its lead and its valid continuation bytes
        // are consumed, so the offending byte is read again as a new lead: "\xC3A" gives U+FFFD,
        // then 'A'.
        out += static_cast<wchar_t>(valid && IsScalar(c) ? c : kReplacement);
        i += used;
    }
    return out;
}

}  // namespace vsk::win32
