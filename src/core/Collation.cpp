#include "core/Collation.h"

#include <QString>

#include <unicode/ucol.h>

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
        UErrorCode err = U_ZERO_ERROR;
        UCollator* col = ucol_open("zh_CN", &err);
        return U_SUCCESS(err) ? col : nullptr;
    }());
    return c.get();
}

} // namespace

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
    QString utf16;
    for (quint32 i = 0; i < texts.size(); ++i) {
        utf16 = QString::fromUtf8(texts[i].data(), qsizetype(texts[i].size()));
        int32_t len = 0;
        if (col) {
            len = ucol_getSortKey(col, reinterpret_cast<const UChar*>(utf16.utf16()), int32_t(utf16.size()),
                                  buf.data(), int32_t(buf.size()));
            if (len > int32_t(buf.size())) {
                buf.resize(size_t(len));
                len = ucol_getSortKey(col, reinterpret_cast<const UChar*>(utf16.utf16()),
                                      int32_t(utf16.size()), buf.data(), int32_t(buf.size()));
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
    if (r == UCOL_EQUAL)
        return a.compare(b);
    return r == UCOL_LESS ? -1 : 1;
}

} // namespace vx
