#include "core/chunk/KvFiles.h"

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// One element of a name in natural order: a run of digits, or one mapped character.
// Characters that sort at or below '0' come before every number, the rest after it;
// no mapped character lies in '1'..'9', so this matches a character-wise walk that
// compares a digit against the character facing it.
struct NameToken
{
    int group = 0; // 0 low character, 1 number, 2 high character
    int ch = 0;
    std::string_view digits; // leading zeros stripped
    std::size_t runLength = 0;
};

class NameTokens
{
public:
    explicit NameTokens(std::string_view s) : text(s) {}

    bool next(NameToken& t)
    {
        if (pos >= text.size()) return false;
        if (isDigit(text[pos]))
        {
            std::size_t end = pos;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            std::size_t first = pos;
            while (first + 1 < end && text[first] == '0')
                ++first;
            t.group = 1;
            t.digits = text.substr(first, end - first);
            t.runLength = end - pos;
            pos = end;
            return true;
        }
        char c = text[pos] == '_' ? '0' : lowerAscii(text[pos]);
        ++pos;
        t.ch = static_cast<signed char>(c);
        t.group = t.ch <= '0' ? 0 : 2;
        return true;
    }

private:
    std::string_view text;
    std::size_t pos = 0;
};

// Runs of any length compare by value without converting them to an integer.
int compareNumbers(const NameToken& a, const NameToken& b)
{
    if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size() ? -1 : 1;
    if (int c = a.digits.compare(b.digits); c != 0) return c < 0 ? -1 : 1;
    if (a.runLength != b.runLength) return a.runLength < b.runLength ? -1 : 1;
    return 0;
}

int compareTokens(const NameToken& a, const NameToken& b)
{
    if (a.group != b.group) return a.group < b.group ? -1 : 1;
    if (a.group == 1) return compareNumbers(a, b);
    return a.ch == b.ch ? 0 : (a.ch < b.ch ? -1 : 1);
}
} // namespace

bool naturalLess(std::string_view a, std::string_view b)
{
    NameTokens ta(a), tb(b);
    NameToken x, y;
    for (;;)
    {
        bool hasA = ta.next(x);
        bool hasB = tb.next(y);
        if (!hasA || !hasB)
        {
            if (hasA != hasB) return !hasA;
            break;
        }
        if (int c = compareTokens(x, y); c != 0) return c < 0;
    }
    return a < b;
}
