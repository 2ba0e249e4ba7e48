/*
 * Pins down how DValue and its containers store, compare, copy and convert values. Dictionaries
 * are filled from plain literals, which become variant alternatives, and are then read back
 * through lookups that can check the alternative. Exact equality, tolerant comparison and
 * conversion each treat integers and doubles differently, so the same number is often tried as
 * both. The two table tests concentrate on boundaries: truncated tolerances, integer limits and
 * the largest integers a floating-point type holds exactly. Each test builds its own values, so
 * the tests can run in any order.
 */
#include "Shared/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kst;

namespace {

DValue dict(Dictionary&& d) { return ToDValue(std::move(d)); }

} // namespace

TEST(Dictionary, SetReplacesInPlaceAndAppendsNewKeys)
{
    Dictionary d;
    d.set("a", 1);
    d.set("b", true);
    d.set("", 2.5); // the empty key is a valid key
    // Replacing keeps the entry at index 0 although the value changes from integer to string, so
    // the size stays 3.
    d.set("a", "x");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.entries()[0].first, "a");
    EXPECT_EQ(std::get<std::string>(d.entries()[0].second), "x");
    EXPECT_EQ(std::get<double>(*d.find("")), 2.5);
    EXPECT_EQ(d.find("A"), nullptr) << "keys are case-sensitive";
    // An int literal is stored as the 64-bit integer alternative, which the integer values in the
    // other tests rely on.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(DValue(ToDValue(7))));

    EXPECT_FALSE(d.erase("missing"));
    EXPECT_EQ(d.size(), 3u);
    // Erasing keeps the order of the remaining entries: a, b and the empty key become b and the
    // empty key.
    EXPECT_TRUE(d.erase("a"));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.entries()[0].first, "b");
    EXPECT_EQ(d.findItem("a"), d.end());
}

TEST(Dictionary, FindIfChecksTheAlternative)
{
    Dictionary inner;
    inner.set("k", 1);
    Dictionary d;
    d.set("dict", std::move(inner));
    d.set("arr", DArray{});
    d.set("num", 3);
    EXPECT_TRUE(d.findIf<Dictionary>("dict").has_value());
    EXPECT_FALSE(d.findIf<DArray>("dict").has_value());
    EXPECT_TRUE(d.findIf<DArray>("arr").has_value());
    // A key holding another alternative gives the same empty result as the absent key below.
    EXPECT_FALSE(d.findIf<Dictionary>("num").has_value());
    EXPECT_FALSE(d.findIf<Dictionary>("none").has_value());
    const Dictionary& cd = d;
    EXPECT_TRUE(cd.findIf<Dictionary>("dict")->get().contains("k"));
}

TEST(Dictionary, EqualityIgnoresOrderButNotAlternative)
{
    Dictionary a, b;
    a.set("x", 1);
    a.set("y", "s");
    b.set("y", "s");
    b.set("x", 1);
    EXPECT_TRUE(a == b);
    b.set("x", 1.0);
    EXPECT_FALSE(a == b) << "an integer never equals a double";
    // Tolerant comparison matches an integer with a double by value, even at tolerance 0, and also
    // ignores entry order.
    EXPECT_TRUE(EpsilonEqual(a, b, 0.0));

    EXPECT_FALSE(DValue(std::int64_t(3)) == DValue(3.0));
    EXPECT_TRUE(EpsilonEqual(DValue(std::int64_t(3)), DValue(3.0), 0.0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(DValue(nan) == DValue(nan));
}

TEST(Dictionary, MakeCopyIsDeepAndIndependent)
{
    DArray arr;
    arr.push_back(ToDValue(1));
    arr.push_back(ToDValue("two"));
    Dictionary src;
    src.set("list", std::move(arr));
    src.set("n", 4.5);

    Dictionary copy = src.makeCopy();
    EXPECT_TRUE(copy == src);
    // findIf refers to the stored array, so this push changes the copy itself; a shallow copy
    // would make the source list grow to 3 as well.
    copy.findIf<DArray>("list")->get().push_back(ToDValue(3));
    copy.set("n", 0.0);
    EXPECT_EQ(src.findIf<DArray>("list")->get().size(), 2u);
    EXPECT_EQ(std::get<double>(*src.find("n")), 4.5);
    EXPECT_FALSE(copy == src);

    const DValue v = dict(src.makeCopy());
    EXPECT_TRUE(MakeCopy(v) == v);
}

TEST(Dictionary, ArraysCompareInOrder)
{
    DArray a, b;
    a.push_back(ToDValue(1));
    a.push_back(ToDValue(2));
    b.push_back(ToDValue(2));
    b.push_back(ToDValue(1));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a.makeCopy());
}

TEST(EpsilonEqual, Table)
{
    struct Row
    {
        DValue a, b;
        double eps;
        bool expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The bound is inclusive: 5 and 7 differ by 2, which passes at 2.9 (cut to 2) and fails at 1.9
    // (cut to 1). The distance between the int64 limits is 2^64 - 1, which overflows a signed
    // subtraction. 1.25 and 0.25 are exact in binary, so that row hits the bound without rounding.
    Row rows[] = {
        {std::int64_t(5), std::int64_t(7), 2.9, true},   // eps truncates to 2
        {std::int64_t(5), std::int64_t(7), 1.9, false},  // eps truncates to 1
        {std::int64_t(7), std::int64_t(5), -2.0, false}, // negative tolerance accepts nothing
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), inf, true},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 1e18, false},
        {std::int64_t(3), 3.4, 0.5, true},
        {std::int64_t(3), 3.6, 0.5, false},
        {3.4, std::int64_t(3), 0.5, true},
        {1.0, 1.25, 0.25, true},
        {1.0, 1.26, 0.25, false},
        {true, true, 0.0, true},
        {true, false, 10.0, false},
        {std::string("a"), std::string("a"), 0.0, true},
        {std::string("1"), std::int64_t(1), 10.0, false}, // other pairings are false
        {true, std::int64_t(1), 10.0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EpsilonEqual(r.a, r.b, r.eps), r.expected)
            << "index " << r.a.index() << "/" << r.b.index() << " eps " << r.eps;

    // The tolerance reaches values inside a dictionary: 1.0 and 1.05 differ by about 0.05, within
    // 0.1.
    Dictionary x, y;
    x.set("v", 1.0);
    y.set("v", 1.05);
    EXPECT_TRUE(EpsilonEqual(dict(std::move(x)), dict(std::move(y)), 0.1));
}

TEST(FromDValue, ConversionTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2^31 is one more than the largest 32-bit int, so big is refused and big - 1 is accepted.
    const std::int64_t big = std::int64_t(1) << 31;

    EXPECT_FALSE(FromDValue<int>(DValue(big)).has_value());
    EXPECT_EQ(FromDValue<int>(DValue(big - 1)), int(big - 1));
    // A double converts to an integer only when it is whole and in range.
    EXPECT_EQ(FromDValue<int>(DValue(-3.0)), -3);
    EXPECT_FALSE(FromDValue<int>(DValue(3.5)).has_value());
    EXPECT_FALSE(FromDValue<int>(DValue(1e10)).has_value());
    EXPECT_FALSE(FromDValue<int>(DValue(nan)).has_value());

    EXPECT_EQ(FromDValue<std::int64_t>(DValue(-2.0)), -2);
    EXPECT_FALSE(FromDValue<std::int64_t>(DValue(0.5)).has_value());
    EXPECT_FALSE(FromDValue<std::int64_t>(DValue(1e19)).has_value());
    EXPECT_FALSE(FromDValue<std::int64_t>(DValue(inf)).has_value());

    EXPECT_EQ(FromDValue<double>(DValue(std::int64_t(1) << 53)), 9007199254740992.0);
    // 2^53 + 1 has no exact double, so it is refused rather than rounded. The int64 maximum would
    // round up to 2^63, which no longer fits int64 if cast back as a check.
    EXPECT_FALSE(FromDValue<double>(DValue((std::int64_t(1) << 53) + 1)).has_value());
    EXPECT_FALSE(FromDValue<double>(DValue(std::numeric_limits<std::int64_t>::max())).has_value());
    EXPECT_FALSE(FromDValue<double>(DValue(true)).has_value());

    // A finite double beyond the float range is refused, while infinity and NaN carry over.
    EXPECT_FALSE(FromDValue<float>(DValue(1e39)).has_value());
    EXPECT_EQ(FromDValue<float>(DValue(inf)), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(*FromDValue<float>(DValue(nan))));
    EXPECT_EQ(FromDValue<float>(DValue(0.1)), 0.1f); // narrowed
    EXPECT_EQ(FromDValue<float>(DValue(std::int64_t(1) << 24)), 16777216.0f);
    // Integers must survive exactly, unlike the double 0.1 above, which may lose precision; float
    // has 24 significant bits, so 2^24 + 1 does not fit.
    EXPECT_FALSE(FromDValue<float>(DValue((std::int64_t(1) << 24) + 1)).has_value());
    EXPECT_FALSE(FromDValue<float>(DValue(std::numeric_limits<std::int64_t>::max())).has_value());

    EXPECT_EQ(FromDValue<bool>(DValue(true)), true);
    EXPECT_FALSE(FromDValue<bool>(DValue(std::int64_t(1))).has_value());
    EXPECT_EQ(FromDValue<std::string>(DValue(std::string("s"))), "s");
    EXPECT_FALSE(FromDValue<std::string>(DValue(1.0)).has_value());
    EXPECT_FALSE(FromDValue<Dictionary>(DValue(1.0)).has_value());
    EXPECT_TRUE(FromDValue<DArray>(ToDValue(DArray{})).has_value());
}

TEST(TryFromDictionaryField, WritesOnlyOnSuccess)
{
    Dictionary d;
    d.set("int", 2);
    d.set("str", "x");
    double out = -1;
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_TRUE((TryFromDictionaryField<double, true>(out, d, "int")));
    EXPECT_EQ(out, 2.0);
    // Restores the marker after the successful write, so the final check covers all three failing
    // calls.
    out = -1;
    EXPECT_FALSE((TryFromDictionaryField<double, true>(out, d, "str")));
    EXPECT_FALSE((TryFromDictionaryField<double, true>(out, d, "none")));
    EXPECT_FALSE((TryFromDictionaryField<double, false>(out, d, "int"))) << "no conversion asked";
    EXPECT_EQ(out, -1.0);
}
