#pragma once
// The command surface between the page and the back end: a table of named
// commands and the dispatch of one call to its handler.
//
// Each row names the command, says whether it runs sync (on the calling
// thread, answering before dispatch returns) or async (as a task of the
// worker pool, answering when it ends), lists its argument keys, what is
// injected (`app`, `maps` or nothing) and holds the handler. The handler's
// typed arguments are decoded from the call's JSON object before it runs; a
// missing or unreadable argument rejects the call with argument_error_text.
//
// Adding the rows of a command module (processing, export, maps, legal):
//   1. In the module, write `void register_commands(lib::CommandTable& table)`
//      that adds its rows with lib::make_row, for example
//        table.add(lib::make_row<std::string>("maps_remove", lib::Runs::sync, {"id"},
//            [](commands::offline_maps::Maps& maps, std::string id) { return maps_remove(maps, id);
//            }));
//      and names the events it sends with table.add_event<Payload>(name).
//   2. Call it from commands::standard_table() in app/src/commands/standard_table.cpp.
// The rows and events declare the page's types of their records
// (lib::RecordTypes), which the record-types tool prints.
//
// What is injected follows from the handler's signature:
//   (Args...)                          nothing
//   (lib::AppContext&, Args...)        `app`
//   (commands::offline_maps::Maps&, Args...)   `maps` (set by the shell after setup)
// A handler returns support::Result<T, E> or a plain T for commands that
// never fail. The rejection text is E itself when E is a std::string, else
// display_text(E), which the command's module keeps beside its failure type. T is written as JSON
// by lib::json_record::Codec<T> (a described record, a string, a list, ...), or is nlohmann::json /
// nlohmann::ordered_json written as it is, or std::nullptr_t / void for a null answer.
//
// Argument types are read by lib::json_record::Codec<T> (std::string,
// std::vector<std::string>, described records, ...).

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_context.hpp"
#include "lib/json_record.hpp"
#include "lib/record_types.hpp"
#include "support/result.hpp"

namespace commands::offline_maps {
class Maps;  // defined by the maps commands
}

namespace lib {

class Runtime;

// What the shell injects into handlers; set once the shell has made it.
// A call of a command whose injected object is missing is rejected.
struct Injected {
    AppContext* app = nullptr;
    commands::offline_maps::Maps* maps = nullptr;
};

// The answer to one call: JSON text on success, the rejection text otherwise.
struct Answer {
    bool ok = false;
    std::string text;
};

// Receives the answer of one call, exactly once, on whatever thread the
// command ended on.
using Resolver = std::function<void(Answer)>;

enum class Runs { sync, async };
enum class Inject { none, app, maps };

struct CommandRow {
    std::string name;
    Runs runs = Runs::sync;
    Inject inject = Inject::none;
    std::vector<std::string> argument_keys;
    // Decodes the arguments and runs the handler; dispatch calls it on the
    // right thread.
    std::function<Answer(const Injected&, const nlohmann::json& args)> call;
    // Declares the page's types of the arguments and the answer.
    std::function<void(RecordTypes&)> types;
    // The page's names of those types: one per argument key, and the answer's.
    std::vector<std::string> argument_types;
    std::string answer_type;
};

// An event a module sends to the page, with its payload's type.
struct EventRow {
    std::string name;
    std::function<void(RecordTypes&)> types;
    std::string payload_type;  // the page's name of it
};

class CommandTable {
  public:
    // Adds a row; a second row of the same name replaces nothing and is
    // refused (returns false).
    bool add(CommandRow row);
    const CommandRow* find(std::string_view name) const;
    const std::vector<CommandRow>& rows() const { return rows_; }

    // Names an event of the module and the record it carries (written with
    // json_record), so that the page's types include it.
    template <class Payload>
    void add_event(std::string name) {
        events_.push_back({std::move(name), [](RecordTypes& t) { t.add<Payload>(); },
                           RecordTypes::name<Payload>()});
    }
    const std::vector<EventRow>& events() const { return events_; }

  private:
    std::vector<CommandRow> rows_;
    std::vector<EventRow> events_;
};

// The shell's own texts.
std::string unknown_command_text(std::string_view name);
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reader_message);
std::string missing_injection_text(std::string_view command, std::string_view what);
// Arguments that nest arrays and objects too deeply are refused with it.
std::string nesting_text(std::string_view command);

// Dispatches one call: false when the name is none of the table's (nothing
// runs, the resolver is not called and the shell answers its own not-found
// error, unknown_command_text). Otherwise true; a sync command has been
// answered when this returns, an async one is answered when its task ends.
// `runtime` null means Runtime::global().
bool dispatch(const CommandTable& table, const Injected& injected, std::string_view name,
              const nlohmann::json& args, Resolver resolver, Runtime* runtime = nullptr);

// The same with the arguments as JSON text (an object). Text that is not a
// JSON object rejects the call as an argument error.
bool dispatch_text(const CommandTable& table, const Injected& injected, std::string_view name,
                   std::string_view args_json, Resolver resolver, Runtime* runtime = nullptr);

// ---- building rows ----

namespace detail {

template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<support::Result<T, E>> : std::true_type {};

template <class T>
std::string answer_json(const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::monostate>) {
        return "null";
    } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                         std::is_same_v<T, nlohmann::ordered_json>) {
        return value.dump();
    } else {
        return json_record::write(value);
    }
}

// The rejection text of a failure: the text itself, or the display_text that
// the failure's module keeps beside its type (found by argument lookup).
template <class E>
std::string rejection_text(E&& failure) {
    if constexpr (std::is_convertible_v<E&&, std::string>)
        return std::string(std::forward<E>(failure));
    else
        return display_text(failure);
}

template <class R>
Answer to_answer(R&& result) {
    using T = std::remove_cvref_t<R>;
    if constexpr (is_result<T>::value) {
        if (!result)
            return {false, rejection_text(std::move(result).error())};
        if constexpr (std::is_void_v<typename T::value_type>)
            return {true, "null"};
        else
            return {true, answer_json(*result)};
    } else {
        return {true, answer_json(result)};
    }
}

// Reads argument I of the row into slot I; false (with the answer set) when
// it is missing or unreadable.
template <class Tuple, std::size_t I = 0>
bool read_arguments(const std::string& command, const std::vector<std::string>& keys,
                    const nlohmann::json& args, Tuple& values, Answer& rejection) {
    if constexpr (I == std::tuple_size_v<Tuple>) {
        return true;
    } else {
        const auto& key = keys[I];
        auto it = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || it == args.end()) {
            rejection = {false, missing_argument_text(command, key)};
            return false;
        }
        using T = std::tuple_element_t<I, Tuple>;
        if (auto error = json_record::Codec<T>::read(*it, std::get<I>(values))) {
            rejection = {false, argument_error_text(command, key, *error)};
            return false;
        }
        return read_arguments<Tuple, I + 1>(command, keys, args, values, rejection);
    }
}

// What a handler asks to have injected, from its signature.
template <class Handler, class... Args>
constexpr Inject injection_of() {
    if constexpr (std::is_invocable_v<Handler, AppContext&, Args...>)
        return Inject::app;
    else if constexpr (std::is_invocable_v<Handler, commands::offline_maps::Maps&, Args...>)
        return Inject::maps;
    else {
        static_assert(std::is_invocable_v<Handler, Args...>,
                      "a handler takes (Args...), (lib::AppContext&, Args...) or "
                      "(commands::offline_maps::Maps&, Args...)");
        return Inject::none;
    }
}

// What the handler answers, without the Result around it.
template <class T>
struct answer_value {
    using type = T;
};
template <class T, class E>
struct answer_value<support::Result<T, E>> {
    using type = T;
};

template <class Handler, class... Args>
auto invoke_shape() {
    if constexpr (std::is_invocable_v<Handler, AppContext&, Args...>)
        return std::type_identity<std::invoke_result_t<Handler, AppContext&, Args...>>{};
    else if constexpr (std::is_invocable_v<Handler, commands::offline_maps::Maps&, Args...>)
        return std::type_identity<
            std::invoke_result_t<Handler, commands::offline_maps::Maps&, Args...>>{};
    else
        return std::type_identity<std::invoke_result_t<Handler, Args...>>{};
}

template <class Handler, class... Args>
using answer_of = typename answer_value<
    std::remove_cvref_t<typename decltype(invoke_shape<Handler, Args...>())::type>>::type;

template <class F>
Answer call_to_answer(F&& f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        f();
        return {true, "null"};
    } else {
        return to_answer(f());
    }
}

}  // namespace detail

// A row whose handler takes the decoded arguments Args... (after the injected
// object, which the handler's first parameter asks for). keys names the JSON
// key of each argument, in order.
template <class... Args, class Handler>
CommandRow make_row(std::string name, Runs runs, std::vector<std::string> keys, Handler handler) {
    constexpr Inject inject = detail::injection_of<Handler, Args...>();
    CommandRow row;
    row.name = name;
    row.runs = runs;
    row.inject = inject;
    row.argument_keys = keys;
    row.types = [](RecordTypes& t) {
        (t.add<Args>(), ...);
        t.add<detail::answer_of<Handler, Args...>>();
    };
    row.argument_types = {RecordTypes::name<Args>()...};
    row.answer_type = RecordTypes::name<detail::answer_of<Handler, Args...>>();
    row.call = [name, keys, handler](const Injected& injected,
                                     const nlohmann::json& args) -> Answer {
        if (keys.size() != sizeof...(Args))
            return {false, "internal error: argument keys of " + name};
        if constexpr (inject == Inject::app) {
            if (!injected.app)
                return {false, missing_injection_text(name, "app")};
        } else if constexpr (inject == Inject::maps) {
            if (!injected.maps)
                return {false, missing_injection_text(name, "maps")};
        }
        std::tuple<Args...> values{};
        Answer rejection;
        if (!detail::read_arguments(name, keys, args, values, rejection))
            return rejection;
        return std::apply(
            [&](auto&... v) -> Answer {
                return detail::call_to_answer([&]() -> decltype(auto) {
                    if constexpr (inject == Inject::app)
                        return handler(*injected.app, std::move(v)...);
                    else if constexpr (inject == Inject::maps)
                        return handler(*injected.maps, std::move(v)...);
                    else
                        return handler(std::move(v)...);
                });
            },
            values);
    };
    return row;
}

}  // namespace lib
