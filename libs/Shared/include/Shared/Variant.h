// Variant dictionary: a small JSON-like in-memory value tree.
//
// A DValue holds one of six alternatives; the index order is part of equality (an integer never
// equals a double). Dictionary keeps its entries in insertion order and compares keys as exact
// byte strings. Dictionary and DArray own their subtrees and are move-only; deep copies are made
// explicitly with makeCopy()/MakeCopy().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kst {

class Dictionary;
class DArray;

// Alternative order is significant: 0 integer, 1 double, 2 bool, 3 string, 4 dictionary, 5 array.
using DValue = std::variant<std::int64_t, double, bool, std::string, std::unique_ptr<Dictionary>,
                            std::unique_ptr<DArray>>;

class Dictionary {
public:
    using Entry = std::pair<std::string, DValue>;
    using Storage = std::vector<Entry>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;

    Dictionary() = default;
    Dictionary(Dictionary&&) noexcept = default;
    Dictionary& operator=(Dictionary&&) noexcept = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary();

    // Replaces the value of an existing key in place (keeping its position), else appends.
    void set(std::string_view key, bool v);
    void set(std::string_view key, int v);
    void set(std::string_view key, std::int64_t v);
    void set(std::string_view key, double v);
    void set(std::string_view key, const char* v);
    void set(std::string_view key, std::string v);
    void set(std::string_view key, DValue v);
    void set(std::string_view key, Dictionary&& v);
    void set(std::string_view key, DArray&& v);

    DValue* find(std::string_view key);
    const DValue* find(std::string_view key) const;
    iterator findItem(std::string_view key);
    const_iterator findItem(std::string_view key) const;

    // Present only when the key exists and holds a Dictionary (or DArray).
    template <typename T>
    std::optional<std::reference_wrapper<T>> findIf(std::string_view key);
    template <typename T>
    std::optional<std::reference_wrapper<const T>> findIf(std::string_view key) const;

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Removes the first entry with the key; the order of the others is kept.
    bool erase(std::string_view key);

    Dictionary makeCopy() const;

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const Storage& entries() const { return m_entries; }

private:
    Storage m_entries;
};

class DArray {
public:
    using Storage = std::vector<DValue>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;

    DArray() = default;
    DArray(DArray&&) noexcept = default;
    DArray& operator=(DArray&&) noexcept = default;
    DArray(const DArray&) = delete;
    DArray& operator=(const DArray&) = delete;
    ~DArray();

    void push_back(DValue v) { m_values.push_back(std::move(v)); }
    DValue& operator[](std::size_t i) { return m_values[i]; }
    const DValue& operator[](std::size_t i) const { return m_values[i]; }
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    iterator begin() { return m_values.begin(); }
    iterator end() { return m_values.end(); }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }
    Storage& values() { return m_values; }
    const Storage& values() const { return m_values; }

    DArray makeCopy() const;

private:
    Storage m_values;
};

DValue MakeCopy(const DValue& v);

// Exact equality. Dictionaries pair entries by key (order-insensitive); arrays compare in order.
bool operator==(const DValue& a, const DValue& b);
bool operator==(const Dictionary& a, const Dictionary& b);
bool operator==(const DArray& a, const DArray& b);
inline bool operator!=(const DValue& a, const DValue& b) { return !(a == b); }

// Numeric comparison with tolerance; integer pairs use eps truncated toward zero. Non-numeric
// alternatives compare exactly; mismatched alternatives are unequal.
bool EpsilonEqual(const DValue& a, const DValue& b, double eps);
bool EpsilonEqual(const Dictionary& a, const Dictionary& b, double eps);
bool EpsilonEqual(const DArray& a, const DArray& b, double eps);

DValue ToDValue(bool v);
DValue ToDValue(int v);
DValue ToDValue(std::int64_t v);
DValue ToDValue(float v);
DValue ToDValue(double v);
DValue ToDValue(const char* v);
DValue ToDValue(std::string v);
DValue ToDValue(Dictionary&& v);
DValue ToDValue(DArray&& v);

// Lossless conversions only: an empty optional when the alternative does not fit T exactly.
template <typename T>
std::optional<T> FromDValue(const DValue& v) = delete;

template <> std::optional<bool> FromDValue<bool>(const DValue& v);
template <> std::optional<std::string> FromDValue<std::string>(const DValue& v);
template <> std::optional<std::int64_t> FromDValue<std::int64_t>(const DValue& v);
template <> std::optional<int> FromDValue<int>(const DValue& v);
template <> std::optional<double> FromDValue<double>(const DValue& v);
template <> std::optional<float> FromDValue<float>(const DValue& v);
template <> std::optional<Dictionary> FromDValue<Dictionary>(const DValue& v);
template <> std::optional<DArray> FromDValue<DArray>(const DValue& v);

// Value types (PrinterLightsValue, ColorWheelValue, CDLValue) specialise this for their
// dictionary forms.
template <typename T>
std::optional<T> FromDictionary(const Dictionary& d) = delete;

// Reads `key` into `out` through FromDValue<T> (Convert = true) or only when the value holds
// exactly the alternative T (Convert = false). `out` is untouched on failure.
template <typename T, bool Convert = true>
bool TryFromDictionaryField(T& out, const Dictionary& d, std::string_view key)
{
    const DValue* v = d.find(key);
    if (!v)
        return false;
    if constexpr (Convert) {
        std::optional<T> r = FromDValue<T>(*v);
        if (!r)
            return false;
        out = std::move(*r);
        return true;
    } else {
        const T* p = std::get_if<T>(v);
        if (!p)
            return false;
        out = *p;
        return true;
    }
}

template <typename T>
std::optional<std::reference_wrapper<T>> Dictionary::findIf(std::string_view key)
{
    static_assert(std::is_same_v<T, Dictionary> || std::is_same_v<T, DArray>);
    DValue* v = find(key);
    if (!v)
        return std::nullopt;
    auto* p = std::get_if<std::unique_ptr<T>>(v);
    if (!p || !*p)
        return std::nullopt;
    return std::ref(**p);
}

template <typename T>
std::optional<std::reference_wrapper<const T>> Dictionary::findIf(std::string_view key) const
{
    static_assert(std::is_same_v<T, Dictionary> || std::is_same_v<T, DArray>);
    const DValue* v = find(key);
    if (!v)
        return std::nullopt;
    auto* p = std::get_if<std::unique_ptr<T>>(v);
    if (!p || !*p)
        return std::nullopt;
    return std::cref(**p);
}

} // namespace kst
