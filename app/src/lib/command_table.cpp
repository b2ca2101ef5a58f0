#include "lib/command_table.hpp"

#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/runtime.hpp"

namespace lib {

bool CommandTable::add(CommandRow row) {
    if (find(row.name))
        return false;
    rows_.push_back(std::move(row));
    return true;
}

const CommandRow* CommandTable::find(std::string_view name) const {
    for (const auto& row : rows_)
        if (row.name == name)
            return &row;
    return nullptr;
}

std::string unknown_command_text(std::string_view name) {
    return fmt::format("command {} not found", name);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, command, command, key);
}

std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reader_message) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reader_message);
}

std::string missing_injection_text(std::string_view command, std::string_view what) {
    return fmt::format("state not managed for field `{}` on command `{}`", what, command);
}

namespace {

// Handlers report failures as values; should one still throw, the call is
// answered all the same instead of being left waiting for ever.
Answer run_row(const CommandRow& row, const Injected& injected, const nlohmann::json& args) {
    try {
        return row.call(injected, args);
    } catch (const std::exception& e) {
        return {false, fmt::format("internal error in command `{}`: {}", row.name, e.what())};
    } catch (...) {
        return {false, fmt::format("internal error in command `{}`", row.name)};
    }
}

// Records nest a few levels at most; much deeper arguments are refused before
// anything copies or reads them, since both recurse once per level.
constexpr std::size_t kMaxArgumentDepth = 64;

// Whether arrays and objects nest deeper than the limit (the argument object
// itself is level 1), found without recursion.
bool nested_deeper_than(const nlohmann::json& value, std::size_t limit) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > limit)
            return true;
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

std::string nesting_text(std::string_view command) {
    return fmt::format("invalid args for command `{}`: the arguments nest more than {} levels deep",
                       command, kMaxArgumentDepth);
}

bool dispatch(const CommandTable& table, const Injected& injected, std::string_view name,
              const nlohmann::json& args, Resolver resolver, Runtime* runtime) {
    const CommandRow* row = table.find(name);
    if (!row)
        return false;
    if (nested_deeper_than(args, kMaxArgumentDepth)) {
        resolver({false, nesting_text(row->name)});
        return true;
    }
    if (row->runs == Runs::sync) {
        resolver(run_row(*row, injected, args));
        return true;
    }
    Runtime& rt = runtime ? *runtime : Runtime::global();
    // The row lives as long as its table, which outlives every call.
    rt.spawn([row, injected, args, resolver = std::move(resolver)] {
        resolver(run_row(*row, injected, args));
    });
    return true;
}

bool dispatch_text(const CommandTable& table, const Injected& injected, std::string_view name,
                   std::string_view args_json, Resolver resolver, Runtime* runtime) {
    const CommandRow* row = table.find(name);
    if (!row)
        return false;
    // Duplicate keys keep their later value, as the records expect.
    auto args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded() || !args.is_object()) {
        resolver({false,
                  fmt::format("invalid args for command `{}`: the arguments are not a JSON object",
                              row->name)});
        return true;
    }
    return dispatch(table, injected, name, args, std::move(resolver), runtime);
}

}  // namespace lib
