/*
 * Qt-free helpers for the shell: the MIME type of an embedded asset, the choice of resource folder
 * beside the executable, the per-user data folder and a file dialog's filter string. Each function
 * stands alone and touches no shared state; resource_dir_for asks the caller's `exists` instead of
 * the filesystem.
 */
#include "assets.hpp"

#include <array>
#include <utility>

#include "support/text.hpp"

namespace shell {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
        {"html", "text/html"},       {"htm", "text/html"},     {"js", "text/javascript"},
        {"mjs", "text/javascript"},  {"css", "text/css"},      {"json", "application/json"},
        {"map", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
        {"webp", "image/webp"},      {"ico", "image/x-icon"},  {"pbf", "application/x-protobuf"},
        {"txt", "text/plain"},       {"md", "text/markdown"},  {"wasm", "application/wasm"},
        {"woff", "font/woff"},       {"woff2", "font/woff2"},
    }};
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "maps.v2/tiles" has no extension and
    // gets the fallback.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Lowercased before the lookup, so "Logo.PNG" matches "png"; a trailing dot gives an empty
    // extension and no match.
    std::string ext = support::to_lower(path.substr(dot + 1));
    for (const auto& [e, type] : kTypes)
        if (e == ext)
            return type;
    return "application/octet-stream";
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir,
                                       bool (*exists)(const std::filesystem::path&)) {
    // For an executable in X/Contents/MacOS this is X/Contents/Resources.
    const std::filesystem::path bundle = executable_dir.parent_path() / "Resources";
    const std::filesystem::path share = executable_dir.parent_path() / "share" / "trelvanis-ppk";
    const std::filesystem::path build_tree = executable_dir / "resources";
    for (const auto& candidate : {bundle, share, build_tree})
        if (exists(candidate))
            return candidate;
    return share;
}

std::optional<std::filesystem::path> data_dir_for(const std::optional<std::filesystem::path>& base,
                                                  std::string_view identifier) {
    // An empty base path counts as none.
    if (!base || base->empty())
        return std::nullopt;
    return *base / std::string(identifier);
}

std::string name_filter(std::string_view name, const std::vector<std::string>& extensions) {
    std::string patterns;
    for (const auto& e : extensions) {
        if (!patterns.empty())
            patterns += ' ';
        // Extensions ["png", "*"] under "Images" give "Images (*.png *)".
        patterns += e == "*" ? std::string("*") : "*." + e;
    }
    if (patterns.empty())
        patterns.push_back('*');
    return std::string(name) + " (" + patterns + ")";
}

}  // namespace shell
