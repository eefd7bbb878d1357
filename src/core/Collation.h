#pragma once
// Chinese (pinyin) ordering of texts, as a Chinese user expects a sorted list to read, and the one
// comparison that ignores letter case in every script, as Jet compares text.

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// For each UTF-8 text, its rank in zh_CN collation order (0-based; texts that collate equal are ordered
// by their bytes, so every distinct text gets its own rank).
std::vector<quint32> collationRanks(const std::vector<std::string_view>& texts);

// Compares two texts in the same order; <0, 0, >0.
int collateCompare(std::string_view a, std::string_view b);

// Letter case ignored for every script: each character is replaced by its Unicode simple case folding
// (ICU), so "Äsa" equals "äsa", "ＡＢ" equals "ａｂ" and "ÉCOLE" equals "école". Accents and widths still
// count. One character folds to one character, so LIKE's "_" stays one character of what was typed.
// Bytes that are not UTF-8 compare as themselves, after every character.

// <0, 0, >0 over the folded characters: equal exactly when the texts differ only in letter case.
int foldCompare(std::string_view a, std::string_view b);
// Appends the folded form of `text` to `out`.
void foldText(std::string_view text, std::string& out);

// A LIKE pattern ("%" any run of characters, "_" one character, `escape` making the next one plain),
// matched with letter case ignored as foldCompare() ignores it.
class FoldPattern
{
public:
    // `escape` is the code point of the escape character, or -1 for none.
    explicit FoldPattern(std::string_view pattern, int escape = -1);
    bool matches(std::string_view text) const;
    int escape() const { return m_escape; }

private:
    // A stretch between two "%": literal folded bytes and single-character wildcards, in order.
    struct Piece
    {
        bool anyChar = false;
        std::string text;
    };
    struct Segment
    {
        std::vector<Piece> pieces;
        bool plain() const { return pieces.size() == 1 && !pieces[0].anyChar; }
    };
    size_t matchAt(const Segment& s, std::string_view text, size_t at) const;

    std::vector<Segment> m_segments; // separated by "%"
    bool m_never = false;            // an escape at the very end: SQLite matches nothing then
    int m_escape = -1;
    mutable std::string m_folded; // the folded text being matched, kept to reuse its memory
};

} // namespace vx
