#pragma once
// The page's TypeScript types of the records that cross the command boundary,
// printed from the same descriptions that read and write the JSON (records,
// tagged choices, vocabularies), so that the two sides cannot disagree. The
// command rows add the types of their arguments and answers, the modules
// those of their events; the record-types tool prints the whole table.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json_record.hpp"

namespace lib {

class RecordTypes {
  public:
    // Declares T and, before it, every described type it holds; a type
    // already declared is left as it is. Plain values declare nothing.
    template <class T>
    void add();

    // The declarations in the order they were made, each after a blank line.
    const std::string& text() const { return text_; }

    // The page's name of T, as a field of that type is written ("PpkResult",
    // "string[]"); "null" for an answer of nothing.
    template <class T>
    static std::string name();

  private:
    template <class R>
    std::vector<std::string> fields_of();
    template <class V, std::size_t I>
    std::string alternative();
    template <class V, std::size_t... I>
    std::string alternatives(std::index_sequence<I...>);

    std::set<std::string> declared_;
    std::string text_;
};

namespace record_types_detail {

namespace jr = json_record;

// "struct CatalogRegion", "internally tagged enum BaseCoordinates" and
// "enum FixQuality" all end with the name the page uses.
inline std::string type_name(std::string_view expecting) {
    return std::string(expecting.substr(expecting.rfind(' ') + 1));
}

template <class T, class = void>
struct Ts;

template <>
struct Ts<std::string> {
    static std::string text() { return "string"; }
};
template <>
struct Ts<bool> {
    static std::string text() { return "boolean"; }
};
template <class T>
struct Ts<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static std::string text() { return "number"; }
};
template <class T, std::size_t N>
struct Ts<std::array<T, N>> {
    static std::string text() {
        std::string out = "[";
        for (std::size_t i = 0; i < N; ++i)
            out += (i ? ", " : "") + Ts<T>::text();
        return out + "]";
    }
};
template <class T>
struct Ts<std::vector<T>> {
    static std::string text() {
        // Only a union needs parentheses; a tuple's blanks do not.
        const std::string inner = Ts<T>::text();
        return inner.find(" | ") == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
};
template <class T>
struct Ts<std::optional<T>> {
    static std::string text() { return Ts<T>::text() + " | null"; }
};
template <class R>
struct Ts<R, std::enable_if_t<jr::is_record<R>::value>> {
    static std::string text() { return type_name(jr::Record<R>::expecting); }
};
template <class V>
struct Ts<V, std::enable_if_t<jr::is_tagged<V>::value>> {
    static std::string text() { return type_name(jr::Tagged<V>::expecting); }
};
template <class E>
struct Ts<E, std::enable_if_t<jr::is_words<E>::value>> {
    static std::string text() { return type_name(jr::Words<E>::expecting); }
};

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

}  // namespace record_types_detail

// The record's fields as "key: type" texts, in field order; the types they
// name are declared first.
template <class R>
std::vector<std::string> RecordTypes::fields_of() {
    namespace d = record_types_detail;
    std::vector<std::string> out;
    std::apply(
        [&](const auto&... fields) {
            ((add<std::remove_cvref_t<decltype(std::declval<R>().*(fields.member))>>(),
              out.push_back(
                  std::string(fields.key) + ": " +
                  d::Ts<
                      std::remove_cvref_t<decltype(std::declval<R>().*(fields.member))>>::text())),
             ...);
        },
        json_record::Record<R>::fields);
    return out;
}

// One alternative of a tagged choice on one line: its tag, then its fields.
template <class V, std::size_t I>
std::string RecordTypes::alternative() {
    std::string out = "{ " + std::string(json_record::Tagged<V>::tag_key) + ": '" +
                      std::string(json_record::Tagged<V>::tags[I]) + "'";
    for (const auto& f : fields_of<std::variant_alternative_t<I, V>>())
        out += "; " + f;
    return out + " }";
}

template <class V, std::size_t... I>
std::string RecordTypes::alternatives(std::index_sequence<I...>) {
    std::string out;
    ((out += "\n  | " + alternative<V, I>()), ...);
    return out;
}

template <class T>
std::string RecordTypes::name() {
    if constexpr (std::is_void_v<T> || std::is_same_v<T, std::nullptr_t> ||
                  std::is_same_v<T, std::monostate>)
        return "null";
    else if constexpr (requires { record_types_detail::Ts<T>::text(); })
        return record_types_detail::Ts<T>::text();
    else
        return "unknown";  // JSON written as it is
}

template <class T>
void RecordTypes::add() {
    namespace d = record_types_detail;
    namespace jr = json_record;
    if constexpr (std::is_void_v<T>) {
        return;
    } else if constexpr (jr::is_optional<T>::value || jr::detail::is_vector<T>::value ||
                         d::is_std_array<T>::value) {
        add<typename T::value_type>();
    } else if constexpr (jr::is_record<T>::value || jr::is_tagged<T>::value ||
                         jr::is_words<T>::value) {
        const std::string name = d::Ts<T>::text();
        if (!declared_.insert(name).second)
            return;
        std::string body;
        if constexpr (jr::is_words<T>::value) {
            body = "\nexport type " + name + " =";
            bool first = true;
            for (const auto& entry : jr::Words<T>::words) {
                body += std::string(first ? " '" : " | '") + std::string(entry.second) + "'";
                first = false;
            }
            body += ";\n";
        } else if constexpr (jr::is_tagged<T>::value) {
            const std::string list =
                alternatives<T>(std::make_index_sequence<std::variant_size_v<T>>{});
            body = "\nexport type " + name + " =" + list + ";\n";
        } else {
            std::string fields;
            for (const auto& f : fields_of<T>())
                fields += "  " + f + ";\n";
            body = "\nexport interface " + name + " {\n" + fields + "}\n";
        }
        text_ += body;
    }
}

}  // namespace lib
