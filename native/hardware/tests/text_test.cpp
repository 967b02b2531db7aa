// The text rules every hardware source shares.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hardware/hardware_info.hpp"
#include "hardware/text.hpp"

namespace veltra::hardware {
namespace {

// Only the two ends are trimmed: a double space or a no-break space between words stays, and a
// string of nothing but ASCII or wide spaces comes out empty. CJK letters, whose UTF-8 bytes all
// lie above 0x7F, are never taken for spaces.
TEST(TrimWhiteSpace, RemovesAsciiAndUnicodeSpacesAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string expected;
    };
    for (const Case& c : {
             Case{"  Example Processor 3000 ", "Example Processor 3000"},
             Case{"\t\r\nname\v\f", "name"}, Case{"\u00A0\u3000wide\u2009\u202F", "wide"},
             Case{"in  the\u00A0middle", "in  the\u00A0middle"}, Case{" \u3000 ", ""}, Case{"", ""},
             Case{"\u4E2D\u6587", "\u4E2D\u6587"},  // CJK bytes are no spaces
         }) {
        EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
    }
}

// Accepts at most one '+' and then decimal digits only. A space on either side, a minus sign, a
// second plus or a letter gives nullopt. So does 4294967296, which is 2^32 and one past the
// largest uint32_t, while 4294967295 still fits.
TEST(ParseUnsigned, TakesDigitsAndOneLeadingPlus) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> expected;
    };
    for (const Case& c : {
             Case{"2133", 2133u},
             Case{"+64", 64u},
             Case{"0", 0u},
             Case{"4294967295", 4294967295u},
             Case{"4294967296", std::nullopt},  // overflow
             Case{"", std::nullopt},
             Case{"+", std::nullopt},
             Case{"++1", std::nullopt},
             Case{"-1", std::nullopt},
             Case{" 1", std::nullopt},
             Case{"1 ", std::nullopt},
             Case{"12a", std::nullopt},
         }) {
        // The quotes make empty and space-padded inputs visible in a failure message.
        EXPECT_EQ(parse_unsigned<std::uint32_t>(c.text), c.expected) << '"' << c.text << '"';
    }
    // The allowed range comes from the template argument: 1099511627776 is 2^40, too large for 32
    // bits but accepted as uint64_t.
    EXPECT_EQ(parse_unsigned<std::uint64_t>("1099511627776"), 1099511627776u);
}

// The ordinary cases show that each mark is removed wherever it stands and trimming runs
// afterwards, so "  (R)(TM) " ends empty.
TEST(CleanCpuName, DropsTrademarkSignsThenTrims) {
    struct Case {
        std::string name;
        std::string expected;
    };
    for (const Case& c : {
             Case{"Example(R) Processor(TM) 3000 ", "Example Processor 3000"},
             Case{"Maker\u00AE Chip\u2122 X", "Maker Chip X"},
             Case{"  (R)(TM) ", ""},
             Case{"Plain", "Plain"},
             // One kind after the other, in order: what a later removal joins stays.
             Case{"(T(R)M)", ""},
             Case{"(T\u00AEM)", "(TM)"},
         }) {
        EXPECT_EQ(clean_cpu_name(c.name), c.expected) << c.name;
    }
}

// Keywords match without regard to ASCII case, so the all-capitals variant of the first keyword is
// caught too. The second vendor's product keyword alone is enough for a vendor. A name matching no
// keyword gets an empty vendor, and names are returned untrimmed.
TEST(NameDisplayAdapter, DerivesTheVendorFromTheName) {
    struct Case {
        std::string value;
        std::string name;
        std::string vendor;
    };
    for (const Case& c : {
             Case{"NVIDIA GeForce RTX 4070", "NVIDIA GeForce RTX 4070", "NVIDIA"},
             Case{"AMD Radeon RX 7800 XT", "AMD Radeon RX 7800 XT", "AMD"},
             Case{"Radeon Pro W6600", "Radeon Pro W6600", "AMD"},
             Case{"Intel(R) UHD Graphics 770", "Intel(R) UHD Graphics 770", ""},
             Case{"Microsoft Basic Display Adapter", unknown_device_name, ""},
             Case{"MICROSOFT Remote Display", unknown_device_name, ""},
             Case{"   ", unknown_device_name, ""}, Case{"", unknown_device_name, ""},
             Case{"Example Adapter ", "Example Adapter ", ""},  // kept untrimmed
         }) {
        const AdapterNaming naming = name_display_adapter(c.value);
        EXPECT_EQ(naming.name, c.name) << c.value;
        EXPECT_EQ(naming.vendor, c.vendor) << c.value;
    }
}

}  // namespace
}  // namespace veltra::hardware
