// Type tests shared by the JSON writer, the record schema and the request binder.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

namespace vesk::json::detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace vesk::json::detail
