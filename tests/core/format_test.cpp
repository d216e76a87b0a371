// How messages show names that come from outside (archive members, link
// targets), and how a sentence that ends in a reason is ended.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/format.h"

namespace {

// Splits a shown name at its cut mark: false when it has none.
bool cut_parts(const std::string& shown, std::string& head, std::string& tail) {
    size_t at = shown.find("…");
    if (at == std::string::npos) return false;
    head = shown.substr(0, at);
    tail = shown.substr(at + std::string("…").size());
    return true;
}

// True when the text is made of `unit` repeated.
bool repeats(const std::string& text, const std::string& unit) {
    if (text.size() % unit.size() != 0) return false;
    for (size_t at = 0; at < text.size(); at += unit.size())
        if (text.compare(at, unit.size(), unit) != 0) return false;
    return true;
}

}  // namespace

TEST(EchoedName, ControlCharactersAndBrokenBytesAreEscaped) {
    struct Case { const char* what; std::string name, shown; };
    const Case cases[] = {
        {"plain and UTF-8 names stay", "textures/ä/日本語.dds", "textures/ä/日本語.dds"},
        {"line breaks and tabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"an escape sequence for the terminal", "x\x1b[2Jy", "x\\x1b[2Jy"},
        {"NUL-free C0 and DEL", std::string("\x01\x7f", 2), "\\x01\\x7f"},
        {"a C1 control (CSI) in UTF-8", "a\xc2\x9b" "31mb", "a\\u009b31mb"},
        {"a lone byte that is no UTF-8", "a\xff" "b", "a\\xffb"},
        {"an overlong form", "\xc0\x80", "\\xc0\\x80"},
        {"a character cut short at the end", "a\xe6\x97", "a\\xe6\\x97"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(echoed_name(c.name), c.shown) << c.what;
}

// A long name keeps its head and its tail (the file name) with whole
// characters and whole escapes on both sides of the cut.
TEST(EchoedName, LongNamesAreCutInTheMiddle) {
    auto repeated = [](const std::string& unit, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; i++) out += unit;
        return out;
    };
    struct Case { const char* what; std::string name, unit, end; };
    const Case cases[] = {
        {"a 32,767-byte member name", repeated("a", 32767 - 9) + "/file.dds", "a", "/file.dds"},
        {"three-byte characters", repeated("日", 30000), "日", ""},
        {"escapes", repeated("\x01", 20000), "\\x01", ""},
    };
    for (const Case& c : cases) {
        std::string shown = echoed_name(c.name), head, tail;
        EXPECT_LE(shown.size(), echoed_name_limit) << c.what;
        EXPECT_GE(shown.size(), echoed_name_limit - 8) << c.what;
        ASSERT_TRUE(cut_parts(shown, head, tail)) << c.what;
        ASSERT_TRUE(tail.ends_with(c.end)) << c.what << ": " << tail;
        EXPECT_TRUE(repeats(head, c.unit)) << c.what << ": " << head;
        EXPECT_TRUE(repeats(tail.substr(0, tail.size() - c.end.size()), c.unit)) << c.what << ": " << tail;
    }
    // Just at the limit nothing is cut.
    std::string at_limit(echoed_name_limit, 'b');
    EXPECT_EQ(echoed_name(at_limit), at_limit);
}

TEST(Sentence, EndsOnce) {
    EXPECT_EQ(sentence("Cannot unpack a: it is not whole"), "Cannot unpack a: it is not whole.");
    EXPECT_EQ(sentence("Cannot unpack a: cannot write a.part (No space left on device): is the disk full?"),
              "Cannot unpack a: cannot write a.part (No space left on device): is the disk full?");
    EXPECT_EQ(sentence("It is done."), "It is done.");
}
