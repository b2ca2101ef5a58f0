#include "updater.hpp"

#include <stdlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "commands/maps_http.hpp"
#include "minisign.hpp"
#include "package.hpp"
#include "semver.hpp"

namespace shell::updater {

namespace fs = std::filesystem;
namespace http = commands::maps::http;
using support::fail;

namespace {

constexpr std::size_t kMaxDescription = 1 << 20;

// Transport failures name the client library, so the page can tell them apart.
std::string network_error(const http::Failure& f) {
    return "network error (libcurl): " + f.text;
}

bool is_web_address(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

std::optional<std::string> optional_string(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A folder beside the tree for the download and the unpacked tree, removed on
// every path; on the same file system as the tree, so the swap is a rename.
class Staging {
  public:
    static support::Result<Staging, std::string> beside(const fs::path& root) {
        std::string pattern =
            (root.parent_path() / ("." + root.filename().string() + ".update-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            return fail(fmt::format("no folder for the update beside {}: {} (os error {})",
                                    root.string(), std::strerror(errno), errno));
        return Staging(pattern);
    }
    Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        if (path_.empty())
            return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit Staging(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

support::Result<void, std::string> download(const Settings& settings, const std::string& url,
                                            const fs::path& file, const DownloadEvents& on_event) {
    auto client = http::Client::create(settings.connect_timeout, settings.read_timeout);
    if (!client)
        return fail("network error (libcurl): " + client.error());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(fmt::format("the update cannot be saved to {}", file.string()));
    long status = 0;
    bool write_failed = false;
    auto outcome = (*client)->get(
        url, 0,
        [&](const http::Head& head) {
            status = head.status;
            if (status != 200)
                return false;
            on_event({DownloadEvent::Kind::Started, head.content_length, 0});
            return true;
        },
        [&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (!out) {
                write_failed = true;
                return false;
            }
            on_event({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
            return true;
        });
    if (write_failed)
        return fail(fmt::format("the update cannot be saved to {}", file.string()));
    if (outcome.kind == http::Outcome::Kind::Stopped)
        return fail("the update package could not be downloaded: the server answered " +
                    http::status_text(status));
    if (outcome.kind != http::Outcome::Kind::Done)
        return fail(network_error(outcome.failure));
    out.close();
    if (!out)
        return fail(fmt::format("the update cannot be saved to {}", file.string()));
    on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return {};
}

}  // namespace

support::Result<std::optional<Update>, std::string> read_release(std::string_view json,
                                                                 std::string_view current_version) {
    auto current = parse_semantic_version(current_version);
    if (!current)
        return fail(
            fmt::format("the running version {} is not a semantic version", current_version));
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return fail(std::string("the update server's release description is not a JSON object"));
    auto version_text = optional_string(j, "version");
    if (!version_text)
        return fail(std::string("the update server's release description has no version"));
    std::string_view v = *version_text;
    if (v.starts_with('v'))
        v.remove_prefix(1);
    auto version = parse_semantic_version(v);
    if (!version)
        return fail(
            fmt::format("the update server's version {} is not a semantic version", *version_text));
    if (compare_precedence(*version, *current) <= 0)
        return std::optional<Update>();

    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object())
        return fail(std::string("the release description has no platforms object"));
    auto entry = platforms->find(std::string(kPlatform));
    if (entry == platforms->end())
        return fail(fmt::format(
            "the release {} has no download for the platform {} in its platforms object", v,
            kPlatform));
    if (!entry->is_object())
        return fail(fmt::format("the release's entry for {} is not an object", kPlatform));
    auto url = optional_string(*entry, "url");
    auto signature = optional_string(*entry, "signature");
    if (!url || !is_web_address(*url))
        return fail(fmt::format("the release's entry for {} has no http(s) url", kPlatform));
    if (!signature)
        return fail(fmt::format("the release's entry for {} carries no signature", kPlatform));
    Update u;
    u.version = std::string(v);
    u.body = optional_string(j, "notes");
    u.date = optional_string(j, "pub_date");
    u.url = *url;
    u.signature = *signature;
    return std::optional<Update>(std::move(u));
}

support::Result<std::optional<Update>, std::string> check(const Settings& settings) {
    if (!is_web_address(settings.endpoint))
        return fail(
            fmt::format("the update address {} is not an http(s) address", settings.endpoint));
    auto client = http::Client::create(settings.connect_timeout, settings.read_timeout);
    if (!client)
        return fail("network error (libcurl): " + client.error());
    long status = 0;
    std::string body;
    bool too_large = false;
    auto outcome = (*client)->get(
        settings.endpoint, 0,
        [&](const http::Head& head) {
            status = head.status;
            return status == 200;
        },
        [&](std::string_view piece) {
            if (body.size() + piece.size() > kMaxDescription) {
                too_large = true;
                return false;
            }
            body.append(piece);
            return true;
        });
    if (outcome.kind == http::Outcome::Kind::Stopped) {
        if (status == 204)
            return std::optional<Update>();
        if (too_large)
            return fail(std::string("the update server's release description exceeds 1 MiB"));
        return fail(fmt::format("the update server answered {} at {}", http::status_text(status),
                                settings.endpoint));
    }
    if (outcome.kind != http::Outcome::Kind::Done)
        return fail(network_error(outcome.failure));
    return read_release(body, settings.current_version);
}

support::Result<void, std::string> download_and_install(const Settings& settings,
                                                        const Update& update,
                                                        const DownloadEvents& on_event) {
    auto tree = package::locate(settings.program);
    if (!tree)
        return fail(package::refusal_text(tree.error()));
    // Without a key or a readable signature nothing could be verified, so
    // nothing is downloaded either.
    auto key = minisign::parse_public_key(settings.public_key);
    if (!key)
        return fail(key.error());
    auto signature = minisign::parse_signature(update.signature);
    if (!signature)
        return fail(signature.error());

    auto staging = Staging::beside(tree->root);
    if (!staging)
        return fail(staging.error());
    const fs::path archive = staging->path() / "package.tar.gz";
    auto downloaded = download(settings, update.url, archive, on_event);
    if (!downloaded)
        return downloaded;
    auto verified = minisign::verify_file(*key, *signature, archive);
    if (!verified)
        return verified;

    const fs::path staged = staging->path() / "tree";
    auto unpacked = package::unpack_tar_gz(archive, staged);
    if (!unpacked)
        return unpacked;
    auto complete = package::check_tree(staged);
    if (!complete)
        return complete;
    return package::swap_in(staged, tree->root);
}

support::Result<std::optional<Service::Found>, std::string> Service::check() {
    auto found = updater::check(settings_);
    if (!found)
        return fail(std::move(found).error());
    if (!*found)
        return std::optional<Found>();
    std::lock_guard lock(mutex_);
    const int id = next_id_++;
    updates_[id] = **found;
    return std::optional<Found>(Found{id, std::move(**found)});
}

support::Result<void, std::string> Service::download_and_install(int id,
                                                                 const DownloadEvents& on_event) {
    Update update;
    {
        std::lock_guard lock(mutex_);
        auto it = updates_.find(id);
        if (it == updates_.end())
            return fail(std::string("this update is unknown here; check for updates again"));
        update = it->second;
    }
    if (installing_.exchange(true))
        return fail(std::string("an update is already being installed"));
    auto done = updater::download_and_install(settings_, update, on_event);
    installing_ = false;
    return done;
}

}  // namespace shell::updater
