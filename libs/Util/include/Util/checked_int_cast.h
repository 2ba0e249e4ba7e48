#pragma once

// Narrowing integer conversion that ends the process (hard assertion) instead of wrapping.

#include "Util/Assert.h"

#include <limits>
#include <type_traits>
#include <utility>

namespace kst {

// Returns x as R. A value above R's maximum is a hard assertion failure logged as
// "x <= std::numeric_limits<R>::max()", or "x <= T(std::numeric_limits<R>::max())" when the
// maximum is converted to the (unsigned) source type T for the comparison. A negative value that
// R cannot hold fails as "x >= std::numeric_limits<R>::min()". The path in the message is
// libs/Util/include/Util/checked_int_cast.
template <typename R, typename T>
constexpr R checked_int_cast(T x) noexcept
{
    static_assert(std::is_integral_v<R> && std::is_integral_v<T>,
                  "checked_int_cast converts between integer types");
    constexpr std::string_view path = "libs/Util/include/Util/checked_int_cast";
    if constexpr (std::is_signed_v<R> && std::is_unsigned_v<T>) {
        if (!std::cmp_less_equal(x, std::numeric_limits<R>::max()))
            internal::AssertFailed("x <= T(std::numeric_limits<R>::max())", path, __LINE__);
    } else {
        if (!std::cmp_less_equal(x, std::numeric_limits<R>::max()))
            internal::AssertFailed("x <= std::numeric_limits<R>::max()", path, __LINE__);
    }
    if constexpr (std::is_signed_v<T>) {
        if (!std::cmp_greater_equal(x, std::numeric_limits<R>::min()))
            internal::AssertFailed("x >= std::numeric_limits<R>::min()", path, __LINE__);
    }
    return static_cast<R>(x);
}

} // namespace kst
