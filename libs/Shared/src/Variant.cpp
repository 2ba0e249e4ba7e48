/*
 * Implements the storage, copying, comparison and type conversion behind DValue and its two
 * containers. A Dictionary is a list of key/value pairs searched from the front, and nested
 * containers are held by unique_ptr inside a DValue, so a tree is copied explicitly: makeCopy and
 * MakeCopy call each other down to the leaves. Both kinds of comparison recurse in the same way
 * and treat a null container pointer as an empty container. FromDValue reports a value of the
 * wrong type, or one the target cannot represent, as nullopt.
 */
#include "Shared/Variant.h"

#include <cmath>
#include <limits>

namespace kst {

Dictionary::~Dictionary() = default;
DArray::~DArray() = default;

void Dictionary::set(std::string_view key, bool v) { set(key, DValue(v)); }
// Integers are stored as int64 whatever their width, so a value set as int compares equal to the
// same value set as int64.
void Dictionary::set(std::string_view key, int v) { set(key, DValue(std::int64_t(v))); }
void Dictionary::set(std::string_view key, std::int64_t v) { set(key, DValue(v)); }
void Dictionary::set(std::string_view key, double v) { set(key, DValue(v)); }
// Constructing a std::string from a null pointer is undefined, so null is stored as an empty
// string.
void Dictionary::set(std::string_view key, const char* v) { set(key, DValue(std::string(v ? v : ""))); }
void Dictionary::set(std::string_view key, std::string v) { set(key, DValue(std::move(v))); }
void Dictionary::set(std::string_view key, Dictionary&& v)
{
    set(key, DValue(std::make_unique<Dictionary>(std::move(v))));
}
void Dictionary::set(std::string_view key, DArray&& v)
{
    set(key, DValue(std::make_unique<DArray>(std::move(v))));
}

// A known key keeps its position and only its value changes; a new key goes to the end. Setting a,
// b and then a again leaves the order a, b. An append can move the entries, so pointers obtained
// earlier from find must not be used after it.
void Dictionary::set(std::string_view key, DValue v)
{
    auto it = findItem(key);
    if (it != m_entries.end())
        it->second = std::move(v);
    else
        m_entries.emplace_back(std::string(key), std::move(v));
}

// Linear scan, so each lookup, and therefore each set, costs time in proportion to the number of
// entries.
Dictionary::iterator Dictionary::findItem(std::string_view key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->first == key)
            return it;
    return m_entries.end();
}

Dictionary::const_iterator Dictionary::findItem(std::string_view key) const
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->first == key)
            return it;
    return m_entries.end();
}

// The pointer refers to the stored value itself, and null means the key is absent.
DValue* Dictionary::find(std::string_view key)
{
    auto it = findItem(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

const DValue* Dictionary::find(std::string_view key) const
{
    auto it = findItem(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool Dictionary::erase(std::string_view key)
{
    auto it = findItem(key);
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

Dictionary Dictionary::makeCopy() const
{
    Dictionary d;
    d.m_entries.reserve(m_entries.size());
    // Entries are appended directly rather than through set, which keeps their order and avoids a
    // key search for each one.
    for (const auto& [k, v] : m_entries)
        d.m_entries.emplace_back(k, MakeCopy(v));
    return d;
}

DArray DArray::makeCopy() const
{
    DArray a;
    a.m_values.reserve(m_values.size());
    for (const auto& v : m_values)
        a.m_values.push_back(MakeCopy(v));
    return a;
}

DValue MakeCopy(const DValue& v)
{
    // std::visit needs one result type for all alternatives, hence the explicit DValue return type
    // of the lambda.
    return std::visit(
        [](const auto& x) -> DValue {
            using T = std::decay_t<decltype(x)>;
            // A null pointer is copied as a new empty container; the copy still compares equal to
            // the original because operator== reads null as empty.
            if constexpr (std::is_same_v<T, std::unique_ptr<Dictionary>>)
                return x ? std::make_unique<Dictionary>(x->makeCopy()) : std::make_unique<Dictionary>();
            else if constexpr (std::is_same_v<T, std::unique_ptr<DArray>>)
                return x ? std::make_unique<DArray>(x->makeCopy()) : std::make_unique<DArray>();
            else
                return x;
        },
        v);
}

namespace {

// A null owning pointer behaves as an empty container.
const Dictionary& deref(const std::unique_ptr<Dictionary>& p)
{
    // Static, so the returned reference stays valid after the call.
    static const Dictionary empty;
    return p ? *p : empty;
}

const DArray& deref(const std::unique_ptr<DArray>& p)
{
    static const DArray empty;
    return p ? *p : empty;
}

// Pairs every left entry with the first right entry of the same key.
template <typename Eq>
bool dictionariesMatch(const Dictionary& a, const Dictionary& b, Eq eq)
{
    // With unique keys, equal sizes and every left key found on the right mean equal key sets, so
    // no reverse search is needed. Order is irrelevant: {a, b} matches {b, a}.
    if (a.size() != b.size())
        return false;
    for (const auto& [k, v] : a) {
        const DValue* w = b.find(k);
        if (!w || !eq(v, *w))
            return false;
    }
    return true;
}

// Unlike dictionaries, arrays are compared position by position, so order matters.
template <typename Eq>
bool arraysMatch(const DArray& a, const DArray& b, Eq eq)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!eq(a[i], b[i]))
            return false;
    return true;
}

// The upper bound in fitsInt64 is exclusive because INT64_MAX rounds up to 2^63 as a double, and
// casting that back is undefined. NaN fails both comparisons.
constexpr double kTwo63 = 9223372036854775808.0; // 2^63, exactly representable

// True when d is finite and within the int64 range, so a cast is defined.
bool fitsInt64(double d) { return d >= -kTwo63 && d < kTwo63; }

} // namespace

bool operator==(const DValue& a, const DValue& b)
{
    // The types must agree, so int64 1 and double 1.0 differ here although EpsilonEqual accepts
    // them. The check also keeps std::get below from throwing.
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            // Comparing the unique_ptrs themselves would compare addresses, so their contents are
            // compared instead.
            if constexpr (std::is_same_v<T, std::unique_ptr<Dictionary>> ||
                          std::is_same_v<T, std::unique_ptr<DArray>>)
                return deref(x) == deref(y);
            else
                return x == y;
        },
        a);
}

bool operator==(const Dictionary& a, const Dictionary& b)
{
    return dictionariesMatch(a, b, [](const DValue& x, const DValue& y) { return x == y; });
}

bool operator==(const DArray& a, const DArray& b)
{
    return arraysMatch(a, b, [](const DValue& x, const DValue& y) { return x == y; });
}

// Integers and doubles may be mixed; bools and strings must match exactly. Containers hand the
// same eps down to each leaf, so differences do not add up.
bool EpsilonEqual(const DValue& a, const DValue& b, double eps)
{
    if (const auto* ai = std::get_if<std::int64_t>(&a)) {
        if (const auto* bi = std::get_if<std::int64_t>(&b)) {
            // eps truncated toward zero; NaN or negative tolerances accept nothing.
            if (!(eps >= 0))
                return false;
            // An eps of 2.9 becomes 2: 5 and 7 match, 5 and 8 do not.
            const double t = std::trunc(eps);
            // Unsigned subtraction holds even INT64_MAX - INT64_MIN, which is 2^64 - 1 and would
            // overflow as int64.
            const std::uint64_t diff = *ai > *bi ? std::uint64_t(*ai) - std::uint64_t(*bi)
                                                 : std::uint64_t(*bi) - std::uint64_t(*ai);
            // Must precede the cast below, which is undefined for 2^64 and above, infinity
            // included.
            if (t >= 18446744073709551616.0) // 2^64: every difference fits
                return true;
            return diff <= std::uint64_t(t);
        }
        if (const auto* bd = std::get_if<double>(&b)) {
            // Integers beyond 2^53 may be rounded here before they are compared.
            const double x = double(*ai);
            return *bd - eps <= x && x <= *bd + eps;
        }
        return false;
    }
    if (const auto* ad = std::get_if<double>(&a)) {
        if (const auto* bd = std::get_if<double>(&b))
            return std::abs(*ad - *bd) <= eps;
        if (const auto* bi = std::get_if<std::int64_t>(&b)) {
            const double y = double(*bi);
            return *ad - eps <= y && y <= *ad + eps;
        }
        return false;
    }
    // From here a is neither int64 nor double, and equal indexes make the std::get calls on b
    // valid.
    if (a.index() != b.index())
        return false;
    if (const auto* ad = std::get_if<std::unique_ptr<Dictionary>>(&a))
        return EpsilonEqual(deref(*ad), deref(std::get<std::unique_ptr<Dictionary>>(b)), eps);
    if (const auto* aa = std::get_if<std::unique_ptr<DArray>>(&a))
        return EpsilonEqual(deref(*aa), deref(std::get<std::unique_ptr<DArray>>(b)), eps);
    return a == b; // bool, string
}

bool EpsilonEqual(const Dictionary& a, const Dictionary& b, double eps)
{
    return dictionariesMatch(a, b, [eps](const DValue& x, const DValue& y) { return EpsilonEqual(x, y, eps); });
}

bool EpsilonEqual(const DArray& a, const DArray& b, double eps)
{
    return arraysMatch(a, b, [eps](const DValue& x, const DValue& y) { return EpsilonEqual(x, y, eps); });
}

DValue ToDValue(bool v) { return DValue(v); }
DValue ToDValue(int v) { return DValue(std::int64_t(v)); }
DValue ToDValue(std::int64_t v) { return DValue(v); }
// Widening is exact, so 0.1f keeps its float value and does not equal the double 0.1.
DValue ToDValue(float v) { return DValue(double(v)); }
DValue ToDValue(double v) { return DValue(v); }
DValue ToDValue(const char* v) { return DValue(std::string(v ? v : "")); }
DValue ToDValue(std::string v) { return DValue(std::move(v)); }
DValue ToDValue(Dictionary&& v) { return DValue(std::make_unique<Dictionary>(std::move(v))); }
DValue ToDValue(DArray&& v) { return DValue(std::make_unique<DArray>(std::move(v))); }

template <>
std::optional<bool> FromDValue<bool>(const DValue& v)
{
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    return std::nullopt;
}

template <>
std::optional<std::string> FromDValue<std::string>(const DValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return std::nullopt;
}

template <>
std::optional<std::int64_t> FromDValue<std::int64_t>(const DValue& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // The range test comes first because an out-of-range cast is undefined. The round trip
        // then rejects fractions: 3.0 gives 3, while 3.5 casts to 3 and yields nullopt.
        if (fitsInt64(*d) && double(std::int64_t(*d)) == *d)
            return std::int64_t(*d);
    }
    return std::nullopt;
}

template <>
std::optional<int> FromDValue<int>(const DValue& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        // Integers outside the int range are refused rather than wrapped.
        if (*i >= std::numeric_limits<int>::min() && *i <= std::numeric_limits<int>::max())
            return int(*i);
        return std::nullopt;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        if (*d >= -2147483648.0 && *d < 2147483648.0 && double(int(*d)) == *d)
            return int(*d);
    }
    return std::nullopt;
}

template <>
std::optional<double> FromDValue<double>(const DValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        const double d = double(*i);
        // Only exact conversions pass: 2^53 + 1 becomes 2^53 as a double, does not cast back to
        // itself and yields nullopt.
        if (fitsInt64(d) && std::int64_t(d) == *i)
            return d;
    }
    return std::nullopt;
}

template <>
std::optional<float> FromDValue<float>(const DValue& v)
{
    if (const auto* d = std::get_if<double>(&v)) {
        constexpr double kMax = 3.4028234663852886e38; // FLT_MAX
        // Infinities and NaN carry over, and finite values within the range are rounded to float.
        // Larger finite values are refused, since that conversion is undefined.
        if (std::isinf(*d) || std::isnan(*d) || (*d >= -kMax && *d <= kMax))
            return float(*d);
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        const float f = float(*i);
        // Unlike doubles, integers must survive exactly: 16777217 rounds to 16777216 and is
        // refused.
        if (fitsInt64(double(f)) && std::int64_t(f) == *i)
            return f;
    }
    return std::nullopt;
}

template <>
std::optional<Dictionary> FromDValue<Dictionary>(const DValue& v)
{
    if (const auto* d = std::get_if<std::unique_ptr<Dictionary>>(&v))
        return deref(*d).makeCopy();
    return std::nullopt;
}

template <>
std::optional<DArray> FromDValue<DArray>(const DValue& v)
{
    if (const auto* a = std::get_if<std::unique_ptr<DArray>>(&v))
        return deref(*a).makeCopy();
    return std::nullopt;
}

} // namespace kst
