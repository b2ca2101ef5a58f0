#pragma once
// The updater: asks the update server for its release description, offers a
// release newer than the running version, downloads its package for this
// platform, verifies the package's minisign signature with the built-in key
// and installs it over the running program's tree. Plain C++ over libcurl and
// libsodium; the bridge runs the blocking calls off the UI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/package.hpp"

namespace update {

// The key of this program's entry in the release description's "platforms".
inline constexpr std::string_view kPlatform = "linux-x86_64";

// The first line of the text of a build without a key; such a build never
// contacts the update server.
inline constexpr std::string_view kDisabledText =
    "Обновления в этой сборке отключены: программа собрана без ключа проверки подписи.";

// The signature's trusted comment that binds a package to its release, as
// `minisign -S -t` writes it: "trelvanis-ppk 0.4.0 linux-x86_64".
std::string trusted_comment_for(std::string_view version);

struct Settings {
    std::string endpoint;         // address of the release description
    std::string public_key;       // Base64 of the minisign public-key text; empty disables updates
    std::string current_version;  // the running program's, a semantic version
    std::filesystem::path program;  // the running executable, as found at start
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds read_timeout{30};
    // Overall deadlines, from the request's start to its last byte.
    std::chrono::milliseconds check_deadline{std::chrono::seconds(60)};
    std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
    // No package is taken above this size, whatever its description states.
    std::uint64_t max_package = std::uint64_t{512} << 20;
    package::Limits unpack_limits;
    // Plain HTTP besides HTTPS, for a local test server only; the product's
    // configuration never sets it.
    bool allow_plain_http = false;
    // The CA file trusted instead of the system's, for a local TLS test
    // server only; the product's configuration never sets it.
    std::string ca_file;
};

struct Update {
    std::string version;
    std::optional<std::string> body;    // the release notes
    std::optional<std::string> date;    // "pub_date" as the server gives it
    std::string url;                    // of the package
    std::string signature;              // Base64 of the minisign signature text
    std::optional<std::uint64_t> size;  // of the package, in bytes, when the description states it
};

// The release offered by a description, or nothing when its version is not
// newer than `current_version`. The platform's entry is looked up only for a
// newer release.
support::Result<std::optional<Update>, std::string> read_release(std::string_view json,
                                                                 std::string_view current_version,
                                                                 bool allow_plain_http = false);

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished } kind = Kind::Started;
    std::optional<std::uint64_t> content_length;  // Started: the announced size, if any
    std::uint64_t chunk_length = 0;               // Progress: the bytes of one piece
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

// Asks the server. Nothing when no newer release is offered (also when the
// server answers 204 No Content).
support::Result<std::optional<Update>, std::string> check(const Settings& settings);

// Downloads the update's package (reporting Started, Progress... and
// Finished), verifies its signature as it arrives and installs it. Nothing of
// the running tree changes unless every step succeeds; setting `cancel` gives
// up the download.
support::Result<void, std::string> download_and_install(const Settings& settings,
                                                        const Update& update,
                                                        const DownloadEvents& on_event,
                                                        const std::atomic<bool>* cancel = nullptr);

// The first line of the text of a download given up by the user.
inline constexpr std::string_view kCancelledText = "cancelled: the download was given up";

// The updates found by checks, kept under an id that the page hands back to
// install one; one installation at a time. Thread-safe.
class Service {
  public:
    explicit Service(Settings settings) : settings_(std::move(settings)) {}

    const Settings& settings() const { return settings_; }

    struct Found {
        int id;
        Update update;
    };
    support::Result<std::optional<Found>, std::string> check();
    support::Result<void, std::string> download_and_install(int id, const DownloadEvents& on_event);
    // Gives up the installation under way, if it is still downloading.
    void cancel() { cancel_ = true; }

  private:
    Settings settings_;
    std::mutex mutex_;  // guards updates_ and next_id_; held only briefly, never with another lock
    std::map<int, Update> updates_;
    int next_id_ = 1;
    std::atomic<bool> installing_{false};
    std::atomic<bool> cancel_{false};
};

}  // namespace update
