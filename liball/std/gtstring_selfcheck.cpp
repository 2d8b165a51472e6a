/*
 * Runs the string class through a fixed course of operations and writes the results as text into
 * one stream. gtstring_test calls the groups in an order that matters, because strings are handed
 * on: s17 is made from 17 and extended in conversions, and a passes from comparisons through
 * editing, characters and bytes_and_searches. In particular, characters writes into the text that
 * editing leaves behind. Since no result is judged, a changed line shows up only when someone
 * compares two runs.
 */
#include "liball/std/gtstring_selfcheck.h"

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

char __gtcharzero = '\0';

namespace {

using gts = gtstring<char>;
using gtw = gtstring<wchar_t>;

// The whole content, null characters included, as the protocol writes a string.
std::ostream& operator<<(std::ostream& out, const gts& s) { return out << s.str(); }

const char* const rus_heb = "rus=яшертыHello il=שלום!";
const wchar_t* const wide_rus_heb = L"i am a wchar pointer rus=яшертыHello il=שלום!";

// The wide text as the protocol shows it: one byte per character, its low byte.
std::string low_bytes(const gtw& w) { return gts().from_wc(w.c_str()).str(); }

void constructors(std::ostringstream& out) {
    out << "This is an ANSI run\n";
    out << "asdasddas ctor test"
        << ": " << gts("asdasddas") << "\n";
    out << "nullpointer ctor test"
        << ": " << gts(static_cast<const char*>(nullptr)) << "\n";
    out << "pointer with size ctor test"
        << ": " << gts("i am a pointer", 5) << "\n";
    out << "ctor empty=" << gts() << "\n";
    out << "ctor abc string=" << gts("abc") << "\n";
    out << "ctor Ö char=" << gts("Ö") << "\n";
    out << "ctor char pointer=" << gts("i am a char pointer") << "\n";
    {
        std::unique_ptr<gts> heap(new gts("i am a gtstring pointer"));
        const gts s(heap->c_str());
        // The source is destroyed before s is printed, so the line comes out right only if s holds
        // its own copy of the text.
        heap.reset();
        out << "ctor gtstring pointer=" << s << "\n";
    }
    out << "ctor russian and hebrew literal(rus=яшертыHello il=שלום!)=" << gts(rus_heb) << "\n";
    out << "ctor russian and hebrew const string" << rus_heb << "=" << gts(rus_heb) << "\n";
    // The cast passes an int 0, so this exercises the int form and not one for bool.
    out << "ctor from bool false=" << gts(static_cast<int>(false)) << "\n";
}

// The suffix of each literal fixes the argument's type and with it the overload under test, so
// changing a suffix changes what is exercised.
void number_constructors(std::ostringstream& out) {
    out << "ctor from int 17=" << gts(17) << "\n";
    out << "ctor from uint 573122=" << gts(573122u) << "\n";
    out << "ctor from long 3=" << gts(3l) << "\n";
    out << "ctor from ulong 45689012573=" << gts(45689012573ul) << "\n";
    out << "ctor from long long 5123656987453621=" << gts(5123656987453621ll) << "\n";
    out << "ctor from ulong long 65464654654654=" << gts(65464654654654ull) << "\n";
    out << "ctor from float3.14159265359=" << gts(3.14159265359f, 6) << "\n";
    const gts d(3.14159265359, 15);
    out << "ctor from double 3.14159265359=" << d << "\n";
    gts reformatted(d);
    // Goes the round trip from text to double and back to text; 3.14159265359 at ten digits rounds
    // to 3.1415926536. An unreadable text would show as zero.
    reformatted.format_v("%.10f", d.to_dbl(0));
    out << "ctor from double 3.14159265359=" << reformatted << "\n";
    out << "ctor from long double 9987987897.9876576475757657=" << gts(9987987897.9876576475757657L, 18) << "\n";
    // This literal has no L, so it is rounded to double before the cast widens it, and digits past
    // about the seventeenth show that rounding.
    out << "ctor from long double 1.01234567891234567890123456789="
        << gts(static_cast<long double>(1.01234567891234567890123456789), 18) << "\n";
}

void assignments(std::ostringstream& out) {
    gts s;
    s = "i am a char pointer";
    out << "gtsa from const char* " << s << "\n";

    // Built and dropped unseen: copies, a cut copy and the bounds-checked access of an empty standard string.
    const gts copied(gts("copy ctor n test"));
    const gts cut(copied.c_str(), 4);
    const gts four("abcd");
    __gtcharzero = 'x';
    // at() throws on an empty string; the handler swallows the exception so that the run
    // continues.
    try {
        const std::string empty;
        (void)empty.at(0);
    } catch (const std::out_of_range&) {
    }

    // Only the low byte of each character survives, so the Cyrillic letters turn into other
    // characters: U+044F becomes 0x4F, the letter O.
    out << "gtsa from const wchar_t* " << gts().from_wc(wide_rus_heb) << "\n";
    out << "gtsw from const char* " << low_bytes(gtw().from_mb("i am a char pointer")) << "\n";
    gtw w;
    w = wide_rus_heb;
    out << "gtsw from const wchar_t* " << low_bytes(w) << "\n";
    out << "testring\n"
        << "testring\n";
    out << gts().from_wc(L" rus=яшертыHello il=שלום!\n").c_str();
}

void conversions(std::ostringstream& out, gts& s17) {
    const gts s2("asdasddas");
    gts s3;
    out << "conversion: " << s2 << "\n";
    s3.format_v("s=%s", s2.c_str());
    out << "conversion format: " << s2 << "\n";
    const std::string native("this is std string a");
    out << "native conversion: " << native << "\n";
    s3.format_v("s=%s", native.c_str());
    out << "conversion format: " << s3 << "\n";

    gts a, b;
    s17 += rus_heb;
    s17 += "\n";
    // The left operand is the string, so this is the class's own operator and not the stream
    // output defined above.
    s17 << 9 << 1.3234;
    s17 += "+";
    s17 << 4545;
    s17 += "1";
    s17 += "\n";
    out << s17 << s17;
    out << a << "\n"
        << b << "\n"
        << s17 << "\n"
        << gts(573122u) << "\n"
        << gts(65464654654654ull) << "\n"
        << gts(9987987897.9876576475757657L, 18) << "\n";
    // a and b are still empty, so the first comparison writes >= and the second, against a longer
    // text, writes <.
    out << (a < b ? "<" : ">=") << "\n";
    out << (a < gts("ssw xstring") ? "<" : ">=") << "\n";
    // format_v discards all that was collected in s17, and the next call adds directly behind it,
    // so the line reads "string1 34 5.665000string2 44 7.665000".
    s17.format_v("%s %d %f", "string1", 34, 5.665);
    s17.append_format_v("%s %d %f\n", "string2", 44, 7.665);
    out << s17;
}

void comparisons(std::ostringstream& out, gts& a, gts& b) {
    a = "x";
    out << "\nx==x?" << (a == "x");
    // sign is only printed as the expectation; lower_form decides which operator is asked. True
    // evaluates < and writes < or >=, false evaluates <= and writes <= or >. The row h > b thus
    // asks h <= b, gets false and writes >.
    struct pair {
        const char* a;
        const char* sign;
        const char* b;
        bool lower_form;
    };
    const pair pairs[] = {{"b", "<", "c", true},
                          {"b", "<=", "b", false},
                          {"h", ">", "b", false},
                          {"b", ">=", "b", true},
                          {"a", ">=", "b", true}};
    for (const pair& p : pairs) {
        a = p.a;
        b = p.b;
        out << a << p.sign << b << ":";
        if (p.lower_form) out << (a < b ? "<" : ">=");
        else out << (a <= b ? "<=" : ">");
        out << "\n";
    }
    // The last row left "a" in a, so this prints "ax" and then "axstd::str".
    a += "x";
    out << a;
    a += std::string("std::str");
    out << a;
}

void replacements(std::ostringstream& out) {
    const char* const der = "der der der der";
    out << gts(der).replace("der", "die", false) << gts(der).replace("der", "die", true);
    // The literal holds four backslashes, which the regex reads as two literal ones. The text has
    // only single backslashes, so nothing matches and it is printed unchanged.
    out << gts("a\\b\\c").replace("\\\\\\\\", "/");
    // A count of 1 gives "die der der der"; -1 cast to size_t is the largest count and so sets no
    // practical limit.
    out << gts(der).replace2("der", "die", 0, 1) << gts(der).replace2("der", "die", 0, static_cast<size_t>(-1));
    // Each listed vowel is one alternative, which gives "th*s *s * n*c* w*ch*nd* d*d*".
    out << gts("this is a nice wochende dudu").replace_regexp("u|o|i|e|a|y", "*");
    out << gts(der).replace2("d", "x", 0, 2) << gts(der).replace2("d", "x", 0, static_cast<size_t>(-1));
    out << "\nb.cmp.c=" << gts("b").cmp("c") << "\nb.cmp.b=" << gts("b").cmp("b") << "\nb.cmp.B=" << gts("b").cmp("B")
        << "\nb.cmpi.B=" << gts("b").cmpi("B");
}

void editing(std::ostringstream& out, gts& a) {
    a = 9;
    out << a;
    a += -3.1213;
    out << a;
    a = "asdasdxsfsfe35835";
    out << "\nlen=" << a.length() << "\nlength=" << a.size() << a;
    // From "asdasdxsfsfe35835" these take "asd", "sdxsf" and the single character s.
    out << a.copy(3, 0) << a.mid(4, 5) << a[4];

    std::vector<gts> words;
    gts("a string with multiple words").split(words, ' ');
    for (const gts& w : words) out << w;
    const gts sentence("a string with multiple words");
    out << sentence.mid(sentence.size() - 2);

    // Removes "das" and leaves "asdxsfsfe35835"; the later erase at 200 lies past the end and must
    // change nothing.
    a.erase(2, 3);
    out << a;
    a.erase(200, 3);
    out << a;
    a.insert(3, "dfjlksf9809");
    out << a;
    a.insert(3, "dfjlksf9809");
    out << a;

    const char* const padded = "    asdasdxsfsfe35835       ";
    a = padded;
    out << a.trim_left();
    out << a.trim_right();
    a = padded;
    out << a.trim_right();
    // gts(a) makes copies, so a itself still has its leading blanks when it is printed last.
    out << gts(a).trim().lower() << gts(a).trim().upper() << a;
    a = padded;
    out << a.upper().trim();

    a = "    5345345xxfinddyyasf       ";
    // Four blanks, seven digits and "xx" come first, so "find" starts at index 13.
    out << "\nfind=" << a.find("find");
}

void characters(std::ostringstream& out, gts& a) {
    // Needs a non-empty text: with an empty one the index would be -1.
    a[static_cast<int>(a.size()) - 1] = '_';
    out << a;
    a[0] = '+';
    out << a << "\n";
    a[0] = '"';
    a[1] = 'i';
    out << a[0] << a << "\n";
    // With the text from editing, index 7 holds a 5 and index 12 an x.
    out << a[0] << "\n" << a[7] << "\n" << a[0] << "\n" << a[12];

    const gtw wide_ansi = gtw().from_mb("i am ansi");
    out << low_bytes(wide_ansi) << "\n" << gts().from_wc(wide_ansi.c_str()) << "\n";
    const gtw wide_uni(L"i am unicode");
    out << low_bytes(wide_uni) << "\n" << gts(wide_uni.to_a()) << "\n";

    // The result is not looked at: if the file cannot be read, a keeps the text from the steps
    // above, and that is printed and hashed.
    a.file_to_str("delbinarystuff.pl");
    out << a << "\n";
    // The value of std::hash depends on the standard library, so it can differ between platforms
    // for the same text.
    out << "\nhash[" << a << "] =" << std::hash<std::string>()(a.str());
}

void bytes_and_searches(std::ostringstream& out, gts& a) {
    a = "abcdefghijklmnopqrstuvxyz0123456789üäö#+-.,";
    for (size_t i = 0; i < a.size(); ++i) out << a.str()[i] << "\n";
    // The test compares before it decrements, so the unsigned index runs from size - 1 down to 0
    // and the loop ends without using a wrapped value.
    for (size_t i = a.size(); i-- > 0;) out << a.str()[i] << "\n";
    // The needles differ in case, place and presence; "%$" does not occur, so the searches also
    // run without a hit.
    for (const char* needle : {"Ab", ".,", "78", "%$"}) {
        (void)a.findi(needle);
        (void)a.rfind(needle);
    }
    a.reverse();
    out << a << "\n";
    a.prepend("PREPEND_THIS");
    out << a << "\n";
    // Only "PRE" is added, so the text now begins with "PREPREPEND_THIS".
    a.prepend("PREPEND_THIS", 3);
    out << a;
}

}  // namespace

int gtstring_test(std::ostringstream& out) {
    constructors(out);
    number_constructors(out);
    assignments(out);
    gts s17(17);
    conversions(out, s17);
    gts a, b;
    comparisons(out, a, b);
    replacements(out);
    editing(out, a);
    characters(out, a);
    bytes_and_searches(out, a);
    std::cout << out.str() << std::flush;
    // Built after the flush, so the protocol is already out should one of these constructions
    // throw.
    const gtw built[] = {gtw("abc"), gtw("abcшертыHello il=שלו"), gtw("this is new string")};
    (void)built;
    return 0;
}

int gtstring_param_test_a(const gtstring<char>&) { return 0; }
void stdstr_param_test(const std::string&) {}
// A string literal picks this overload, because turning an array into a pointer ranks above
// building a std::string.
void stdstr_param_test(const char*) {}
void gts_param_test(const gtstring<char>&) {}
