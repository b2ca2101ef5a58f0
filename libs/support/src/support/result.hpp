#pragma once
// Errors are values: a Result holds either the value or the module's error.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace support {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    template <class U>
    requires(!std::is_same_v<std::decay_t<U>, Result> && !std::is_same_v<std::decay_t<U>, T> &&
             std::is_constructible_v<T, U&&> && !std::is_constructible_v<E, U&&>) Result(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G>&& u)
        : v_(std::in_place_index<1>, std::move(u.error)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&> Result(const Unexpected<G>& u)
        : v_(std::in_place_index<1>, u.error) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return assert(has_value()), std::get<0>(v_); }
    const T& value() const& { return assert(has_value()), std::get<0>(v_); }
    T&& value() && { return assert(has_value()), std::get<0>(std::move(v_)); }
    E& error() & { return assert(!has_value()), std::get<1>(v_); }
    const E& error() const& { return assert(!has_value()), std::get<1>(v_); }
    E&& error() && { return assert(!has_value()), std::get<1>(std::move(v_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

  private:
    std::variant<T, E> v_;
};

// A Result that carries no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G>&& u)
        : e_(std::in_place_index<1>, std::move(u.error)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&> Result(const Unexpected<G>& u)
        : e_(std::in_place_index<1>, u.error) {}

    bool has_value() const noexcept { return e_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }
    E& error() & { return assert(!has_value()), std::get<1>(e_); }
    const E& error() const& { return assert(!has_value()), std::get<1>(e_); }
    E&& error() && { return assert(!has_value()), std::get<1>(std::move(e_)); }

  private:
    std::variant<std::monostate, E> e_;
};

}  // namespace support
