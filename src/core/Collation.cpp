#include "core/Collation.h"

#include <QString>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vx {

namespace {

struct CollatorDeleter
{
    void operator()(UCollator* c) const { ucol_close(c); }
};

UCollator* collator()
{
    // One collator for the process; ICU collators are safe to use from one thread at a time, and the
    // program sorts on its one UI thread.
    static std::unique_ptr<UCollator, CollatorDeleter> c([] {
        // Runs once, at the first call of collator(); a failed open stays null for the life of the
        // process, and both callers then work on bytes.
        UErrorCode err = U_ZERO_ERROR;
        UCollator* col = ucol_open("zh_CN", &err);
        return U_SUCCESS(err) ? col : nullptr;
    }());
    return c.get();
}

// A byte that does not start a UTF-8 character stands for itself, after every character.
constexpr UChar32 NotUtf8 = 0x110000;
// Most Chinese characters (U+4000 to U+9FFF, UTF-8 lead bytes E4 to E9): no letter case, no lookup.
constexpr UChar32 CaselessFirst = 0x4000;
constexpr UChar32 CaselessLast = 0x9fff;

// The character at `i` of `s`, moving `i` past it.
inline UChar32 nextChar(const char* s, size_t& i, size_t n)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int32_t j = int32_t(i);
    UChar32 c = 0;
    // U8_NEXT may step over several bytes of a broken sequence, so on an error j is dropped and
    // just one byte is taken; a stray FF becomes 0x1100FF, above the last code point 0x10FFFF.
    U8_NEXT(s, j, int32_t(std::min<size_t>(n, INT32_MAX)), c);
    if (c < 0) {
        ++i;
        return NotUtf8 + b;
    }
    i = size_t(j);
    return c;
}

inline UChar32 fold(UChar32 c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    if (c >= NotUtf8 || (c >= CaselessFirst && c <= CaselessLast))
        return c;
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

inline unsigned char lowerAscii(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Appends one folded character: its UTF-8 bytes, or the lone byte it stood for.
inline void appendFolded(UChar32 c, std::string& out)
{
    if (c >= NotUtf8) {
        out.push_back(char(c - NotUtf8));
        return;
    }
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, c);
    out.append(buf, size_t(len));
}

} // namespace

int foldCompare(std::string_view a, std::string_view b)
{
    const char* pa = a.data();
    const char* pb = b.data();
    const size_t na = a.size(), nb = b.size();
    size_t i = 0, j = 0;
    while (i < na && j < nb) {
        const auto x = static_cast<unsigned char>(pa[i]);
        const auto y = static_cast<unsigned char>(pb[j]);
        if ((x | y) < 0x80) { // the common case: both plain ASCII
            const unsigned char lx = lowerAscii(x), ly = lowerAscii(y);
            if (lx != ly)
                return lx < ly ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const UChar32 ra = nextChar(pa, i, na);
        const UChar32 rb = nextChar(pb, j, nb);
        if (ra == rb) // the same character folds the same: no lookup
            continue;
        const UChar32 ca = fold(ra), cb = fold(rb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // At least one text is used up: one with characters left sorts after, so "ab" against "abc"
    // gives 0 - 1 = -1, and two finished texts give 0.
    return int(i < na) - int(j < nb);
}

void foldText(std::string_view text, std::string& out)
{
    const char* p = text.data();
    const size_t n = text.size();
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < 0x80) {
            out.push_back(char(lowerAscii(b)));
            ++i;
            continue;
        }
        // Lead bytes E4 to E9 with two continuation bytes cover U+4000 to U+9FFF, the range fold()
        // leaves alone; a truncated or broken sequence falls through to nextChar().
        if (b >= 0xe4 && b <= 0xe9 && n - i >= 3 && (p[i + 1] & 0xc0) == 0x80 && (p[i + 2] & 0xc0) == 0x80) {
            out.append(p + i, 3); // a Chinese character stays as it is
            i += 3;
            continue;
        }
        appendFolded(fold(nextChar(p, i, n)), out);
    }
}

// Splits the pattern at each unescaped "%", so there is always at least one segment; "a%_B" gives
// the literal "a", then a wildcard followed by the literal "b".
FoldPattern::FoldPattern(std::string_view pattern, int escape) : m_escape(escape)
{
    m_segments.emplace_back();
    const char* p = pattern.data();
    const size_t n = pattern.size();
    size_t i = 0;
    bool escaped = false;
    const auto literal = [this](UChar32 c) {
        auto& pieces = m_segments.back().pieces;
        if (pieces.empty() || pieces.back().anyChar)
            pieces.push_back({false, {}});
        appendFolded(fold(c), pieces.back().text);
    };
    while (i < n) {
        const UChar32 c = nextChar(p, i, n);
        if (escaped) {
            literal(c);
            escaped = false;
        } else if (escape >= 0 && c == escape) {
            escaped = true;
        } else if (c == '%') {
            m_segments.emplace_back();
        } else if (c == '_') {
            m_segments.back().pieces.push_back({true, {}});
        } else {
            literal(c);
        }
    }
    m_never = escaped;
}

// Returns the byte position after the segment when it matches exactly at `at`, otherwise npos.
// `at` must not exceed the text size, or the unsigned subtraction below would wrap.
size_t FoldPattern::matchAt(const Segment& s, std::string_view text, size_t at) const
{
    for (const Piece& piece : s.pieces) {
        if (piece.anyChar) {
            if (at >= text.size())
                return std::string_view::npos;
            nextChar(text.data(), at, text.size());
        } else {
            if (text.size() - at < piece.text.size() ||
                std::memcmp(text.data() + at, piece.text.data(), piece.text.size()) != 0)
                return std::string_view::npos;
            at += piece.text.size();
        }
    }
    return at;
}

bool FoldPattern::matches(std::string_view text) const
{
    constexpr size_t none = std::string_view::npos;
    if (m_never)
        return false;
    // The buffer is shared by all calls on this object, so one pattern must not be matched from
    // two threads at once.
    m_folded.clear();
    foldText(text, m_folded);
    const std::string_view t(m_folded);
    const size_t last = m_segments.size() - 1;
    // The first segment is anchored to the start of the text; when the pattern begins with "%" it
    // is empty and matches at 0.
    size_t pos = matchAt(m_segments[0], t, 0);
    if (pos == none)
        return false;
    if (last == 0)
        return pos == t.size();
    // Between two "%", the leftmost match leaves the most room for the rest: every stretch matches a
    // fixed number of characters.
    for (size_t k = 1; k < last; ++k) {
        const Segment& s = m_segments[k];
        if (s.pieces.empty())
            continue;
        if (s.plain()) {
            const size_t at = t.find(s.pieces[0].text, pos);
            if (at == none)
                return false;
            pos = at + s.pieces[0].text.size();
            continue;
        }
        size_t end = none;
        for (size_t at = pos; at <= t.size();) {
            // A leading literal lets find() jump to the next candidate; a leading wildcard has to
            // try each character in turn.
            if (!s.pieces[0].anyChar) {
                at = t.find(s.pieces[0].text, at);
                if (at == none)
                    return false;
            }
            end = matchAt(s, t, at);
            if (end != none || at == t.size())
                break;
            // Steps over a whole character, so that "_" does not start in the middle of a UTF-8
            // sequence.
            nextChar(t.data(), at, t.size());
        }
        if (end == none)
            return false;
        pos = end;
    }
    // The stretch after the last "%" ends the text.
    const Segment& s = m_segments[last];
    if (s.pieces.empty())
        return true;
    if (s.plain()) {
        const std::string& lit = s.pieces[0].text;
        // The length test keeps the ending from reusing bytes already matched: "a%a" against "a"
        // has pos 1 and 0 bytes left, so it fails although the text ends with "a".
        return t.size() - pos >= lit.size() && t.ends_with(lit);
    }
    for (size_t at = pos; at <= t.size();) {
        // A match that stops short of the end of the text does not count, and the search moves on.
        if (matchAt(s, t, at) == t.size())
            return true;
        if (at == t.size())
            break;
        nextChar(t.data(), at, t.size());
    }
    return false;
}

std::vector<quint32> collationRanks(const std::vector<std::string_view>& texts)
{
    // Sort keys are laid out in one buffer; each item carries its first 8 key bytes as a number, so most
    // comparisons never touch the buffer.
    struct Item
    {
        quint64 prefix;
        quint32 offset;
        quint32 length;
        quint32 text;
    };
    UCollator* col = collator();
    std::string keys;
    std::vector<Item> items(texts.size());
    std::vector<uint8_t> buf(256);
    // Each text is converted into the same UTF-16 buffer (a UTF-8 text never needs more UTF-16 units than
    // it has bytes), rather than into a string of its own.
    std::vector<UChar> utf16(256);
    for (quint32 i = 0; i < texts.size(); ++i) {
        int32_t len = 0;
        if (col) {
            const std::string_view t = texts[i];
            if (utf16.size() < t.size())
                utf16.resize(t.size());
            int32_t units = 0;
            UErrorCode err = U_ZERO_ERROR;
            // Bytes that are not UTF-8 become U+FFFD, as they show.
            u_strFromUTF8WithSub(utf16.data(), int32_t(utf16.size()), &units, t.data(), int32_t(t.size()),
                                 0xFFFD, nullptr, &err);
            if (U_FAILURE(err))
                units = 0;
            len = ucol_getSortKey(col, utf16.data(), units, buf.data(), int32_t(buf.size()));
            if (len > int32_t(buf.size())) {
                buf.resize(size_t(len));
                len = ucol_getSortKey(col, utf16.data(), units, buf.data(), int32_t(buf.size()));
            }
        } else { // no collator: fall back to byte order
            len = int32_t(std::min<size_t>(texts[i].size(), buf.size()));
            std::memcpy(buf.data(), texts[i].data(), size_t(len));
        }
        quint64 prefix = 0;
        for (int b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < len ? buf[size_t(b)] : 0);
        items[i] = {prefix, quint32(keys.size()), quint32(len), i};
        keys.append(reinterpret_cast<const char*>(buf.data()), size_t(len));
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c = std::string_view(keys.data() + a.offset, a.length)
                          .compare(std::string_view(keys.data() + b.offset, b.length));
        if (c != 0)
            return c < 0;
        return texts[a.text] < texts[b.text];
    });
    std::vector<quint32> rank(texts.size());
    for (quint32 i = 0; i < items.size(); ++i)
        rank[items[i].text] = i;
    return rank;
}

int collateCompare(std::string_view a, std::string_view b)
{
    UCollator* col = collator();
    if (!col)
        return a.compare(b);
    UErrorCode err = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(col, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &err);
    if (U_FAILURE(err))
        return a.compare(b);
    // Texts that collate equal may still differ, so bytes decide as in collationRanks(), and 0
    // comes back only for identical texts.
    if (r == UCOL_EQUAL)
        return a.compare(b);
    return r == UCOL_LESS ? -1 : 1;
}

} // namespace vx
